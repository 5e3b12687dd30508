#include "disk/watch.hpp"

#include "disk/repo.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../panes/git/repo_fixture.hpp"
#include "../skip.hpp"
#include "../test_files.hpp"
#include "platform/path_text.hpp"

namespace nolva::disk {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

WatchEvent ev(EventKind kind, std::vector<fs::path> paths) { return WatchEvent{kind, {}, {}, std::move(paths), false}; }

// The batches one delivery sends.
std::vector<WatchBatch> deliver(const fs::path& root, const WatchDelivery& delivery) {
  auto [tx, rx] = sync::unbounded<WatchBatch>();
  on_watch_events(root, tx, delivery);
  std::vector<WatchBatch> out;
  while (auto b = rx.try_recv()) out.push_back(std::move(*b));
  return out;
}

TEST(WatchEvents, DropsExcludedNamesSaveTemporariesAndPureAccess) {
  scratch::ScratchDir dir;
  const auto r = dir.path();
  dir.write("notes.md", "x");
  dir.write(".notes.md.1234.nolva-save~", "x");
  auto batches = deliver(r, {{},
                             {ev(EventKind::Create, {r / ".notes.md.1234.nolva-save~"}),
                              ev(EventKind::Modify, {r / "notes.md"}),
                              ev(EventKind::Create, {r / ".nolva-save~"}),         // 12 bytes: reported
                              ev(EventKind::Create, {r / "x.nolva-save~"}),        // no leading dot: reported
                              ev(EventKind::Modify, {r / "node_modules/a.js"}),
                              ev(EventKind::Modify, {r / ".git/index"}),
                              ev(EventKind::Remove, {r / "src/target"}),
                              ev(EventKind::Remove, {r / "gone.md"}),              // deleted markdown
                              WatchEvent{EventKind::Access, AccessKind::Open, AccessMode::Read, {r / "read.txt"}, false},
                              WatchEvent{EventKind::Access, AccessKind::Close, AccessMode::Write, {r / "w.txt"}, false}}});
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].changed_paths,
            (Paths{r / "notes.md", r / ".nolva-save~", r / "x.nolva-save~", r / "gone.md", r / "w.txt"}));
  EXPECT_EQ(batches[0].changed_markdown, (Paths{r / "notes.md"}));
  EXPECT_FALSE(batches[0].overflow);
}

// A batch tells whether a path in it was made or removed, so that the
// files view walks again only then; drained batches keep the mark.
TEST(WatchEvents, ABatchTellsWhenPathsWereMadeOrRemoved) {
  const fs::path r = "/r";
  struct Case {
    std::vector<WatchEvent> events;
    bool tree_changed;
  };
  const Case cases[] = {
      {{ev(EventKind::Modify, {r / "a"}), ev(EventKind::Modify, {r / "b"})}, false},
      {{WatchEvent{EventKind::Access, AccessKind::Close, AccessMode::Write, {r / "a"}, false}}, false},
      {{ev(EventKind::Modify, {r / "a"}), ev(EventKind::Create, {r / "b"})}, true},
      {{ev(EventKind::Remove, {r / "a"})}, true},
      // Made and gone under an excluded folder, or as a save's temporary: no.
      {{ev(EventKind::Create, {r / "node_modules/x"}), ev(EventKind::Create, {r / ".a.1.nolva-save~"}),
        ev(EventKind::Modify, {r / "a"})},
       false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto b = deliver(r, {{}, cases[i].events});
    ASSERT_EQ(b.size(), 1u) << "case " << i;
    EXPECT_EQ(b[0].tree_changed, cases[i].tree_changed) << "case " << i;
  }

  FileWatcher w;
  auto [tx, rx] = sync::unbounded<WatchBatch>();
  w.batches = std::move(rx);
  tx.send(WatchBatch{{}, {r / "a"}, false, true});
  tx.send(WatchBatch{{}, {r / "b"}, false, false});
  EXPECT_TRUE(drain_watch_events(w).tree_changed);
  tx.send(WatchBatch{{}, {r / "a"}, false, false});
  tx.send(WatchBatch{{}, {r / "b"}, false, false});
  EXPECT_FALSE(drain_watch_events(w).tree_changed);
}

// Churn the ignore rules leave out (a build's output) is no change: it sends
// nothing and takes no room in a batch, while a rescan still counts whole. A
// changed ignore file may change the list of files, and its new rules decide
// at once.
TEST(WatchEvents, PathsTheIgnoreRulesLeaveOutAreDropped) {
  scratch::ScratchDir dir;
  scratch::EnvOverride env_home("HOME", (dir.path() / "home").string());
  scratch::EnvOverride env_xdg("XDG_CONFIG_HOME", (dir.path() / "home" / "xdg").string());
  const auto r = dir.path() / "repo";
  dir.write("repo/.git/HEAD", "ref: refs/heads/main\n");
  dir.write("repo/.gitignore", "build/\n");
  dir.write("repo/build/a.o", "x");
  dir.write("repo/build/notes.md", "x");
  dir.write("repo/src/a.c", "x");

  auto b = deliver(r, {{},
                       {ev(EventKind::Create, {r / "build/a.o"}), ev(EventKind::Modify, {r / "build/notes.md"}),
                        ev(EventKind::Remove, {r / "build/sub/gone.o"}), ev(EventKind::Modify, {r / "src/a.c"})}});
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].changed_paths, (Paths{r / "src/a.c"}));
  EXPECT_TRUE(b[0].changed_markdown.empty());
  EXPECT_FALSE(b[0].tree_changed);
  EXPECT_FALSE(b[0].overflow);

  WatchDelivery only_ignored;
  for (int i = 0; i < 1100; ++i) only_ignored.events.push_back(ev(EventKind::Create, {r / ("build/f" + std::to_string(i))}));
  EXPECT_TRUE(deliver(r, only_ignored).empty());
  only_ignored.events.push_back(ev(EventKind::Modify, {r / "src/a.c"}));
  b = deliver(r, only_ignored);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].changed_paths, (Paths{r / "src/a.c"}));
  EXPECT_FALSE(b[0].overflow);

  WatchEvent rescan;
  rescan.kind = EventKind::Other;
  rescan.rescan = true;
  b = deliver(r, {{}, {rescan, ev(EventKind::Create, {r / "build/b.o"})}});
  ASSERT_EQ(b.size(), 1u);
  EXPECT_TRUE(b[0].overflow);
  EXPECT_TRUE(b[0].changed_paths.empty());

  dir.write("repo/.gitignore", "out/\n");
  b = deliver(r, {{},
                  {ev(EventKind::Modify, {r / ".gitignore"}), ev(EventKind::Create, {r / "build/c.o"}),
                   ev(EventKind::Create, {r / "out/d.o"})}});
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].changed_paths, (Paths{r / ".gitignore", r / "build/c.o"}));
  EXPECT_TRUE(b[0].tree_changed);
  dir.write("repo/src/.ignore", "*.tmp\n");
  b = deliver(r, {{}, {ev(EventKind::Modify, {r / "src/.ignore"}), ev(EventKind::Create, {r / "src/x.tmp"})}});
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].changed_paths, (Paths{r / "src/.ignore"}));
  EXPECT_TRUE(b[0].tree_changed);
}

