/*
 * Tests plan_start, which turns nolva's arguments and a start environment into either an immediate
 * exit (status plus printed text) or a HostPlan naming the program to host. FakeStart supplies
 * that environment: a configuration result, an optional NOLVA_AGENT value, a current folder whose
 * reads are counted, and a planner whose lookup records each name it is asked for and finds only
 * names listed in `installed`. Some tests swap in native_planner or a find built on find_on_path
 * to get real refusal messages. The last test runs hostile text through each report and checks
 * that no raw control byte is printed.
 */
#include "start_plan.hpp"

#include <gtest/gtest.h>

#include "command_line.hpp"
#include "debug_quote.hpp"
#include "paths.hpp"
#include "platform/path_text.hpp"
#include "program_lookup.hpp"

namespace nolva {
namespace {

// The repository the fake start runs in, absolute in the host's spelling.
const std::filesystem::path kRepo = kNativePathStyle == PathStyle::Windows ? "C:\\work\\repo" : "/work/repo";
// A relative program name typed as `+tools/agent`, joined to the repository.
const std::string kTypedAgent = (kRepo / "tools/agent").string();

// A start environment with a fixed configuration, NOLVA_AGENT and current
// folder, and a planner that knows one file per name.
struct FakeStart {
  // Returned by each call of the env's config function; an unexpected value makes plan_start
  // refuse before doing anything else, even for +help and +version.
  std::expected<Config, std::string> config = Config{};
  // Left empty, the variable counts as unset, and with no arguments the default agent `claude` is
  // tried, as the folder-and-default test shows.
  std::optional<std::string> nolva_agent;
  // Either the folder or the text of the error met reading it; an error becomes exit status 1 with
  // an `Error:` line.
  std::expected<std::filesystem::path, std::string> cwd = kRepo;
  // Names the fake lookup finds, each answered as /usr/bin/<name>; clearing it makes every lookup
  // fail.
  std::vector<std::string> installed{"claude"};
  // Every name handed to the fake lookup, in order, so a test can see which spelling reached it.
  std::vector<std::string> looked_up;
  // Counts calls of the folder function, so +help and +version can be shown not to read it.
  int cwd_reads = 0;

  // The lambdas capture `this`, so they read the fixture's fields when plan_start calls them; the
  // returned StartEnv must not outlive the fixture.
  StartEnv env() {
    return StartEnv{
        [this] { return config; }, nolva_agent,
        [this] {
          ++cwd_reads;
          return cwd;
        },
        ProgramPlanner{[this](std::string_view name) -> std::expected<std::filesystem::path, std::string> {
                         looked_up.emplace_back(name);
                         for (const auto& i : installed)
                           if (i == name) return std::filesystem::path("/usr/bin") / std::string(name);
                         return std::unexpected("`" + std::string(name) + "` was not found on PATH.");
                       },
                       [](const std::filesystem::path& file, const std::vector<std::string>& args)
                           -> std::expected<LaunchCommand, std::string> {
                         // The found file fills both path fields and the arguments pass through
                         // unchanged, so tests see exactly the argument list plan_start assembled.
                         return LaunchCommand{file, file, args, {}};
                       }}};
  }
  // A fresh StartEnv on each call, so fields changed between runs take effect.
  std::variant<StartExit, HostPlan> run(std::vector<std::string> args) { return plan_start(args, env()); }
};

// A HostPlan becomes status -1 with out `(hosted)`, which matches none of the expected statuses,
// so an unexpected plan fails the comparison instead of throwing.
StartExit exit_of(const std::variant<StartExit, HostPlan>& v) {
  if (auto* e = std::get_if<StartExit>(&v)) return *e;
  return StartExit{-1, "(hosted)", {}};
}

TEST(PlanStart, ConfigRefusalComesBeforeEverything) {
  FakeStart start;
  start.config = std::unexpected(std::string("nolva refused its config file:\n  /x\n\nbad"));
  // Both words get the same refusal, with a newline added, status 2 and nothing on standard
  // output.
  for (const char* arg : {"+help", "+version"}) {
    auto e = exit_of(start.run({arg}));
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err, "nolva refused its config file:\n  /x\n\nbad\n");
  }
}

TEST(PlanStart, HelpAndVersionPrintWithoutReadingTheFolder) {
  FakeStart start;
  // The word after `+` is matched without regard to case.
  auto v = exit_of(start.run({"+VERSION"}));
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "nolva 0.15.0\n");
  auto h = exit_of(start.run({"+help"}));
  // With a default Config the usage lists the catalogue built from an empty configuration.
  EXPECT_EQ(h.out, usage_text(build_agent_catalogue(Config{})) + "\n");
  EXPECT_EQ(start.cwd_reads, 0);
  // A bare `+` is refused with status 2; only the start and end of its message are pinned here.
  auto r = exit_of(start.run({"+"}));
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.starts_with("nolva was given a `+` with no name behind it"));
  EXPECT_TRUE(r.err.ends_with(".\n"));
}

