// File-change batches: which checkout a changed path belongs to, and what a
// batch does to the git view and the files view.
#include "app/file_changes.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/service_turn.hpp"
#include "app_fixture.hpp"
#include "paths.hpp"
#include "../skip.hpp"

namespace nolva::app {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
namespace fs = std::filesystem;

TEST(OwnerOf, TheDeepestCheckoutHoldingThePathAndNoneAboveACheckout) {
  const std::vector<fs::path> checkouts{"/r", "/r/.wt/feat", "/w"};
  struct Case {
    fs::path path;
    std::optional<std::size_t> owner;
  };
  for (const Case& c : std::vector<Case>{
           {"/r/a.txt", 0},
           {"/r", 0},
           {"/r/", 0},
           {"/r/.wt", std::nullopt},  // holds a checkout: a change to it is inside none
           {"/", std::nullopt},
           {"/r/.wt/feat", 1},
           {"/r/.wt/feat/x.md", 1},
           // Windows folds ASCII letters; POSIX names keep their case.
           {"/R/.WT/FEAT/x.md", kNativePathStyle == PathStyle::Windows ? std::optional<std::size_t>(1) : std::nullopt},
           {"/r/.wt/other/y", 0},
           {"/w/deep/file", 2},
           {"/elsewhere/file", std::nullopt},
           {"/rr/file", std::nullopt},
       }) {
    EXPECT_EQ(owner_of(c.path, checkouts), c.owner) << c.path;
  }
  // The order of the list does not decide depth: a later, shallower
  // checkout does not replace a deeper one taken first.
  const std::vector<fs::path> reversed{"/r/.wt/feat", "/r"};
  EXPECT_EQ(owner_of("/r/.wt/feat/x", reversed), 0u);
  EXPECT_EQ(owner_of("/r/y", reversed), 1u);
}

// An App whose git view answers at once ("not a repository") and whose
// watcher is a channel the test fills.
struct Changes : AppFixture {
  sync::Sender<disk::WatchBatch> tx;
  Changes() {
    app.git = panes::new_git_pane(root, "sh", {"sh"}, {},
                                  {&clock,
                                   [](const std::vector<std::string>&, const fs::path&, const panes::git::GitEnv&) -> panes::git::GitOutput {
                                     return std::unexpected(panes::git::GitError{
                                         panes::git::GitError::Kind::NotARepository, {}});
                                   },
                                   true});
    answered();
    auto [sender, receiver] = sync::unbounded<disk::WatchBatch>();
    tx = std::move(sender);
    app.watcher.emplace();
    app.watcher->batches = std::move(receiver);
  }
  // Ticks the git view until its reading in flight is answered.
  void answered() {
    for (int i = 0; i < 2000 && app.git->pending_since; ++i) {
      app.git->tick();
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(app.git->pending_since);
  }
  // Lists a worktree below the root, whose changes are its own; its path.
  fs::path list_worktree() {
    const fs::path feat = root / ".wt" / "feat";
    app.worktrees = {Worktree{.path = root}, Worktree{.path = feat}};
    return feat;
  }
  bool send(std::vector<fs::path> paths, std::vector<fs::path> markdown = {}, bool overflow = false) {
    EXPECT_TRUE(tx.send(disk::WatchBatch{std::move(markdown), std::move(paths), overflow}));
    return take_file_changes(app);
  }
};

TEST(FileChanges, AChangeInTheCheckoutRereadsTheGitViewNowOrAfterTheReadingInFlight) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Changes fx;
  App& app = fx.app;
  EXPECT_TRUE(fx.send({fx.root / "src/a.cpp"}));
  EXPECT_TRUE(app.git->pending_since) << "asked now";
  EXPECT_FALSE(app.git->refresh_wanted);
  EXPECT_TRUE(fx.send({fx.root / "src/b.cpp"}));
  EXPECT_TRUE(app.git->change_pending) << "asked again once the answer arrives";
  fx.answered();