// A change in a git folder is news for the git view alone: no path of the
// checkout, no change to its list of files. Lock files come and go around
// the change they guard, which is reported by its own name.
TEST(WatchEvents, ChangesInTheGitFoldersOnlyMarkTheBatch) {
  const fs::path r = "/r";
  const std::vector<fs::path> git{r / ".git", "/common/.git"};
  struct Case {
    const char* name;
    std::vector<WatchEvent> events;
    bool sent;
    bool git_changed;
    Paths changed;
  };
  const Case cases[] = {
      {"the index", {ev(EventKind::Create, {r / ".git/index"})}, true, true, {}},
      {"a branch in a folder", {ev(EventKind::Create, {r / ".git/refs/heads/target/x"})}, true, true, {}},
      {"the common folder of a linked worktree", {ev(EventKind::Modify, {"/common/.git/packed-refs"})}, true, true, {}},
      {"a lock alone", {ev(EventKind::Create, {r / ".git/index.lock"}), ev(EventKind::Remove, {r / ".git/HEAD.lock"})},
       false, false, {}},
      {"beside a file of the checkout",
       {ev(EventKind::Modify, {r / "a.txt"}), ev(EventKind::Create, {r / ".git/HEAD"})},
       true, true, {r / "a.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = sync::unbounded<WatchBatch>();
    on_watch_events(r, tx, {{}, c.events}, WatchScope{git});
    auto b = rx.try_recv();
    ASSERT_EQ(b.has_value(), c.sent);
    if (!b) continue;
    EXPECT_EQ(b->git_changed, c.git_changed);
    EXPECT_EQ(b->git_records_changed, c.git_changed);
    EXPECT_EQ(b->changed_paths, c.changed);
    EXPECT_FALSE(b->tree_changed);
  }
}

// Paths the rules drop that git tracks (forced past the ignore rules, or
// under a name the watch never enters: committed build output), entries
// made or removed under such a name that the rules leave in (a new
// untracked dist/, its first file) and paths of the work tree outside a
// root below its top are news for the git view alone; the files view hears
// of none of them.
TEST(WatchEvents, WhatOnlyGitSeesOnlyMarksTheBatch) {
  scratch::ScratchDir dir;
  scratch::EnvOverride env_home("HOME", (dir.path() / "home").string());
  scratch::EnvOverride env_xdg("XDG_CONFIG_HOME", (dir.path() / "home" / "xdg").string());
  const auto top = dir.path() / "repo";
  const auto r = top / "pkg";
  dir.write("repo/.git/HEAD", "ref: refs/heads/main\n");
  dir.write("repo/.gitignore", "*.log\ntarget/\n");
  dir.write("repo/pkg/.gitignore", "build/\n");
  dir.write("repo/pkg/a.c", "x");
  dir.write("repo/pkg/target/debug/x.o", "x");
  dir.write("repo/pkg/dist/o.txt", "x");
  WatchScope scope{{top / ".git"}, top, {}, {}, {}};
  scope.know_tracked(top, {"pkg/keep.log", "pkg/build/out/kept.o", "pkg/node_modules/m/i.js", "other/dist/x.js"});
  struct Case {
    const char* name;
    WatchEvent event;
    bool git_changed;
    Paths changed;
    bool records = false;  // in git's own records, not the work tree
  };
  const Case cases[] = {
      {"a tracked file the rules ignore", ev(EventKind::Modify, {r / "keep.log"}), true, {}},
      {"an ignored file git does not track", ev(EventKind::Modify, {r / "other.log"}), false, {}},
      {"a tracked file in an ignored folder", ev(EventKind::Modify, {r / "build/out/kept.o"}), true, {}},
      {"churn beside it", ev(EventKind::Create, {r / "build/out/churn.o"}), false, {}},
      {"a tracked file under an excluded name", ev(EventKind::Modify, {r / "node_modules/m/i.js"}), true, {}},
      {"an untracked one beside it, which git lists", ev(EventKind::Create, {r / "node_modules/m/new.js"}), true, {}},
      {"an edit of that one, which it lists the same", ev(EventKind::Modify, {r / "node_modules/m/new.js"}), false, {}},
      {"a folder of tracked files removed", ev(EventKind::Remove, {r / "node_modules/m"}), true, {}},
      {"elsewhere in the work tree", ev(EventKind::Modify, {top / "other/b.txt"}), true, {}},
      {"elsewhere and ignored", ev(EventKind::Create, {top / "other/c.log"}), false, {}},
      {"elsewhere, tracked, under an excluded name", ev(EventKind::Modify, {top / "other/dist/x.js"}), true, {}},
      {"elsewhere, untracked, under an excluded name", ev(EventKind::Create, {top / "other/dist/y.js"}), true, {}},
      {"elsewhere, a new untracked venv/", ev(EventKind::Create, {top / "other/venv"}), true, {}},
      {"a new untracked dist/", ev(EventKind::Create, {r / "dist"}), true, {}},
      {"the first file made in it", ev(EventKind::Create, {r / "dist/o.txt"}), true, {}},
      {"and removed", ev(EventKind::Remove, {r / "dist/o.txt"}), true, {}},
      {"an edit of it", ev(EventKind::Modify, {r / "dist/o.txt"}), false, {}},
      {"a target/ the rules ignore, made", ev(EventKind::Create, {r / "target"}), false, {}},
      {"churn in it", ev(EventKind::Create, {r / "target/debug"}), false, {}},
      {"a repository's .git made below", ev(EventKind::Create, {r / "a/.git"}), false, {}},
      {"outside the work tree", ev(EventKind::Modify, {dir.path() / "beside.txt"}), false, {}},
      {"the repository's own ignore rules", ev(EventKind::Modify, {top / ".git/info/exclude"}), true, {}, true},
      {"in the root", ev(EventKind::Modify, {r / "a.c"}), false, {r / "a.c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = sync::unbounded<WatchBatch>();
    on_watch_events(r, tx, {{}, {c.event}}, scope);
    auto b = rx.try_recv();
    ASSERT_EQ(b.has_value(), c.git_changed || !c.changed.empty());
    if (!b) continue;
    EXPECT_EQ(b->git_changed, c.git_changed);
    EXPECT_EQ(b->git_records_changed, c.records);
    EXPECT_EQ(b->changed_paths, c.changed);
    EXPECT_FALSE(b->rules_changed);
  }
  // Changed ignore rules, in the root or elsewhere, may change which
  // tracked files are dropped.
  for (const auto& p : {r / ".gitignore", top / ".gitignore"}) {
    auto [tx, rx] = sync::unbounded<WatchBatch>();
    on_watch_events(r, tx, {{}, {ev(EventKind::Modify, {p})}}, scope);
    auto b = rx.try_recv();
    ASSERT_TRUE(b) << p;
    EXPECT_TRUE(b->rules_changed) << p;
  }
  // Without the list, a tracked file the rules drop goes unheard.
  scope.know_tracked(top, {});
  auto [tx, rx] = sync::unbounded<WatchBatch>();
  on_watch_events(r, tx, {{}, {ev(EventKind::Modify, {r / "keep.log"})}}, scope);
  EXPECT_FALSE(rx.try_recv());
}

TEST(WatchEvents, DeliveriesThatLeaveNothingSendNothing) {
  const fs::path r = "/r";
  EXPECT_TRUE(deliver(r, {{}, {WatchEvent{EventKind::Access, AccessKind::Read, {}, {r / "a"}, false}}}).empty());
  EXPECT_TRUE(deliver(r, {{}, {ev(EventKind::Modify, {r / "target/x"})}}).empty());
  EXPECT_TRUE(deliver(r, {{"watch failed"}, {ev(EventKind::Modify, {r / "a"})}}).empty());
  // A rescan with no path still says that anything may have changed.
  WatchEvent rescan;
  rescan.kind = EventKind::Other;
  rescan.rescan = true;
  auto b = deliver(r, {{}, {rescan}});
  ASSERT_EQ(b.size(), 1u);
  EXPECT_TRUE(b[0].overflow);
}

TEST(WatchEvents, AtMost1024PathsAndRepeatsMoveToTheEnd) {
  scratch::ScratchDir dir;
  const auto r = dir.path();
  WatchDelivery d;
  for (int i = 0; i < 1024; ++i) d.events.push_back(ev(EventKind::Create, {r / ("f" + std::to_string(i))}));
  dir.write("late.md", "x");
  d.events.push_back(ev(EventKind::Modify, {r / "late.md"}));  // the 1025th
  d.events.push_back(ev(EventKind::Modify, {r / "f0"}));       // a repeat after the list is full
  auto b = deliver(r, d);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].changed_paths.size(), kWatchPathLimit);
  EXPECT_TRUE(b[0].overflow);
  EXPECT_TRUE(b[0].changed_markdown.empty());
  EXPECT_EQ(b[0].changed_paths.back(), r / "f0");
  EXPECT_EQ(b[0].changed_paths.front(), r / "f1");
}

TEST(WatchEvents, DrainMergesBatchesHoldingEachPathOnce) {
  FileWatcher w;
  auto [tx, rx] = sync::unbounded<WatchBatch>();
  w.batches = std::move(rx);
  EXPECT_TRUE(drain_watch_events(w).empty());
  tx.send(WatchBatch{{"/r/a.md"}, {"/r/a.md", "/r/b"}, false});
  tx.send(WatchBatch{{"/r/c.md", "/r/a.md"}, {"/r/b", "/r/a.md", "/r/c.md"}, true});
  auto m = drain_watch_events(w);
  EXPECT_EQ(m.changed_paths, (Paths{"/r/b", "/r/a.md", "/r/c.md"}));
  EXPECT_EQ(m.changed_markdown, (Paths{"/r/c.md", "/r/a.md"}));
  EXPECT_TRUE(m.overflow);
  EXPECT_TRUE(drain_watch_events(w).empty());
}

TEST(WatchEvents, DrainAppliesTheLimitAgainAcrossBatches) {
  FileWatcher w;
  auto [tx, rx] = sync::unbounded<WatchBatch>();
  w.batches = std::move(rx);
  WatchBatch first, second;
  for (int i = 0; i < 1000; ++i) first.changed_paths.push_back("/r/f" + std::to_string(i));
  first.changed_markdown.push_back("/r/f5");
  for (int i = 1000; i < 1100; ++i) second.changed_paths.push_back("/r/f" + std::to_string(i));
  second.changed_paths.push_back("/r/f0");  // a repeat moves to the end, even past the limit
  second.changed_markdown = {"/r/f1050", "/r/f1010"};
  tx.send(std::move(first));
  tx.send(std::move(second));
  auto m = drain_watch_events(w);
  ASSERT_EQ(m.changed_paths.size(), kWatchPathLimit);
  EXPECT_TRUE(m.overflow);
  EXPECT_EQ(m.changed_paths.front(), "/r/f1");
  EXPECT_EQ(m.changed_paths.back(), "/r/f0");
  EXPECT_EQ(m.changed_paths[kWatchPathLimit - 2], "/r/f1023");
  // A markdown path past the limit is in neither list.
  EXPECT_EQ(m.changed_markdown, (Paths{"/r/f5", "/r/f1010"}));
}

// Drains a live watcher until `done` holds for what was gathered, or time runs out.
WatchBatch gather(FileWatcher& w, const std::function<bool(const WatchBatch&)>& done) {
  WatchBatch all;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    auto b = drain_watch_events(w);
    all.overflow |= b.overflow;
    all.tree_changed |= b.tree_changed;
    all.git_changed |= b.git_changed;
    for (auto& p : b.changed_paths) add_changed_path(all, p);
    for (auto& p : b.changed_markdown) all.changed_markdown.push_back(p);
    if (done(all)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return all;
}

// Drains what arrives for a while and drops it: whatever a step before
// stirred up.
void settle(FileWatcher& w) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  while (std::chrono::steady_clock::now() < until) {
    drain_watch_events(w);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

bool holds(const WatchBatch& b, const Paths& want) {
  return std::all_of(want.begin(), want.end(), [&](const fs::path& p) {
    return std::find(b.changed_paths.begin(), b.changed_paths.end(), p) != b.changed_paths.end();
  });
}

void append(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::app) << text; }

// Everything that arrives within `span`, merged.
WatchBatch collect_for(FileWatcher& w, std::chrono::milliseconds span) {
  WatchBatch all;
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    auto b = drain_watch_events(w);
    all.overflow |= b.overflow;
    all.git_changed |= b.git_changed;
    for (auto& p : b.changed_paths) add_changed_path(all, p);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return all;
}

// Hands the watcher the tracked files its rules drop; whether it then sees
// every change of the repository (it takes them on its own thread).
bool know_tracked(FileWatcher& w, std::vector<std::string> below_top) {
  watch_tracked_files(w, std::move(below_top));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!watch_sees_repository(w) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return watch_sees_repository(w);
}

// A repository whose one commit holds a.txt.
void commit_one_file(const panes::git::testing::TempRepo& repo) {
  repo.init();
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
}

TEST(FileWatcher, SeesChangesUnderAFreshFolder) {
  scratch::ScratchDir dir;
  const auto r = dir.path();
  auto w = start_watcher(r);
  ASSERT_TRUE(w);
  // Create, modify, rename and delete, all within the debounce time of the
  // new folder's own report. The pause lets the watch thread add the folder's
  // watch: what happens in a folder before it is watched is only found by
  // the scan of its content.
  fs::create_directory(r / "sub");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  dir.write("sub/a.md", "one");
  append(r / "sub/a.md", "two");
  fs::rename(r / "sub/a.md", r / "sub/b.md");
  dir.write("sub/gone.txt", "x");
  fs::remove(r / "sub/gone.txt");
  const Paths want{r / "sub", r / "sub/a.md", r / "sub/b.md", r / "sub/gone.txt"};
  auto got = gather(*w, [&](const WatchBatch& b) { return holds(b, want); });
  EXPECT_TRUE(holds(got, want));
  EXPECT_EQ(got.changed_markdown, (Paths{r / "sub/b.md"}));  // a.md is gone
  EXPECT_FALSE(got.overflow);

  // A later change in the new folder is seen: it is watched now.
  append(r / "sub/b.md", "three");
  got = gather(*w, [&](const WatchBatch& b) { return holds(b, {r / "sub/b.md"}); });
  EXPECT_TRUE(holds(got, {r / "sub/b.md"}));
}

// Writing to a file that is there tells no change of the tree; making a
// file, or removing one, does.
TEST(FileWatcher, TellsAFileWrittenFromOneMadeOrRemoved) {
  scratch::ScratchDir dir;
  const auto r = dir.path();
  dir.write("a.txt", "one");
  auto w = start_watcher(r);
  ASSERT_TRUE(w);
  append(r / "a.txt", "two");
  auto got = gather(*w, [&](const WatchBatch& b) { return holds(b, {r / "a.txt"}); });
  ASSERT_TRUE(holds(got, {r / "a.txt"}));
  EXPECT_FALSE(got.tree_changed);
  dir.write("b.txt", "new");
  append(r / "b.txt", "more");
  got = gather(*w, [&](const WatchBatch& b) { return holds(b, {r / "b.txt"}); });
  ASSERT_TRUE(holds(got, {r / "b.txt"}));
  EXPECT_TRUE(got.tree_changed);
  fs::remove(r / "a.txt");
  got = gather(*w, [&](const WatchBatch& b) { return holds(b, {r / "a.txt"}); });
  ASSERT_TRUE(holds(got, {r / "a.txt"}));
  EXPECT_TRUE(got.tree_changed);
}

// A root, a folder and files named beyond ASCII: every batch names the paths
// that are there, so markdown is told by its file and later changes in the
// new folder are seen.
TEST(FileWatcher, NamesBeyondAsciiAreReportedAsTheyAre) {
  scratch::ScratchDir dir;
  const auto u = [](const char* text) { return platform::path_from_utf8(text); };
  const auto r = dir.path() / u("\xE6\x97\xA5\xE6\x9C\xAC root");
  fs::create_directory(r);
  dir.write("outside/\xE3\x83\xA1\xE3\x83\xA2.md", "memo");
  auto w = start_watcher(r);
  ASSERT_TRUE(w);
  dir.write("\xE6\x97\xA5\xE6\x9C\xAC root/\xC3\xA9.md", "accent");
  dir.write("\xE6\x97\xA5\xE6\x9C\xAC root/na\xC3\xAFve file.txt", "plain");
  fs::rename(dir.path() / "outside", r / u("\xC3\xA9t\xC3\xA9"));
  const Paths want{r / u("\xC3\xA9.md"), r / u("na\xC3\xAFve file.txt"), r / u("\xC3\xA9t\xC3\xA9"),
                   r / u("\xC3\xA9t\xC3\xA9/\xE3\x83\xA1\xE3\x83\xA2.md")};
  auto got = gather(*w, [&](const WatchBatch& b) { return holds(b, want) && b.changed_markdown.size() == 2; });
  EXPECT_TRUE(holds(got, want));
  auto markdown = got.changed_markdown;
  std::sort(markdown.begin(), markdown.end());
  EXPECT_EQ(markdown, (Paths{r / u("\xC3\xA9.md"), r / u("\xC3\xA9t\xC3\xA9/\xE3\x83\xA1\xE3\x83\xA2.md")}));

  const auto memo = r / u("\xC3\xA9t\xC3\xA9/\xE3\x83\xA1\xE3\x83\xA2.md");
  append(memo, "more");
  got = gather(*w, [&](const WatchBatch& b) { return holds(b, {memo}); });
  EXPECT_TRUE(holds(got, {memo}));
  EXPECT_EQ(got.changed_markdown, (Paths{memo}));
}

TEST(FileWatcher, FolderArrivingWithContentIsScannedAndWatched) {
  scratch::ScratchDir dir;
  const auto r = dir.path() / "root";
  fs::create_directory(r);
  dir.write("outside/deep/er/x.txt", "x");
  dir.write("outside/top.txt", "x");
  auto w = start_watcher(r);
  ASSERT_TRUE(w);
  fs::rename(dir.path() / "outside", r / "moved");
  const Paths want{r / "moved", r / "moved/top.txt", r / "moved/deep/er/x.txt"};
  auto got = gather(*w, [&](const WatchBatch& b) { return holds(b, want); });
  EXPECT_TRUE(holds(got, want));
  append(r / "moved/deep/er/x.txt", "more");
  got = gather(*w, [&](const WatchBatch& b) { return holds(b, {r / "moved/deep/er/x.txt"}); });
  EXPECT_TRUE(holds(got, {r / "moved/deep/er/x.txt"}));

  // Moved out: the old paths are reported, later changes there are not.
  fs::rename(r / "moved", dir.path() / "away");
  got = gather(*w, [&](const WatchBatch& b) { return holds(b, {r / "moved"}); });
  EXPECT_TRUE(holds(got, {r / "moved"}));
  append(dir.path() / "away/top.txt", "x");
  dir.write("root/marker", "x");
  got = gather(*w, [&](const WatchBatch& b) { return holds(b, {r / "marker"}); });
  EXPECT_EQ(got.changed_paths, (Paths{r / "marker"}));
}

TEST(FileWatcher, ExcludedFoldersAreNotReported) {
  scratch::ScratchDir dir;
  const auto r = dir.path();
  dir.write(".gitignore", "ignored/\n");
  auto w = start_watcher(r);
  ASSERT_TRUE(w);
  dir.write("node_modules/lib/a.js", "x");
  dir.write("target/out", "x");
  dir.write("ignored/x", "x");  // only .gitignore leaves it out: reported
  auto got = gather(*w, [&](const WatchBatch& b) { return holds(b, {r / "ignored/x"}); });
  EXPECT_TRUE(holds(got, {r / "ignored", r / "ignored/x"}));
  for (const auto& p : got.changed_paths) EXPECT_FALSE(is_excluded_path(r, p)) << p;
}

TEST(FileWatcher, FullWatchTableBecomesOverflow) {
  scratch::ScratchDir dir;
  const auto r = dir.path();
  fs::create_directories(r / "a");
  fs::create_directories(r / "b");
  fs::create_directories(r / "c");
  // Room for the root and one folder: the others cannot be watched.
  auto w = start_watcher(r, WatcherOptions{.watch_limit = 2});
  ASSERT_TRUE(w);
  auto got = gather(*w, [](const WatchBatch& b) { return b.overflow; });
  EXPECT_TRUE(got.overflow);

  // A folder made later that finds the table full: overflow again, and the
  // watch goes on.
  auto w1 = start_watcher(dir.path() / "a", WatcherOptions{.watch_limit = 1});
  ASSERT_TRUE(w1);
  fs::create_directories(r / "a/new");
  got = gather(*w1, [](const WatchBatch& b) { return b.overflow; });
  EXPECT_TRUE(got.overflow);
  EXPECT_TRUE(holds(got, {r / "a/new"}));
  dir.write("a/file", "x");
  got = gather(*w1, [&](const WatchBatch& b) { return holds(b, {r / "a/file"}); });
  EXPECT_TRUE(holds(got, {r / "a/file"}));
}

// A tree too big to watch before the first frame is watched the rest of the
// way on the watch thread; the end of that is one rescan, since changes made
// meanwhile in folders not yet watched went unseen. Then every folder is
// watched, the deepest included.
TEST(FileWatcher, ATreeTooBigToWatchAtOnceIsFinishedBehindAndRescanned) {
  scratch::ScratchDir dir;
  const auto r = dir.path() / "root";
  auto deepest = r;
  for (int i = 0; i < 300; ++i) deepest /= "d";
  fs::create_directories(deepest);
  dir.write("root/top.txt", "x");
  auto w = start_watcher(r);
  ASSERT_TRUE(w);
  auto got = gather(*w, [](const WatchBatch& b) { return b.overflow; });
  EXPECT_TRUE(got.overflow);
  append(deepest / "new.txt", "x");
  got = gather(*w, [&](const WatchBatch& b) { return holds(b, {deepest / "new.txt"}); });
  EXPECT_TRUE(holds(got, {deepest / "new.txt"}));
  EXPECT_FALSE(got.overflow);
}

// What git does in .git reaches the batches: the index of git add, the
// branch and HEAD of a commit, a new branch in a folder of its own; none of
// it as a path of the checkout.
TEST(FileWatcher, SeesGitAddCommitAndNewBranchesInTheGitFolder) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  panes::git::testing::TempRepo repo;
  commit_one_file(repo);
  auto w = start_watcher(repo.path());
  ASSERT_TRUE(w);
  EXPECT_FALSE(watch_sees_repository(*w)) << "not before it knows which tracked files its rules drop";
  EXPECT_TRUE(know_tracked(*w, {}));
  auto git_news = [&] { return gather(*w, [](const WatchBatch& b) { return b.git_changed; }); };
  settle(*w);

  repo.write("a.txt", "two\n");
  auto got = gather(*w, [&](const WatchBatch& b) { return holds(b, {repo.path() / "a.txt"}); });
  EXPECT_FALSE(got.git_changed) << "an edit is no change in .git";
  for (const auto& step : std::vector<std::vector<std::string>>{
           {"add", "a.txt"}, {"commit", "-q", "-m", "second"}, {"checkout", "-q", "-b", "target/deep"},
           {"branch", "-q", "target/other"}}) {
    SCOPED_TRACE(step.at(0));
    repo.git(step);
    got = git_news();
    EXPECT_TRUE(got.git_changed);
    for (const auto& p : got.changed_paths) EXPECT_FALSE(is_excluded_path(repo.path(), p)) << p;
  }
  // The folder of the branch made above is watched: a branch beside it too.
  repo.git({"branch", "-q", "target/third"});
  EXPECT_TRUE(git_news().git_changed);
  // The repository's own ignore rules.
  repo.write(".git/info/exclude", "*.tmp\n");
  EXPECT_TRUE(git_news().git_changed);
}

// A folder under a name the walk never enters that git lists as untracked
// (no rule leaves it out) is heard of when made, and so is the first file
// made in it later, there at the start or not; what is written in it, what
// happens deeper, and all of a folder the rules leave out stay unheard.
TEST(FileWatcher, AnUntrackedFolderUnderAPassedOverNameReachesGit) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  panes::git::testing::TempRepo repo;
  repo.init();
  repo.write(".gitignore", "target/\n");
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  fs::create_directory(repo.path() / "venv");  // empty: git lists nothing yet
  auto w = start_watcher(repo.path());
  ASSERT_TRUE(w);
  ASSERT_TRUE(know_tracked(*w, {}));
  auto git_news = [&] { return gather(*w, [](const WatchBatch& b) { return b.git_changed; }); };
  auto quiet = [&] { return collect_for(*w, std::chrono::milliseconds(900)); };
  settle(*w);

  fs::create_directory(repo.path() / "dist");
  auto got = git_news();
  EXPECT_TRUE(got.git_changed) << "dist/ made";
  EXPECT_TRUE(got.changed_paths.empty());
  settle(*w);
  repo.write("dist/o.txt", "x");
  EXPECT_TRUE(git_news().git_changed) << "its first file, made after it";
  settle(*w);
  repo.write("venv/bin.txt", "x");
  EXPECT_TRUE(git_news().git_changed) << "the first file of a folder there at the start";
  settle(*w);
  append(repo.path() / "dist/o.txt", "more");
  EXPECT_FALSE(quiet().git_changed) << "an edit: git lists dist/ the same";

  fs::create_directory(repo.path() / "dist/deep");
  settle(*w);
  repo.write("dist/deep/churn.txt", "x");
  fs::create_directory(repo.path() / "target");
  repo.write("target/out.o", "x");
  got = quiet();
  EXPECT_FALSE(got.git_changed) << "deeper, or left out by the rules";
  EXPECT_TRUE(got.changed_paths.empty());
  settle(*w);
  repo.write("target/more.o", "x");
  EXPECT_FALSE(quiet().git_changed) << "a folder the rules leave out is not watched";
  EXPECT_TRUE(watch_sees_repository(*w));
}

// A .git/info/ made during the run (none at the start, or removed) is
// watched from then on: the exclude file written in it is heard at once,
// whether it came before the folder's watch or after, and the watch still
// counts as seeing everything.
TEST(FileWatcher, AnInfoFolderMadeDuringTheRunIsWatched) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  panes::git::testing::TempRepo repo;
  commit_one_file(repo);
  const fs::path info = repo.path() / ".git/info";
  fs::remove_all(info);
  auto w = start_watcher(repo.path());
  ASSERT_TRUE(w);
  ASSERT_TRUE(know_tracked(*w, {}));
  auto git_news = [&] { return gather(*w, [](const WatchBatch& b) { return b.git_changed; }).git_changed; };
  settle(*w);
  fs::create_directory(info);
  EXPECT_TRUE(git_news()) << "the folder made";
  settle(*w);
  repo.write(".git/info/exclude", "*.tmp\n");
  EXPECT_TRUE(git_news()) << "the exclude file written in it";
  settle(*w);
  append(info / "exclude", "*.o\n");
  EXPECT_TRUE(git_news()) << "and edited";

  fs::remove_all(info);
  EXPECT_TRUE(git_news()) << "removed";
  settle(*w);
  fs::create_directory(info);
  repo.write(".git/info/exclude", "*.tmp\n");
  EXPECT_TRUE(git_news()) << "made again with its file";
  settle(*w);
  append(info / "exclude", "*.o\n");
  EXPECT_TRUE(git_news()) << "edited in the folder made again";
  EXPECT_TRUE(watch_sees_repository(*w));
}