TEST(PlanStart, ResolvesAnEntryWithItsLookAndTheRepository) {
  FakeStart start;
  Config config;
  config.presets.push_back(Preset{"work", "claude", {"--p"}, {}});
  config.presets.back().look.view = View::Pad;
  start.config = config;
  // The preset's own arguments come first, then the user's: {"--p", "hi"}.
  auto v = start.run({"+work", "hi"});
  auto* plan = std::get_if<HostPlan>(&v);
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(plan->launch.name, "work");
  EXPECT_EQ(plan->launch.launch.args, (std::vector<std::string>{"--p", "hi"}));
  EXPECT_EQ(plan->look.view, 4);
  EXPECT_EQ(plan->repo, kRepo);
  // Five entries: the +help listing in the last test names four agents besides a single preset.
  EXPECT_EQ(plan->catalogue.size(), 5u);
}

TEST(PlanStart, TypedRelativeNamesResolveAgainstTheRepositoryEnvironmentOnesDoNot) {
  FakeStart start;
  // Only the repository-joined spelling is known, so the typed name succeeds only if plan_start
  // joins it to kRepo before the lookup.
  start.installed = {kTypedAgent};
  auto typed = start.run({"+tools/agent", "x"});
  auto* plan = std::get_if<HostPlan>(&typed);
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(start.looked_up.back(), kTypedAgent);
  // The plan keeps the name as typed, not the joined path.
  EXPECT_EQ(plan->launch.name, "tools/agent");
  EXPECT_EQ(plan->launch.user_args, std::vector<std::string>{"x"});
  // Written from here, it is looked up (and named in any message) without
  // the "." part.
  start.run({"+./tools/./agent"});
  // The `.` segments are dropped and the separators made native, e.g. /work/repo/tools/agent, or
  // C:\work\repo\tools\agent on Windows, where kTypedAgent itself still has a `/`.
  EXPECT_EQ(start.looked_up.back(), platform::path_to_utf8(std::filesystem::path(kTypedAgent).make_preferred()));

  // A missing one is a path that names nothing, never a name missing from
  // PATH; the explanation names the program as written.
  FakeStart missing_start;
  StartEnv missing_env = missing_start.env();
  // native_planner looks at the real file system; the test relies on no file existing at the
  // joined path.
  missing_env.planner = native_planner();
  // The expected text comes from the same explain_host_refusal, with false for a typed name here
  // and true for NOLVA_AGENT below.
  auto missing = exit_of(plan_start({"+tools/agent"}, missing_env));
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, explain_host_refusal("tools/agent", false,
                                              "nolva found no file to start at `" + kTypedAgent +
                                                  "`. Check the path, or give a bare name to look up on PATH.") +
                             "\n");

  // From NOLVA_AGENT the name goes to the lookup unchanged, which refuses
  // a relative path.
  FakeStart env_start;
  env_start.nolva_agent = "tools/agent";
  StartEnv real = env_start.env();
  real.planner = native_planner();
  // No arguments, so NOLVA_AGENT alone picks the program.
  auto refused = exit_of(plan_start({}, real));
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            explain_host_refusal("tools/agent", true,
                                 "`tools/agent` is a relative path, and nolva will not resolve one here: it would "
                                 "be resolved against the repository on screen. Give an absolute path, or a bare "
                                 "name to look up on PATH.") +
                "\n");
}

TEST(PlanStart, FailuresOfTheFolderAndTheDefaultAgent) {
  FakeStart start;
  start.cwd = std::unexpected(std::string("No such file or directory (os error 2)"));
  auto e = exit_of(start.run({}));
  // An unreadable folder is status 1 with the system's text after a fixed prefix, unlike the
  // status 2 refusals elsewhere.
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, "Error: the current directory cannot be read: No such file or directory (os error 2)\n");

  FakeStart nothing;
  // With nothing installed and no NOLVA_AGENT, the default `claude` is tried and its failure
  // reported with status 2.
  nothing.installed.clear();
  auto report = exit_of(nothing.run({}));
  EXPECT_EQ(report.status, 2);
  EXPECT_TRUE(report.err.starts_with("nolva could not start `claude`.\n\nTried: `claude`.\n")) << report.err;
  EXPECT_TRUE(report.err.ends_with("belongs to the agent.)\n"));
}

// A title-setting sequence, a bell and an 8-bit CSI, and how every report
// shows them.
constexpr std::string_view kHostile = "\x1b]0;owned\x07\xc2\x9b" "31m";
constexpr std::string_view kShown = "\\u{1b}]0;owned\\u{7}\\u{9b}31m";

// A byte a terminal would act on: a C0 control but the line feed, DEL, or a
// C1 control written in UTF-8.
bool holds_raw_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The line feed is allowed because reports span several lines; a tab still counts as raw.
    if ((c < 0x20 && c != '\n') || c == 0x7f) return true;
    // A C1 control in UTF-8 is 0xc2 followed by a byte below 0xa0: 0xc2 0x9b gives true, while
    // 0xc2 0xa0 or 0xc2 0xad gives false.
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0) return true;
  }
  return false;
}

