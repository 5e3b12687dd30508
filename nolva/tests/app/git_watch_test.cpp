// The git view and the file watcher together in a real repository: what git
// does from outside reaches the view through the watcher, with no timer; the
// view's own readings stir nothing in the git folder; and the view's timer is
// rare while the watcher sees every change, every 2 s where it does not.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/file_changes.hpp"
#include "app_fixture.hpp"
#include "../panes/git/repo_fixture.hpp"
#include "../skip.hpp"

namespace nolva::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// An app rooted in a committed repository, its git view reading it with the
// real git (status runs counted) and the real watcher watching it. The clock
// is fake: no timer fires unless the test moves it.
struct WatchedRepo : testing::AppFixture {
  std::shared_ptr<std::atomic<int>> statuses = std::make_shared<std::atomic<int>>(0);

  // `below`: the app starts in that folder of the repository.
  explicit WatchedRepo(disk::WatcherOptions options = {}, const std::string& below = {}) {
    panes::git::testing::isolate_git_configuration();
    git({"init", "-q", "-b", "main"});
    root_dir.write("a.txt", "one\n");
    git({"add", "a.txt"});
    git({"commit", "-q", "-m", "first"});
    top = root;
    if (!below.empty()) {
      root_dir.write(below + "/b.txt", "one\n");
      git({"add", "."});
      git({"commit", "-q", "-m", "below"});
      root = root / below;
      app.root = root;
      app.workspaces[0].dir = root;
    }
    app.git = panes::new_git_pane(root, "sh", {"sh"}, {},
                                  {&clock,
                                   [n = statuses](const std::vector<std::string>& args, const fs::path& dir,
                                                  const panes::git::GitEnv& env) {
                                     if (panes::git::testing::command_of(args) == "status") ++*n;
                                     return panes::git::run_git(args, dir, env);
                                   },
                                   true});
    app.watcher = disk::start_watcher(root, options);
  }

  fs::path top;  // of the work tree

  void git(std::vector<std::string> args) { panes::git::testing::git_in(top.empty() ? root : top, std::move(args)); }
  bool lists(const std::string& path, char y) {
    return shows([&](const panes::git::GitSnapshot& s) {
      return std::ranges::any_of(s.entries, [&](const auto& e) {
        return e.path == path && (y == '?' ? e.kind == panes::git::EntryKind::Untracked : e.y == y);
      });
    });
  }

  // The git view's part of the screen loop's turns (its tick, then the
  // file changes) until `done` holds; false after 20 s.
  bool turns_until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < give_up) {
      app.git->tick();
      take_file_changes(app);
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  bool answered() {
    return turns_until([&] { return !app.git->pending_since; });
  }
  const panes::git::GitSnapshot* snapshot() const {
    return app.git->state.kind == panes::git::GitState::Kind::Ready ? app.git->state.snapshot.get() : nullptr;
  }
  bool shows(const std::function<bool(const panes::git::GitSnapshot&)>& what) {
    return turns_until([&] { return snapshot() && !app.git->pending_since && what(*snapshot()); });
  }
};

TEST(GitViewWatched, WhatGitDoesFromOutsideArrivesThroughTheWatcherAndItsOwnReadingsStirNothing) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  WatchedRepo fx;
  ASSERT_TRUE(fx.app.watcher);
  ASSERT_TRUE(fx.shows([](auto& s) { return s.head == "main" && s.entries.empty(); }));
  EXPECT_TRUE(fx.turns_until([&] { return fx.app.git->watched; }));

  // Readings of the view, with files touched so that a reading that
  // refreshed the index would write it: the git folder hears nothing.
  fs::last_write_time(fx.root / "a.txt", fs::last_write_time(fx.root / "a.txt") + 5s);
  for (int i = 0; i < 3; ++i) {
    panes::refresh_git_next(*fx.app.git);
    while (fx.app.git->pending_since) fx.app.git->tick();
  }
  const auto until = std::chrono::steady_clock::now() + 1s;
  bool git_changed = false;
  while (std::chrono::steady_clock::now() < until) {
    disk::WatchBatch b = disk::drain_watch_events(*fx.app.watcher);
    git_changed |= b.git_changed;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(git_changed) << "the view's own readings changed the git folder";

  // The clock stands still: only the watcher can have the view read again.
  fx.git({"commit", "-q", "--allow-empty", "-m", "from outside"});
  EXPECT_TRUE(fx.shows([](auto& s) { return !s.commits.empty() && s.commits[0].subject == "from outside"; }));
  fx.clock.advance(2s);
  fx.git({"checkout", "-q", "-b", "feature"});
  EXPECT_TRUE(fx.shows([](auto& s) { return s.head == "feature"; }));
  fx.clock.advance(2s);
  fx.root_dir.write("a.txt", "two\n");
  ASSERT_TRUE(fx.shows([](auto& s) { return s.entries.size() == 1 && s.entries[0].y == 'M'; }));
  fx.clock.advance(2s);
  fx.git({"add", "a.txt"});
  EXPECT_TRUE(fx.shows([](auto& s) { return s.entries.size() == 1 && s.entries[0].x == 'M' && s.entries[0].y == '.'; }));
}