// A linked worktree's own git folder (its index and HEAD) and the common one
// (the branches) are both watched.
TEST(FileWatcher, LinkedWorktreesAndRootsBelowTheTop) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  panes::git::testing::TempRepo repo;
  repo.init();
  repo.write("main/a.txt", "one\n");
  repo.commit_all("first");
  scratch::ScratchDir elsewhere;
  const fs::path linked = fs::canonical(elsewhere.path()) / "linked";
  repo.git({"worktree", "add", "-q", "-b", "side", platform::path_to_utf8(linked)});

  auto w = start_watcher(linked);
  ASSERT_TRUE(w);
  EXPECT_TRUE(know_tracked(*w, {}));
  settle(*w);
  std::ofstream(linked / "b.txt") << "x";
  panes::git::testing::git_in(linked, {"add", "b.txt"});
  auto got = gather(*w, [](const WatchBatch& b) { return b.git_changed; });
  EXPECT_TRUE(got.git_changed) << "the linked worktree's own index";
  repo.git({"branch", "-q", "elsewhere"});
  got = gather(*w, [](const WatchBatch& b) { return b.git_changed; });
  EXPECT_TRUE(got.git_changed) << "a branch in the common folder";

  scratch::ScratchDir plain;
  auto outside = start_watcher(plain.path());
  ASSERT_TRUE(outside);
  EXPECT_FALSE(watch_sees_repository(*outside)) << "no repository";

  // Room for the root and the git folders but not for every folder of the
  // checkout: what goes on in the others is unseen.
  repo.write("other/b.txt", "x\n");
  auto full = start_watcher(repo.path(), WatcherOptions{.watch_limit = 6});
  ASSERT_TRUE(full);
  EXPECT_TRUE(gather(*full, [](const WatchBatch& b) { return b.overflow; }).overflow);
  EXPECT_FALSE(watch_sees_repository(*full));
}