// Text from the user's configuration, environment and arguments reaches
// every report escaped, whichever report it is.
TEST(PlanStart, OutsideTextReachesNoReportRaw) {
  const std::string hostile(kHostile), shown(kShown);
  // The same sequence as nolva.toml's escapes write it.
  const std::string toml_hostile = "\\u001b]0;owned\\u0007\\u009b31m";
  // The config path itself carries the hostile bytes, so every report that names the file must
  // escape it too.
  const std::filesystem::path config_path = kRepo / platform::path_from_utf8("cfg" + hostile) / "nolva.toml";
  struct Case {
    const char* what;
    std::string toml;
    std::optional<std::string> nolva_agent;
    std::vector<std::string> args;
    std::vector<std::string> wanted;  // fragments of the report
  } cases[] = {
      {"a preset listed by +help", "[preset.\"p" + toml_hostile + "\"]\nhost = \"x\"\n", {}, {"+help"},
       {"\nAgents: claude, copilot, codex, drovan, p" + shown + "\n"}},
      {"an unknown view word", "[defaults]\nview = \"" + toml_hostile + "\"\n", {}, {"+help"},
       {"unknown variant `" + shown + "`, expected one of", "  " + debug_escaped(platform::path_to_utf8(config_path)) + "\n"}},
      {"an unknown key", "[defaults]\n\"k" + toml_hostile + "\" = 1\n", {}, {"+version"},
       {"unknown field `k" + shown + "`, expected one of"}},
      {"a raw control in a line the report quotes", "[defaults]\nview = \"git\" # " + hostile + "\n", {},
       {"+help"}, {"2 | view = \"git\" # " + shown + "\n"}},
      {"two presets alike", "[preset.\"a" + toml_hostile + "\"]\nhost = \"x\"\n[preset.\"A" + toml_hostile +
           "\"]\nhost = \"y\"\n",
       {}, {"+help"}, {"`[preset.A" + shown + "]` and `[preset.a" + shown + "]` are two presets"}},
      {"NOLVA_AGENT not found", "", "tool" + hostile, {},
       {"`tool" + shown + "` was not found on PATH.", "nolva hosts `tool" + shown + "` because"}},
      {"NOLVA_AGENT with a +", "", "+" + hostile, {},
       {"NOLVA_AGENT is set to `+" + shown + "`", "Set it to `" + shown + "` instead."}},
      {"a +name not found", "", {}, {"+tool" + hostile},
       {"`tool" + shown + "` was not found on PATH.", "nolva read `tool" + shown + "` as the program"}},
      {"a +path not found", "", {}, {"+tools/" + hostile},
       {"nolva found no file to start at `" + debug_escaped(platform::path_to_utf8(kRepo / "tools")),
        "nolva read `tools/" + shown + "` as the program"}},
      {"a preset's name as the first word", "[preset.\"p" + toml_hostile + "\"]\nhost = \"x\"\n", {},
       {"P" + hostile}, {"`nolva P" + shown + "` used to host whatever", "hosts p" + shown + ", and"}},
      {"a preset whose host is missing", "[preset.\"p" + toml_hostile + "\"]\nhost = \"h" + toml_hostile + "\"\n",
       {}, {"+p" + hostile},
       {"nolva could not start `p" + shown + "`.", "Tried: `h" + shown + "`.", "`h" + shown + "` was not found",
        "`p" + shown + "` is a preset in " + debug_escaped(platform::path_to_utf8(config_path)) + ", and its `host` is `h" +
            shown + "`"}},
  };
  for (const auto& c : cases) {
    FakeStart start;
    // A case whose text the parser refuses turns into the configuration error that plan_start
    // prints first.
    start.config = config_from_text(c.toml, config_path);
    start.nolva_agent = c.nolva_agent;
    StartEnv env = start.env();
    // Empty lists and two predicates that always answer false, so find_on_path fails for every
    // name and its own message reaches the report.
    LookupSystem nothing_installed{kNativePathStyle, {}, std::vector<std::string>{},
                                   [](const std::string&) { return false; },
                                   [](const std::string&) { return false; }};
    // The lookup owns the system it was moved into; a found text would be turned back into a path
    // from UTF-8.
    env.planner.find = [sys = std::move(nothing_installed)](
                           std::string_view name) -> std::expected<std::filesystem::path, std::string> {
      auto found = find_on_path(sys, name, std::nullopt);
      if (!found) return std::unexpected(found.error());
      return platform::path_from_utf8(*found);
    };
    auto e = exit_of(plan_start(c.args, env));
    // Output and error are checked together, since a case may print on either.
    const std::string printed = e.out + e.err;
    EXPECT_FALSE(holds_raw_control(printed)) << c.what << ":\n" << printed;
    for (const auto& fragment : c.wanted)
      EXPECT_NE(printed.find(fragment), std::string::npos) << c.what << ": " << fragment << "\nin:\n" << printed;
  }
}

}  // namespace
}  // namespace nolva
