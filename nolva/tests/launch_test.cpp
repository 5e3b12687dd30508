#include "launch.hpp"

#include <gtest/gtest.h>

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