// Tracked files that the ignore rules leave out, or that lie under a name the
// walk never enters, are watched once the watcher knows them: their edits
// reach the git view, while the churn around them that the rules leave out
// stays unheard.
TEST(FileWatcher, TrackedFilesItsRulesDropAreHeardOnceKnown) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  panes::git::testing::TempRepo repo;
  repo.init();
  repo.write(".gitignore", "*.log\nbuild/\nnode_modules/\n");
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  repo.write("keep.log", "one\n");
  repo.write("build/kept.o", "one\n");
  repo.write("node_modules/m/lib/i.js", "one\n");
  repo.git({"add", "-f", "keep.log", "build/kept.o", "node_modules/m/lib/i.js"});
  repo.git({"commit", "-q", "-m", "forced"});

  auto w = start_watcher(repo.path());
  ASSERT_TRUE(w);
  ASSERT_TRUE(know_tracked(*w, {"build/kept.o", "keep.log", "node_modules/m/lib/i.js"}));
  settle(*w);
  for (const char* name : {"keep.log", "build/kept.o", "node_modules/m/lib/i.js"}) {
    SCOPED_TRACE(name);
    append(repo.path() / name, "more\n");
    auto got = gather(*w, [](const WatchBatch& b) { return b.git_changed; });
    EXPECT_TRUE(got.git_changed);
    EXPECT_TRUE(got.changed_paths.empty());
  }
  repo.write("build/churn.o", "x");
  repo.write("node_modules/m/lib/new.js", "x");
  repo.write("node_modules/other/x.js", "x");
  repo.write("other.log", "x");
  auto quiet = collect_for(*w, std::chrono::milliseconds(900));
  EXPECT_FALSE(quiet.git_changed);
  EXPECT_TRUE(quiet.changed_paths.empty());

  // Not known: the watch no longer counts as seeing everything.
  watch_tracked_files(*w, std::nullopt);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (watch_sees_repository(*w) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(watch_sees_repository(*w));
}

