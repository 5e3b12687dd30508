/*
 * Checks how a file is planned for starting on Windows, and how one argument is written for a
 * cmd.exe line. plan_windows_launch starts an .exe directly, refuses other unknown kinds with an
 * explanation, and runs a .cmd or .bat through cmd.exe. For a script, the whole quoted command
 * line is put in the NOLVA_LAUNCH environment variable, and cmd.exe receives only %NOLVA_LAUNCH%.
 * cmd.exe is looked for first under SystemRoot and then through ComSpec, and the plan refuses
 * paths, characters and line lengths cmd.exe cannot carry.
 */
#include "launch/cmd_script.hpp"

#include <gtest/gtest.h>

#include <set>

namespace nolva::launch {
namespace {

// The set stands in for the file system: a path "exists" only if it is in the set, and by default
// only the System32 cmd.exe does.
WindowsShellEnv shell_env(std::optional<std::string> root, std::optional<std::string> comspec,
                          std::set<std::string> files = {"C:\\Windows\\System32\\cmd.exe"}) {
  return WindowsShellEnv{std::move(root), std::move(comspec),
                         [files = std::move(files)](const std::string& p) { return files.contains(p); }};
}

TEST(CmdLineArgument, BareOrQuotedWithDoubling) {
  struct Case { std::string arg; std::string want; };
  // An argument is quoted when it is empty or holds a space, tab, NEL (U+0085), `&` or `%`. Inside
  // quotes, a `"` is doubled, and backslashes before a quote or at the end are doubled. Plain
  // letters, UTF-8 and the listed punctuation stay bare, with backslashes untouched.
  const Case cases[] = {
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"a\"b", "\"a\"\"b\""},
      {"a\\\"b", "\"a\\\\\"\"b\""},
      {"C:\\dir\\", "\"C:\\dir\\\\\""},
      {"--model", "--model"},
      {"C:\\dir\\x", "C:\\dir\\x"},
      {"\xC3\x84\xC3\x96", "\xC3\x84\xC3\x96"},
      {"a\xC2\x85" "b", "\"a\xC2\x85" "b\""},
      {"a&b", "\"a&b\""},
      {"50%", "\"50%\""},
      {"a\tb", "\"a\tb\""},
      {"#$*+-./:?@\\_x", "#$*+-./:?@\\_x"},
      {"a\\\\b", "a\\\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(cmd_line_argument(c.arg), c.want) << c.arg;
}

TEST(PlanWindowsLaunch, ScriptRunsThroughCmdWithItsLineInTheEnvironment) {
  // The extension is matched without regard to case, so `.CMD` counts as a script.
  auto got = plan_windows_launch("C:\\tools\\agent.CMD", {"--model", "x y"}, shell_env("C:\\Windows", {}));
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->program, "C:\\Windows\\System32\\cmd.exe");
  EXPECT_EQ(got->target, "C:\\tools\\agent.CMD");
  // The cmd.exe switches set command extensions on (/e:ON), delayed expansion off (/v:OFF) and
  // AutoRun skipped (/d), and /c runs the line and then ends.
  EXPECT_EQ(got->args, (std::vector<std::string>{"/e:ON", "/v:OFF", "/d", "/c", "%NOLVA_LAUNCH%"}));
  ASSERT_EQ(got->env.size(), 1u);
  EXPECT_EQ(got->env[0].first, "NOLVA_LAUNCH");
  // The script path is quoted even with no space in it, and "x y" is quoted for its space.
  EXPECT_EQ(got->env[0].second, "\"C:\\tools\\agent.CMD\" --model \"x y\"");
}

TEST(PlanWindowsLaunch, ExeDirectlyAndOtherKindsRefused) {
  auto exe = plan_windows_launch("C:\\tools\\agent.exe", {}, shell_env({}, {}));
  ASSERT_TRUE(exe.has_value());
  // An .exe needs no cmd.exe, so it plans without SystemRoot or ComSpec, with program and target
  // the same and no environment pairs.
  EXPECT_EQ(*exe, (LaunchCommand{"C:\\tools\\agent.exe", "C:\\tools\\agent.exe", {}, {}}));

  struct Case { const char* file; std::string want; };
  const Case cases[] = {
      {"C:\\tools\\agent.ps1",
       "`C:\\tools\\agent.ps1` is a PowerShell script, and nolva will not guess which PowerShell you meant: "
       "`powershell` and `pwsh` load different profiles under different execution policies. Name the .cmd "
       "beside it, or the shell you want with the script as its argument."},
      {"C:\\tools\\agent",
       "`C:\\tools\\agent` is not a program Windows can start. `CreateProcessW` runs .exe and .com, and nolva "
       "runs .cmd and .bat through cmd.exe; a file with no extension is a POSIX shell script, and there is no "
       "shell on Windows that is the right one to hand it to."},
      {"C:\\tools\\agent.PY",
       "`C:\\tools\\agent.PY` is not a program Windows can start. `CreateProcessW` runs .exe and .com, and "
       "nolva runs .cmd and .bat through cmd.exe; `.py` is none of those, and nolva will not pick an "
       "interpreter for an extension it does not know."},
  };
  for (const auto& c : cases) {
    auto got = plan_windows_launch(c.file, {}, shell_env("C:\\Windows", {}));
    ASSERT_FALSE(got.has_value()) << c.file;
    EXPECT_EQ(got.error(), c.want);
  }
}

TEST(PlanWindowsLaunch, CmdExeFromSystemRootThenComSpec) {
  const std::string no_cmd =
      "nolva has no cmd.exe to run this script with: neither %SystemRoot%\\System32\\cmd.exe nor %ComSpec% "
      "names a program that is there.";
  // D:\Nowhere\System32\cmd.exe is not in the set, so the ComSpec path is used.
  auto comspec = plan_windows_launch("C:\\t\\a.bat", {}, shell_env("D:\\Nowhere", "C:\\Windows\\System32\\cmd.exe"));
  ASSERT_TRUE(comspec.has_value());
  EXPECT_EQ(comspec->program, "C:\\Windows\\System32\\cmd.exe");
  // Neither usable: refused before any argument is looked at.
  auto none = plan_windows_launch("C:\\t\\a.bat", {"bad\nline"}, shell_env({}, "cmd.exe"));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), no_cmd);
  // ComSpec names a file that exists, but it is a .bat, so it is still refused.
  auto not_exe = plan_windows_launch("C:\\t\\a.bat", {}, shell_env({}, "C:\\x\\cmd.bat", {"C:\\x\\cmd.bat"}));
  EXPECT_EQ(not_exe.error(), no_cmd);
}