  // A second later, outside the checkout: nothing; an overflow alone: a
  // reading.
  fx.clock.advance(1s);
  EXPECT_FALSE(fx.send({"/nowhere/else.txt"}));
  EXPECT_FALSE(app.git->pending_since);
  EXPECT_TRUE(fx.send({}, {}, true));
  EXPECT_TRUE(app.git->pending_since);
  EXPECT_FALSE(take_file_changes(app)) << "nothing arrived since";
}

TEST(FileChanges, ChangedMarkdownInTheCheckoutIsFollowedUnlessTheEditedFileTookIt) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Changes fx;
  App& app = fx.app;
  const fs::path notes = fx.root / "notes.md";
  const fs::path edited = fx.root / "Edited.md";
  EXPECT_TRUE(fx.send({notes}, {notes}));
  EXPECT_EQ(app.files.follow_file, notes);
  EXPECT_EQ(app.files.markdown_files, std::vector<fs::path>{notes});

  // The edited file's change goes to the files view, which answers for it;
  // the markdown step does not follow it again, but a path differing only
  // in letter case is another path to it and is followed.
  panes::viewer::EditSession session(panes::viewer::editor_for(
      panes::viewer::edit_buffer_config(editor::TabMode{}, disk::LineEnding::Lf, false), ""));
  session.path = edited;
  session.disk_path = edited;
  app.files.edit = std::move(session);
  app.files.follow_file.reset();
  fx.send({edited}, {edited});
  EXPECT_FALSE(app.files.follow_file);
  const fs::path other_case = fx.root / "edited.md";
  fx.send({edited}, {other_case});
  EXPECT_EQ(app.files.follow_file, other_case);

  // Outside the current checkout nothing is followed.
  app.files.follow_file.reset();
  fx.send({"/elsewhere/x.md"}, {"/elsewhere/x.md"});
  EXPECT_FALSE(app.files.follow_file);
}

TEST(FileChanges, AChangeInsideAListedWorktreeBelongsToThatWorktreeNotTheRoot) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Changes fx;
  App& app = fx.app;
  const fs::path feat = fx.list_worktree();
  EXPECT_FALSE(fx.send({feat / "src/a.cpp"}, {feat / "notes.md"}));
  EXPECT_FALSE(app.git->pending_since) << "the root's git view does not reread";
  EXPECT_FALSE(app.files.follow_file);
  // The root's own files still are its own.
  EXPECT_TRUE(fx.send({fx.root / "src/a.cpp"}));
  EXPECT_TRUE(app.git->pending_since);
}

// Files made or removed in the checkout have the files view walk again;
// writes to files that are there, and files made in another checkout, do not.
TEST(FileChanges, FilesMadeOrRemovedInTheCheckoutHaveTheFilesViewWalkAgain) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Changes fx;
  App& app = fx.app;
  const fs::path feat = fx.list_worktree();
  auto walks = [&](std::vector<fs::path> paths, bool tree_changed, bool overflow = false) {
    app.files.walk_wanted = false;
    EXPECT_TRUE(fx.tx.send(disk::WatchBatch{{}, std::move(paths), overflow, tree_changed}));
    take_file_changes(app);
    return app.files.walk_wanted;
  };
  EXPECT_FALSE(walks({fx.root / "a.txt"}, false));
  EXPECT_TRUE(walks({fx.root / "a.txt", fx.root / "new.txt"}, true));
  EXPECT_FALSE(walks({feat / "new.txt"}, true));
  EXPECT_TRUE(walks({}, false, true)) << "an overflow may have missed anything";
}

// A change in the work tree that git alone sees (an untracked dist/, an
// edit of a tracked file the rules drop) reads the git view again and
// leaves which tracked files the rules drop as listed; a change in git's own
// records (the index, its exclude file) has them listed again.
TEST(FileChanges, WhatGitAloneSeesInTheWorkTreeRereadsWithoutListingTheDroppedFilesAgain) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Changes fx;
  App& app = fx.app;
  ASSERT_FALSE(app.git->list_dropped);
  disk::WatchBatch work_tree;
  work_tree.git_changed = true;
  EXPECT_TRUE(fx.tx.send(std::move(work_tree)));
  EXPECT_TRUE(take_file_changes(app));
  EXPECT_TRUE(app.git->pending_since);
  EXPECT_FALSE(app.git->list_dropped);
  fx.answered();
  fx.clock.advance(2s);
  disk::WatchBatch records;
  records.git_changed = records.git_records_changed = true;
  EXPECT_TRUE(fx.tx.send(std::move(records)));
  EXPECT_TRUE(take_file_changes(app));
  EXPECT_TRUE(app.git->list_dropped);
}

TEST(FileChanges, WithoutAWatcherTheStepDoesNothing) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  EXPECT_FALSE(take_file_changes(fx.app));
}

}  // namespace
}  // namespace nolva::app