// A file that joins them (`git add -f` and a commit) is heard from when the
// list naming it is handed over, since an edit made before that was dropped
// as ignored; a list that names nothing new says nothing.
TEST(FileWatcher, AFileNewAmongTheTrackedItsRulesDropIsHeardWhenHandedOver) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  panes::git::testing::TempRepo repo;
  repo.init();
  repo.write(".gitignore", "*.log\n");
  repo.write("a.txt", "one\n");
  repo.commit_all("first");

  auto w = start_watcher(repo.path());
  ASSERT_TRUE(w);
  ASSERT_TRUE(know_tracked(*w, {}));
  repo.write("keep.log", "one\n");
  repo.git({"add", "-f", "keep.log"});
  repo.git({"commit", "-q", "-m", "forced"});
  settle(*w);
  append(repo.path() / "keep.log", "more\n");
  EXPECT_FALSE(collect_for(*w, std::chrono::milliseconds(600)).git_changed);

  watch_tracked_files(*w, std::vector<std::string>{"keep.log"});
  EXPECT_TRUE(gather(*w, [](const WatchBatch& b) { return b.git_changed; }).git_changed);
  settle(*w);
  watch_tracked_files(*w, std::vector<std::string>{"keep.log"});
  EXPECT_FALSE(collect_for(*w, std::chrono::milliseconds(600)).git_changed);
}