TEST(GitViewWatched, IdleItRunsGitRarelyWhileTheWatcherSeesEverythingAndEveryTwoSecondsWhenItFailed) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  {
    WatchedRepo fx;
    ASSERT_TRUE(fx.shows([](auto& s) { return s.head == "main"; }));
    ASSERT_TRUE(fx.turns_until([&] { return fx.app.git->watched; }));
    const int before = *fx.statuses;
    for (int i = 0; i < 29; ++i) {
      fx.clock.advance(1s);
      ASSERT_TRUE(fx.answered());
    }
    EXPECT_EQ(*fx.statuses, before) << "read on the timer within 30 s";
    fx.clock.advance(1s);
    ASSERT_TRUE(fx.answered());
    ASSERT_TRUE(fx.turns_until([&] { return *fx.statuses == before + 1; }));
  }
  {
    // Room for the root's watch alone: the git folder goes unwatched.
    WatchedRepo fx(disk::WatcherOptions{.watch_limit = 1});
    ASSERT_TRUE(fx.app.watcher);
    ASSERT_TRUE(fx.shows([](auto& s) { return s.head == "main"; }));
    EXPECT_FALSE(fx.app.git->watched);
    const int before = *fx.statuses;
    fx.clock.advance(2s);
    EXPECT_TRUE(fx.turns_until([&] { return *fx.statuses == before + 1; }));
    // No watcher at all: the same.
    fx.app.watcher.reset();
    ASSERT_TRUE(fx.answered());
    fx.clock.advance(2s);
    EXPECT_TRUE(fx.turns_until([&] { return *fx.statuses == before + 2; }));
  }
}

// Edits git tracks where the watcher looks away (a file forced past the
// ignore rules, committed output under node_modules) and the repository's
// own ignore rules reach the view as fast as any other change: the clock
// stands still, so no timer can be what reads them.
TEST(GitViewWatched, TrackedFilesTheRulesDropAndTheExcludeFileShowWithoutTheTimer) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  WatchedRepo fx;
  ASSERT_TRUE(fx.shows([](auto& s) { return s.head == "main"; }));
  fx.root_dir.write(".gitignore", "*.log\n");
  fx.root_dir.write("keep.log", "one\n");
  fx.root_dir.write("node_modules/m/i.js", "one\n");
  fx.git({"add", ".gitignore", "node_modules"});
  fx.git({"add", "-f", "keep.log"});
  fx.git({"commit", "-q", "-m", "kept"});
  ASSERT_TRUE(fx.shows([](auto& s) { return !s.commits.empty() && s.commits[0].subject == "kept"; }));
  ASSERT_TRUE(fx.turns_until([&] { return fx.app.git->watched; }));

  fx.clock.advance(2s);
  fx.root_dir.write("keep.log", "two\n");
  EXPECT_TRUE(fx.lists("keep.log", 'M'));
  fx.clock.advance(2s);
  fx.root_dir.write("node_modules/m/i.js", "two\n");
  EXPECT_TRUE(fx.lists("node_modules/m/i.js", 'M'));

  fx.clock.advance(2s);
  fx.root_dir.write("scratch.txt", "x\n");
  ASSERT_TRUE(fx.lists("scratch.txt", '?'));
  fx.clock.advance(2s);
  fx.root_dir.write(".git/info/exclude", "scratch.txt\n");
  EXPECT_TRUE(fx.shows([](auto& s) {
    return std::ranges::none_of(s.entries, [](const auto& e) { return e.path == "scratch.txt"; });
  }));
}

// Started in a folder below the top (a package of a monorepo), the view
// counts on the watcher as from the top: changes anywhere in the work tree
// arrive through it.
TEST(GitViewWatched, StartedBelowTheTopTheWatcherSeesTheWholeWorkTree) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  WatchedRepo fx({}, "pkg");
  ASSERT_TRUE(fx.app.watcher);
  ASSERT_TRUE(fx.shows([](auto& s) { return s.head == "main"; }));
  ASSERT_TRUE(fx.turns_until([&] { return fx.app.git->watched; }));
  fx.clock.advance(2s);
  fx.root_dir.write("a.txt", "two\n");
  EXPECT_TRUE(fx.lists("a.txt", 'M'));
  fx.clock.advance(2s);
  fx.root_dir.write("pkg/b.txt", "two\n");
  EXPECT_TRUE(fx.lists("pkg/b.txt", 'M'));
}

// A stash from outside: git writes the stash, then the index and the files;
// the view shows the end of it with the clock standing still, however the
// steps fell between its readings.
TEST(GitViewWatched, AStashFromOutsideShowsWithoutThePace) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  WatchedRepo fx;
  ASSERT_TRUE(fx.shows([](auto& s) { return s.head == "main"; }));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    fx.clock.advance(2s);
    fx.root_dir.write("a.txt", "changed " + std::to_string(i) + "\n");
    ASSERT_TRUE(fx.lists("a.txt", 'M'));
    fx.clock.advance(2s);
    fx.git({"stash", "-q"});
    EXPECT_TRUE(fx.shows([](auto& s) { return s.entries.empty(); }));
  }
}

}  // namespace
}  // namespace nolva::app
