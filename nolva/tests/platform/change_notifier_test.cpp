#include "platform/change_notifier.hpp"

#include <cerrno>
#include <chrono>

#include <gtest/gtest.h>

#include "../test_files.hpp"

namespace nolva::platform {
namespace {

namespace fs = std::filesystem;

TEST(ChangeNotifier, ReportsNamedChangesAndHonoursItsWatchLimit) {
  scratch::ScratchDir dir;
  fs::create_directory(dir.path() / "a");
  fs::create_directory(dir.path() / "b");
  ChangeNotifier n(1);
  ASSERT_EQ(n.open_error(), 0);
  auto wd = n.add_watch(dir.path() / "a");
  ASSERT_TRUE(wd);
  EXPECT_EQ(n.add_watch(dir.path() / "b").error(), ENOSPC);  // the table is full
  dir.write("a/x", "1");
  std::vector<ChangeEvent> events;
  for (int i = 0; i < 100 && events.empty(); ++i) events = n.wait(std::chrono::milliseconds(100));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].watch, *wd);
  EXPECT_EQ(events[0].name, "x");
  EXPECT_TRUE(events[0].flags & change::kCreated);
  n.remove_watch(*wd);
  auto b = n.add_watch(dir.path() / "b");  // room again
  ASSERT_TRUE(b);
  n.remove_watch(*b);
  EXPECT_EQ(n.add_watch(dir.path() / "missing").error(), ENOENT);
  EXPECT_EQ(n.add_watch(dir.path() / "a/x").error(), ENOTDIR);
}

TEST(ChangeNotifier, WakeEndsAWait) {
  ChangeNotifier n;
  n.wake();
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(n.wait(std::chrono::seconds(30)).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace nolva::platform