TEST(PlanWindowsLaunch, RefusesWhatCmdCannotCarry) {
  auto env = shell_env("C:\\Windows", {});
  // The argument holds a newline, yet the path's own refusal is the one reported, so the path is
  // checked first.
  for (const char* file : {"C:\\t\\a\"b.cmd", "C:\\t\\a.cmd\\"})
    EXPECT_EQ(plan_windows_launch(file, {"x\ny"}, env).error(),
              "`" + std::string(file) +
                  "` cannot be started through cmd.exe: a path it can quote may not contain a `\"` or end with a "
                  "`\\`.");
  struct Case { std::string arg; const char* what; };
  // The NUL case gives its length 3, since a plain literal would end at the \0.
  const Case cases[] = {{"a\nb", "a newline"}, {"a\rb", "a carriage return"}, {std::string("a\0b", 3), "a NUL"}};
  for (const auto& c : cases)
    EXPECT_EQ(plan_windows_launch("C:\\t\\a.cmd", {"ok", c.arg}, env).error(),
              std::string("an argument contains ") + c.what +
                  ", which cannot be passed through cmd.exe to a .cmd or .bat program at all.");
}

TEST(PlanWindowsLaunch, LineLimitIsInclusive) {
  auto env = shell_env("C:\\Windows", {});
  const std::string file = "C:\\t\\a.cmd";
  // "C:\t\a.cmd" is 10 characters, so head is 13, and an argument of kScriptLineLimit - 13 bare
  // x's fills the line exactly.
  const std::size_t head = file.size() + 2 + 1;  // quotes and the space
  auto fits = plan_windows_launch(file, {std::string(kScriptLineLimit - head, 'x')}, env);
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits->env[0].second.size(), kScriptLineLimit);
  auto over = plan_windows_launch(file, {std::string(kScriptLineLimit - head + 1, 'x')}, env);
  ASSERT_FALSE(over.has_value());
  // The message shows the limit as 8124 characters, reached at 8125.
  EXPECT_EQ(over.error(),
            "the command line for `C:\\t\\a.cmd` comes to 8125 characters, and cmd.exe will not run one longer than "
            "8124: beyond that it either refuses the line or — worse — starts nothing at all and reports success. "
            "That is cmd.exe's limit and not nolva's, and it applies because this program is a .cmd or .bat shim "
            "that has to be started through it. The same agent installed natively is an .exe nolva starts directly, "
            "and takes roughly four times as much. Shorten the arguments, or hand the long one over in a file.");
}

}  // namespace
}  // namespace nolva::launch
