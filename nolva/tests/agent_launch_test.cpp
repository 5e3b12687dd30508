/*
 * Tests plan_agent_launch over a made-up Windows system. The catalogue is built from the given
 * presets after the built-ins, and a planner looks names up only among a set of files in C:\bin,
 * then plans their start. A program that is found yields a launch with the preset's arguments
 * before the user's. A failure yields a report naming what was tried, what else would start and
 * how to install, and the report ends with kHelpLine.
 */
#include "agent_launch.hpp"

#include <gtest/gtest.h>

#include <set>

#include "config.hpp"
#include "launch/cmd_script.hpp"
#include "program_lookup.hpp"

namespace nolva {
namespace {

// Windows rules over a made-up PATH of one directory, C:\bin.
ProgramPlanner windows_planner(std::set<std::string> files) {
  // cmd.exe is added to every set, so the shell environment, rooted at C:\Windows, finds it
  // through the same is_file as the lookup.
  files.insert("C:\\Windows\\System32\\cmd.exe");
  // The set is captured by copy, so the planner may outlive this call.
  auto is_file = [files](const std::string& p) { return files.contains(p); };
  LookupSystem sys;
  sys.style = PathStyle::Windows;
  sys.extensions = pathext_list(std::string(".COM;.EXE;.BAT;.CMD;.PS1"));
  sys.search_dirs = std::vector<std::string>{"C:\\bin"};
  sys.is_file = is_file;
  sys.is_startable = [](const std::string& p) { return is_startable_extension(p); };
  launch::WindowsShellEnv shell{"C:\\Windows", std::nullopt, is_file};
  return ProgramPlanner{
      [sys](std::string_view name) -> std::expected<std::filesystem::path, std::string> {
        auto found = find_on_path(sys, name, std::nullopt);
        if (!found) return std::unexpected(found.error());
        return std::filesystem::path(*found);
      },
      [shell](const std::filesystem::path& file, const std::vector<std::string>& args) {
        return launch::plan_windows_launch(file.string(), args, shell);
      }};
}

Catalogue catalogue_with(std::vector<Preset> presets) {
  Config config;
  config.presets = std::move(presets);
  return build_agent_catalogue(config);
}

constexpr const char* kHelpLine =
    "(`nolva +help` is nolva's own help. Everything else on the command line, `--help` included, belongs to the "
    "agent.)";

TEST(PlanAgentLaunch, StartsTheFirstProgramThatPlans) {
  auto cat = catalogue_with({Preset{"work", "claude", {"--p"}, {}}});
  // Index 4 is the first preset, because the four built-ins come before it.
  auto got = plan_agent_launch(cat[4], {"--u"}, cat, windows_planner({"C:\\bin\\claude.exe"}));
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->name, "work");
  EXPECT_EQ(got->host, "claude");
  EXPECT_EQ(got->preset_args, std::vector<std::string>{"--p"});
  EXPECT_EQ(got->user_args, std::vector<std::string>{"--u"});
  EXPECT_EQ(got->launch.args, (std::vector<std::string>{"--p", "--u"}));
  EXPECT_EQ(got->launch.program, "C:\\bin\\claude.exe");
}

TEST(PlanAgentLaunch, ReportsWhatWasTriedAndWhatElseWouldStart) {
  auto cat = catalogue_with({});
  // Only codex.cmd exists, so claude's report offers codex and gives claude's install hint.
  auto got = plan_agent_launch(cat[0], {}, cat, windows_planner({"C:\\bin\\codex.cmd"}));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), std::string("nolva could not start `claude`.\n"
                                     "\n"
                                     "Tried: `claude`.\n"
                                     "`claude` was not found on PATH.\n"
                                     "\n"
                                     "`codex` is installed; `nolva +codex` would host it.\n"
                                     "Install Claude Code with its native installer, or with `npm i -g "
                                     "@anthropic-ai/claude-code`.\n"
                                     "\n") + kHelpLine);
}

TEST(PlanAgentLaunch, ReportCases) {
  struct Case {
    const char* what;
    std::vector<Preset> presets;
    std::size_t entry;
    std::vector<std::string> args;
    std::set<std::string> files;
    std::vector<std::string> want_lines;  // lines that must appear, in order
    std::vector<std::string> absent;
  };
  // Entry 2 is the built-in codex, whose plan fails only on the newline in the user's arguments,
  // so `mine`, which hosts codex with no arguments, is offered and codex itself is not.
  const Case cases[] = {
      {"a preset hosting a missing claude",
       {Preset{"work", "claude", {}, {}}}, 4, {}, {},
       {"nolva could not start `work`.", "Tried: `claude`.", find_builtin_agent("claude")->install},
       {}},
      {"claude only as a PowerShell script",
       {}, 0, {}, {"C:\\bin\\claude.ps1"},
       {"`C:\\bin\\claude.ps1` is a PowerShell script, and nolva will not guess which PowerShell you meant: "
        "`powershell` and `pwsh` load different profiles under different execution policies. Name the .cmd beside "
        "it, or the shell you want with the script as its argument."},
       {"`claude` is installed"}},
      {"refused only with the user's arguments",
       {Preset{"mine", "codex", {}, {}}}, 2, {"a\nb"}, {"C:\\bin\\codex.cmd"},
       {"an argument contains a newline, which cannot be passed through cmd.exe to a .cmd or .bat program at all.",
        "`mine` is installed; `nolva +mine` would host it."},
       {"`codex` is installed"}},
      {"presets listed after the built-ins",
       {Preset{"local", "my-agent", {}, {}}}, 1, {}, {"C:\\bin\\claude.exe", "C:\\bin\\my-agent.exe"},
       {"`claude` is installed; `nolva +claude` would host it.", "`local` is installed; `nolva +local` would host it."},
       {}},
  };
  for (const auto& c : cases) {
    auto cat = catalogue_with(c.presets);
    auto got = plan_agent_launch(cat[c.entry], c.args, cat, windows_planner(c.files));
    ASSERT_FALSE(got.has_value()) << c.what;
    std::size_t at = 0;
    // Each wanted line must stand as a whole line, between newlines or first in the text, and each
    // is searched from just past the last match, which enforces the order: for "A\n\nB\n" and {A,
    // B}, A matches at 0, then "\nB\n" at 2.
    for (const auto& line : c.want_lines) {
      auto found = got.error().find("\n" + line + "\n", at == 0 ? 0 : at);
      if (at == 0 && got.error().starts_with(line + "\n")) found = 0;
      ASSERT_NE(found, std::string::npos) << c.what << ": " << line << "\nin:\n" << got.error();
      at = found + 1;
    }
    for (const auto& line : c.absent) EXPECT_EQ(got.error().find(line), std::string::npos) << c.what;
    EXPECT_TRUE(got.error().ends_with(kHelpLine)) << c.what;
  }
}

}  // namespace
}  // namespace nolva
