// The service turn: an idle turn, the ask-about requests of the git and files
// views, the git view's open request, and the worktree list's mark.
#include "app/service_turn.hpp"

#include <gtest/gtest.h>

#include "app/dispatch.hpp"
#include "app_fixture.hpp"
#include "../skip.hpp"

namespace nolva::app {
namespace {

using testing::AppFixture;
namespace fs = std::filesystem;

TEST(ServiceTurn, ATurnWithNothingPendingReturnsFalseAndChangesNothing) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  // The sender tx stays in scope, so the watcher's batch channel is open but empty for the whole
  // test.
  app.watcher.emplace();  // a watcher that reports nothing
  auto [tx, rx] = sync::unbounded<disk::WatchBatch>();
  app.watcher->batches = std::move(rx);
  RightView view = app.view;
  bool focused = app.right_focused;
  auto pending_git = app.git->pending_since;
  // The clock moves 11 seconds between turns. Every turn must still report no change, and the
  // state checked below must stay the same.
  for (int turn = 0; turn < 3; ++turn) {
    EXPECT_FALSE(service_turn(app));
    fx.clock.advance(std::chrono::seconds(11));
  }
  EXPECT_EQ(app.view, view);
  EXPECT_EQ(app.right_focused, focused);
  EXPECT_FALSE(app.notice);
  EXPECT_FALSE(app.pending_handoff);
  EXPECT_FALSE(app.agents_wanted);
  EXPECT_EQ(app.git->pending_since, pending_git);
  EXPECT_FALSE(app.git->refresh_wanted);
  EXPECT_FALSE(app.files.follow_file);
  EXPECT_TRUE(app.workspaces.front().ask.notices().empty());
  EXPECT_FALSE(app.workspaces.front().ask.context);
}

TEST(ServiceTurn, AskAboutAFileTakesBothRequestsAndOnlyTheGitViewsReachesTheAskView) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  struct Case {
    const char* name;
    std::optional<panes::GitAskRequest> git;
    std::optional<panes::AskAbout> files;
    std::optional<panes::AskContext> context;
  };
  const fs::path from_git = "/repo/src/main.cpp";
  const fs::path from_files = "/repo/docs/notes.md";
  // When both views ask, the git view's request wins. An empty git request clears the context even
  // though the files view asked too. Both requests are always taken, and the context is named by
  // the path's last component, or by the whole path when there is none, as with "/".
  for (const Case& c : std::vector<Case>{
           {"both", panes::GitAskRequest{from_git}, panes::AskAbout{from_files},
            panes::AskContext{"main.cpp", from_git}},
           {"git alone", panes::GitAskRequest{from_git}, std::nullopt, panes::AskContext{"main.cpp", from_git}},
           {"files alone", std::nullopt, panes::AskAbout{from_files}, panes::AskContext{"notes.md", from_files}},
           {"no file", panes::GitAskRequest{}, panes::AskAbout{from_files}, std::nullopt},
           {"a root has no last component", std::nullopt, panes::AskAbout{fs::path("/")},
            panes::AskContext{"/", "/"}},
       }) {
    SCOPED_TRACE(c.name);
    AppFixture fx;
    App& app = fx.app;
    // An old context is set first, so each case shows it being replaced or cleared.
    app.workspaces.front().ask.set_context(panes::AskContext{"old", "/old"});
    app.git->ask_request = c.git;
    app.files.ask_request = c.files;
    EXPECT_TRUE(service_turn(app));
    EXPECT_FALSE(app.git->ask_request);
    EXPECT_FALSE(app.files.ask_request) << "the files view's request is taken too";
    EXPECT_EQ(app.workspaces.front().ask.context, c.context);
    EXPECT_EQ(app.view, RightView::Ask);
    EXPECT_TRUE(app.right_focused);
    // The requests were taken on the first turn, so the next turn finds nothing to do.
    EXPECT_FALSE(service_turn(app)) << "a request is taken once";
  }
}

TEST(ServiceTurn, AskAboutShowsAHiddenRightPaneButLeavesTheFocusOnANarrowTerminal) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture hidden;
  // A hidden right pane is shown for the ask view, which takes the focus and clears
  // selection_took_focus.
  hidden.app.right_hidden = true;
  hidden.app.selection_took_focus = true;
  hidden.app.git->ask_request = panes::GitAskRequest{};
  EXPECT_TRUE(service_turn(hidden.app));
  EXPECT_FALSE(hidden.app.right_hidden);
  EXPECT_EQ(hidden.app.view, RightView::Ask);
  EXPECT_TRUE(hidden.app.right_focused);
  EXPECT_FALSE(hidden.app.selection_took_focus);

  AppFixture narrow;
  // At 59 columns there is no right pane, so the view changes to Ask while the focus stays with
  // the agent.
  narrow.app.screen = tui::Rect{0, 0, 59, 40};
  narrow.app.files.ask_request = panes::AskAbout{};
  EXPECT_TRUE(service_turn(narrow.app));
  EXPECT_EQ(narrow.app.view, RightView::Ask);
  EXPECT_FALSE(narrow.app.right_focused) << "no right pane to type in";
}

TEST(ServiceTurn, AFileOpenedFromTheGitViewShowsTheFilesViewAndLeavesTheFocus) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  // The open request is a bare file name; the files view ends up showing a path that ends in it,
  // and the focus does not move.
  app.git->open_request = "notes.md";
  EXPECT_TRUE(service_turn(app));
  EXPECT_FALSE(app.git->open_request);
  EXPECT_EQ(app.view, RightView::Files);
  EXPECT_FALSE(app.right_focused);
  auto shown = panes::viewer::shown_path(app.files);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->filename(), "notes.md");
  EXPECT_FALSE(service_turn(app));
}

TEST(ServiceTurn, TheWorktreeListOnceShownKeepsTheSessionListingWanted) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  // Before the worktree list is wanted, a turn leaves agents_wanted unset.
  EXPECT_FALSE(service_turn(app));
  EXPECT_FALSE(app.agents_wanted);
  // Once places_wanted is set, the next turn sets agents_wanted and still returns false.
  app.git->places_wanted = true;
  EXPECT_FALSE(service_turn(app)) << "the mark alone is no change to draw";
  EXPECT_TRUE(app.agents_wanted);
}

}  // namespace
}  // namespace nolva::app