// Started below the top of its work tree, the watch takes in the whole tree:
// a change elsewhere is one for git alone.
TEST(FileWatcher, ARootBelowTheTopWatchesTheWholeWorkTree) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  panes::git::testing::TempRepo repo;
  repo.init();
  repo.write("pkg/a.txt", "one\n");
  repo.write("other/deep/b.txt", "one\n");
  repo.commit_all("first");
  auto w = start_watcher(repo.path() / "pkg");
  ASSERT_TRUE(w);
  EXPECT_TRUE(know_tracked(*w, {}));
  settle(*w);
  append(repo.path() / "other/deep/b.txt", "two\n");
  auto got = gather(*w, [](const WatchBatch& b) { return b.git_changed; });
  EXPECT_TRUE(got.git_changed);
  EXPECT_TRUE(got.changed_paths.empty());
  append(repo.path() / "pkg/a.txt", "two\n");
  got = gather(*w, [&](const WatchBatch& b) { return holds(b, {repo.path() / "pkg/a.txt"}); });
  EXPECT_EQ(got.changed_paths, (Paths{repo.path() / "pkg/a.txt"}));
  repo.git({"branch", "-q", "another"});
  EXPECT_TRUE(gather(*w, [](const WatchBatch& b) { return b.git_changed; }).git_changed);
}

