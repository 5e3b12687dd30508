#include "platform/change_notifier.hpp"

#include <chrono>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "../test_files.hpp"
#include "platform/files.hpp"

namespace nolva::platform {
namespace {

namespace fs = std::filesystem;

// Waits until `done` holds for the events gathered, or ten seconds pass.
std::vector<ChangeEvent> gather(ChangeNotifier& n, const std::function<bool(const std::vector<ChangeEvent>&)>& done) {
  std::vector<ChangeEvent> all;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done(all) && std::chrono::steady_clock::now() < deadline)
    for (auto& e : n.wait(std::chrono::milliseconds(100))) all.push_back(std::move(e));
  return all;
}

// The first event of `watch` about `name` that carries every flag of `flags`.
const ChangeEvent* find(const std::vector<ChangeEvent>& events, int watch, const std::string& name,
                        std::uint32_t flags) {
  for (const auto& e : events)
    if (e.watch == watch && e.name == name && (e.flags & flags) == flags) return &e;
  return nullptr;
}

TEST(ChangeNotifier, ReportsNamedChangesAndHonoursItsWatchLimit) {
  scratch::ScratchDir dir;
  fs::create_directory(dir.path() / "a");
  fs::create_directory(dir.path() / "b");
  ChangeNotifier n(1);
  ASSERT_EQ(n.open_error(), 0);
  auto wd = n.add_watch(dir.path() / "a");
  ASSERT_TRUE(wd);
  auto full = n.add_watch(dir.path() / "b");
  ASSERT_FALSE(full);
  EXPECT_TRUE(watch_table_full(full.error()));
  dir.write("a/x", "1");
  auto events = gather(n, [&](const auto& got) { return find(got, *wd, "x", change::kCreated) != nullptr; });
  EXPECT_TRUE(find(events, *wd, "x", change::kCreated));
  n.remove_watch(*wd);
  auto b = n.add_watch(dir.path() / "b");  // room again
  ASSERT_TRUE(b);
  n.remove_watch(*b);
  EXPECT_EQ(n.watch_count(), 0u);
  // Neither a missing folder nor a file can be watched, and neither counts
  // as a full table.
  auto missing = n.add_watch(dir.path() / "missing");
  auto file = n.add_watch(dir.path() / "a/x");
  ASSERT_FALSE(missing);
  ASSERT_FALSE(file);
  EXPECT_EQ(classify_error_number(missing.error()), ErrorClass::NotFound);
  EXPECT_NE(missing.error(), file.error());
  EXPECT_FALSE(watch_table_full(missing.error()) || watch_table_full(file.error()));
}

// What a repository watch lives on: files created, changed, renamed and
// removed in a watched folder and in a watched folder below it, each told to
// the watch of its own folder, and a removed folder marked as one whose own
// watch ends.
TEST(ChangeNotifier, TellsEachWatchedFolderItsOwnChanges) {
  scratch::ScratchDir dir;
  const auto root = dir.path();
  fs::create_directory(root / "sub");
  fs::create_directory(root / "old");
  ChangeNotifier n;
  auto top = n.add_watch(root);
  auto sub = n.add_watch(root / "sub");
  auto old = n.add_watch(root / "old");
  ASSERT_TRUE(top && sub && old);
  EXPECT_EQ(n.add_watch(root / "sub").value(), *sub);  // the same folder, the same watch

  dir.write("new.txt", "1");
  std::ofstream(root / "new.txt", std::ios::app) << "2";
  dir.write("sub/inner.md", "x");
  fs::rename(root / "sub/inner.md", root / "sub/renamed.md");
  dir.write("sub/gone.txt", "x");
  fs::remove(root / "sub/gone.txt");
  fs::create_directory(root / "made");
  fs::remove(root / "old");

  struct Want {
    int watch;
    std::string name;
    std::uint32_t flags;
  };
  const std::vector<Want> want{
      {*top, "new.txt", change::kCreated},
      {*top, "new.txt", change::kModified},
      {*sub, "inner.md", change::kCreated},
      {*sub, "inner.md", change::kMovedFrom},
      {*sub, "renamed.md", change::kMovedTo},
      {*sub, "gone.txt", change::kDeleted},
      {*top, "made", change::kCreated | change::kIsDirectory},
      {*top, "old", change::kDeleted | change::kIsDirectory},
      {*old, "", change::kSelfDeleted},
      {*old, "", change::kWatchGone},
  };
  auto events = gather(n, [&](const auto& got) {
    return std::all_of(want.begin(), want.end(), [&](const Want& w) { return find(got, w.watch, w.name, w.flags); });
  });
  for (const auto& w : want) EXPECT_TRUE(find(events, w.watch, w.name, w.flags)) << w.name << " " << w.flags;
  // The two halves of the rename carry one cookie; nothing in the folder
  // below is told to the watch above.
  const auto* from = find(events, *sub, "inner.md", change::kMovedFrom);
  const auto* to = find(events, *sub, "renamed.md", change::kMovedTo);
  if (from && to) { EXPECT_EQ(from->cookie, to->cookie); }
  EXPECT_FALSE(find(events, *top, "inner.md", 0) || find(events, *top, "gone.txt", 0));
  EXPECT_FALSE(find(events, *top, "new.txt", change::kIsDirectory));
  EXPECT_FALSE(find(events, *sub, "renamed.md", change::kIsDirectory));
}

// A watch of a folder's own entries (on Windows, not of its tree) tells its
// own changes and covers no folder below: one watched later gets its own.
TEST(ChangeNotifier, AFolderOnlyWatchCoversNothingBelow) {
  scratch::ScratchDir dir;
  const auto root = dir.path();
  fs::create_directories(root / "sub/deep");
  ChangeNotifier n;
  auto top = n.add_watch(root, true);
  auto deep = n.add_watch(root / "sub/deep");
  ASSERT_TRUE(top && deep);
  dir.write("own.txt", "1");
  dir.write("sub/deep/below.txt", "1");
  auto events = gather(n, [&](const auto& got) {
    return find(got, *top, "own.txt", change::kCreated) && find(got, *deep, "below.txt", change::kCreated);
  });
  EXPECT_TRUE(find(events, *top, "own.txt", change::kCreated));
  EXPECT_TRUE(find(events, *deep, "below.txt", change::kCreated));
  EXPECT_FALSE(find(events, *top, "below.txt", 0));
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
