#include "launch.hpp"

#include <gtest/gtest.h>

#include "path_guard.hpp"
#include "test_files.hpp"
#include "skip.hpp"

namespace nolva {
namespace {

TEST(PlanLaunch, ExecutableFilesStartDirectlyOthersAreRefused) {
  NOLVA_SKIP_ON_WINDOWS("the POSIX launch rule: a file marked executable starts directly");
  scratch::ScratchDir dir;
  auto script = dir.write("agent", "#!/bin/sh\n", true);
  auto plain = dir.write("notes.txt", "text");
  auto got = plan_launch(script, {"--model", "x y"});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (LaunchCommand{script, script, {"--model", "x y"}, {}}));
  EXPECT_EQ(plan_launch(plain, {}).error(),
            "`" + plain.string() + "` is not a program this system can start: it is not marked executable.");
}

// A script whose `#!` names a program that is not there, or may not be
// run, is refused before anything starts, naming that program; what the
// system would find from the child's folder is left to the start.
TEST(PlanLaunch, AScriptWhoseInterpreterIsMissingIsRefused) {
  NOLVA_SKIP_ON_WINDOWS("the POSIX launch rule: scripts with #! start directly");
  scratch::ScratchDir dir;
  const std::string folder = dir.path().string();
  dir.write("not-runnable", "text");
  dir.write("env", "#!/bin/sh\nexec /usr/bin/env \"$@\"\n", true);
  // A PATH of absolute folders only, searched alike by env and the lookup.
  testing::PathGuard path("/usr/bin:/bin");
  struct Case {
    const char* what;
    std::string script;
    std::string why;  // empty: accepted
  } cases[] = {
      {"a missing interpreter", "#!/nonexistent/bin/python3 -u\nprint(1)\n",
       "its interpreter `/nonexistent/bin/python3` was not found"},
      {"blanks before it", "#! \t/nonexistent/sh\n", "its interpreter `/nonexistent/sh` was not found"},
      {"a carriage return the system reads as part of the name", "#!/bin/sh\r\necho\r\n",
       "its interpreter `/bin/sh\\r` was not found"},
      {"an interpreter that may not be run", "#!" + folder + "/not-runnable\n",
       "its interpreter `" + folder + "/not-runnable` is not marked executable"},
      {"a name env finds nowhere on PATH", "#!" + folder + "/env no-such-program-anywhere \n",
       "its interpreter `no-such-program-anywhere`, which `" + folder + "/env` looks for on PATH, was not found"},
      {"a name env finds on PATH", "#!" + folder + "/env sh\n", ""},
      {"env with options, left to it", "#!" + folder + "/env -S no-such-program-anywhere -x\n", ""},
      {"an interpreter that is there", "#!/bin/sh\nexit 0\n", ""},
      {"a relative interpreter", "#!bin/sh\n", ""},
      {"no #! line", "exit 0\n", ""},
      {"an empty #! line", "#!\n", ""},
  };
  for (const auto& c : cases) {
    auto script = dir.write("script", c.script, true);
    auto got = plan_launch(script, {});
    if (c.why.empty()) {
      EXPECT_TRUE(got.has_value()) << c.what << ": " << got.error();
      continue;
    }
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error(), "`" + script.string() + "` is not a program this system can start: " + c.why + ".")
        << c.what;
  }
  // With a relative folder on PATH, env may find there what the lookup
  // skips: the name is left to it.
  testing::PathGuard relative("bin:/usr/bin:/bin");
  EXPECT_TRUE(plan_launch(dir.write("script", "#!" + folder + "/env no-such-program-anywhere\n", true), {}));
}

TEST(SpawnOptionsFromLaunch, KeepsTheDefaultsThenAddsThePairsInOrder) {
  LaunchCommand launch{"C:\\Windows\\System32\\cmd.exe", "C:\\t\\a.cmd",
                       {"/e:ON", "/v:OFF", "/d", "/c", "%NOLVA_LAUNCH%"},
                       {{"NOLVA_LAUNCH", "\"C:\\t\\a.cmd\" x"}}};
  auto options = spawn_options_from_launch(launch);
  EXPECT_EQ(options.program, "C:\\Windows\\System32\\cmd.exe");
  EXPECT_EQ(options.args, launch.args);
  const pty::SpawnOptions defaults;
  ASSERT_EQ(options.env.size(), defaults.env.size() + 1);
  EXPECT_TRUE(std::equal(defaults.env.begin(), defaults.env.end(), options.env.begin()));
  EXPECT_EQ(options.env.back(), (std::pair<std::string, std::string>{"NOLVA_LAUNCH", "\"C:\\t\\a.cmd\" x"}));
  EXPECT_FALSE(options.name.has_value());
  EXPECT_FALSE(options.cwd.has_value());
}

}  // namespace
}  // namespace nolva