// Whichever global excludes file git would read now is followed: the one
// beside the user's config made during the run, its folder new; then one
// core.excludesFile names in the user's config or the repository's, made
// later in a folder of its own; and every later edit of each.
TEST(FileWatcher, FollowsTheGlobalExcludesFileGitWouldReadNow) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  struct Case {
    const char* name;
    const char* xdg;           // XDG_CONFIG_HOME below the scratch folder; "" for none
    const char* default_file;  // where git looks without core.excludesFile
  };
  const Case cases[] = {
      {"below HOME", "", "home/.config/git/ignore"},
      {"below XDG_CONFIG_HOME", "xdg", "xdg/git/ignore"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch::ScratchDir dir;
    const auto base = fs::canonical(dir.path());
    fs::create_directories(base / "home");
    scratch::EnvOverride env_home("HOME", (base / "home").string());
    scratch::EnvOverride env_xdg("XDG_CONFIG_HOME", *c.xdg ? (base / c.xdg).string() : std::string());
    panes::git::testing::TempRepo repo;
    commit_one_file(repo);
    auto w = start_watcher(repo.path());
    ASSERT_TRUE(w);
    ASSERT_TRUE(know_tracked(*w, {}));
    settle(*w);
    auto heard = [&](const std::function<void()>& step) {
      step();
      auto got = gather(*w, [](const WatchBatch& b) { return b.git_changed; });
      settle(*w);
      return got.git_changed && got.changed_paths.empty();
    };
    const fs::path made = base / c.default_file;
    EXPECT_TRUE(heard([&] {
      fs::create_directories(made.parent_path());
      append(made, "*.log\n");
    })) << "made with its folders";
    EXPECT_TRUE(heard([&] { append(made, "*.tmp\n"); })) << "edited";

    EXPECT_TRUE(heard([&] { append(base / "home/.gitconfig", "[core]\n\texcludesFile = ~/rules/ignore\n"); }))
        << "named in the user's config";
    EXPECT_TRUE(heard([&] {
      fs::create_directories(base / "home/rules");
      append(base / "home/rules/ignore", "*.log\n");
    })) << "the file named, made";
    EXPECT_TRUE(heard([&] { append(base / "home/rules/ignore", "*.tmp\n"); })) << "the file named, edited";

    const fs::path elsewhere = base / "elsewhere/deep/ignore";
    EXPECT_TRUE(heard([&] { repo.git({"config", "core.excludesFile", platform::path_to_utf8(elsewhere)}); }))
        << "named in the repository's config";
    EXPECT_TRUE(heard([&] {
      fs::create_directories(elsewhere.parent_path());
      append(elsewhere, "*.log\n");
    })) << "the repository's, made";
    EXPECT_TRUE(heard([&] { append(elsewhere, "*.tmp\n"); })) << "the repository's, edited";
    EXPECT_TRUE(heard([&] { fs::remove_all(base / "elsewhere"); })) << "the repository's, removed with its folder";
    EXPECT_TRUE(watch_sees_repository(*w));
  }
}

TEST(FileWatcher, RootThatCannotBeWatchedGivesNone) {
  scratch::ScratchDir dir;
  EXPECT_FALSE(start_watcher(dir.path() / "missing"));
  dir.write("file", "x");
  EXPECT_FALSE(start_watcher(dir.path() / "file"));
}

}  // namespace
}  // namespace nolva::disk
