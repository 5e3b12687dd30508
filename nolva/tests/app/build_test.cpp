/*
 * Tests the application's construction and right-pane bookkeeping. `create_app` turns a `Look`
 * into the starting view, focus, zoom and theme, records the launch, and seeds one workspace with
 * an unstarted shell. `retain_workspaces` filters the workspace list by a parallel flag array.
 * `set_right_view` reveals a hidden pane, clears the measured geometry, and tracks the view that
 * diagnostics returns to. Each App test builds through `app_with` over a `FakeClock` and an empty
 * scratch root.
 */
#include "app/build.hpp"

#include <gtest/gtest.h>

#include "app/dispatch.hpp"
#include "app_fixture.hpp"
#include "../skip.hpp"

namespace nolva::app {
namespace {

using testing::AppFixture;

// An App rooted in `root`, an empty folder (the files view walks it).
App app_with(const Look& look, sync::FakeClock& clock, const scratch::ScratchDir& root) {
  // The user arguments hold one with a space and one empty string, so the git view test can check
  // how each is quoted.
  HostLaunch launch{.name = "my agent", .host = "claude", .preset_args = {"--preset"}, .user_args = {"a b", ""},
                    .launch = {}};
  return create_app(testing::sh_terminal(testing::kIdleScript), root.path(), launch, {}, look,
                    clock, WatchRoot::No);
}

TEST(CreateApp, TheLookSetsViewFocusAndZoom) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  sync::FakeClock clock;
  scratch::ScratchDir root;
  Look look;
  // The test expects view 6 to open as Ask, while `view_before_diagnostics` keeps its Git default.
  look.view = 6;
  look.focus = Side::Right;
  look.zoom = true;
  look.theme = Theme::Light;
  App app = app_with(look, clock, root);
  EXPECT_EQ(app.view, RightView::Ask);
  EXPECT_EQ(app.view_before_diagnostics, RightView::Git);
  EXPECT_TRUE(app.right_focused);
  // With zoom set, the right pane is expected to start hidden even though focus is on the right
  // side.
  EXPECT_TRUE(app.right_hidden);
  EXPECT_EQ(app.theme, Theme::Light);
  EXPECT_EQ(app.hub, HubState::Closed);
  EXPECT_EQ(app.agents.front().name, "claude") << "the session agent is named by its host";
  EXPECT_EQ(app.launch.name, "my agent");
  EXPECT_EQ(app.launch.preset_args, std::vector<std::string>{"--preset"});
  ASSERT_EQ(app.workspaces.size(), 1u);
  EXPECT_TRUE(app.workspaces.front().shells.active_id()) << "one shell slot, not started";
  EXPECT_FALSE(app.workspaces.front().shells.active_started());
}

TEST(CreateApp, TheGitViewShowsTheLaunchQuotedWithoutPresetArguments) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  sync::FakeClock clock;
  scratch::ScratchDir root;
  App app = app_with(Look{}, clock, root);
  // Only the name and the user arguments appear, each wrapped in double quotes; "--preset" is left
  // out, and the empty argument survives as a bare pair of quotes.
  EXPECT_EQ(app.git->launch_words, (std::vector<std::string>{"\"my agent\"", "\"a b\"", "\"\""}));
}

TEST(CreateApp, EveryTimerIsDueAtOnce) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  sync::FakeClock clock;
  scratch::ScratchDir root;
  App app = app_with(Look{}, clock, root);
  // The frame and status timestamps lie at least one period (8 ms, 250 ms) in the past, so the
  // first loop turn finds both due; the fps window opens now and the latency ring is reserved up
  // front.
  EXPECT_LE(app.last_frame_at + std::chrono::milliseconds(8), clock.now());
  EXPECT_LE(app.last_status_poll + std::chrono::milliseconds(250), clock.now());
  EXPECT_EQ(app.fps_window_start, clock.now());
  EXPECT_GE(app.latencies.capacity(), kLatencyRing);
}

TEST(RetainWorkspaces, KeepsFlaggedOnesInOrder) {
  std::vector<Workspace> list;
  for (const char* d : {"/a", "/b", "/c"}) list.push_back(new_workspace(d, d, false, "sh", Theme::Dark));
  const bool all[] = {true, true, true};
  // An all-true flag array leaves the list as it was.
  retain_workspaces(list, all);
  EXPECT_EQ(list.size(), 3u);
  const bool some[] = {true, false, true};
  // Flags are matched to workspaces by index: the false at index 1 drops "/b", and the survivors
  // keep their order.
  retain_workspaces(list, some);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].label, "/a");
  EXPECT_EQ(list[1].label, "/c");
}

TEST(SetRightView, ShowsAHiddenPaneAndMeasuresAgentsAgain) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  // The pane is hidden and the agent and right-area geometry is made non-empty, so the reset done
  // by `set_right_view` can be observed.
  app.right_hidden = true;
  app.agents.front().pane = tui::Rect{0, 0, 10, 10};
  app.right_area = tui::Rect{1, 1, 1, 1};
  set_right_view(app, RightView::Diagnostics);
  EXPECT_FALSE(app.right_hidden);
  EXPECT_FALSE(app.right_area);
  // The agent's pane is back to an empty Rect, so the next draw must measure it again.
  EXPECT_EQ(app.agents.front().pane, tui::Rect{});
  EXPECT_EQ(app.view_before_diagnostics, RightView::Git);
  set_right_view(app, RightView::Pad);
  // Switching to Pad records it as the view to return to, but the later switch to Ask leaves that
  // record unchanged.
  EXPECT_EQ(app.view_before_diagnostics, RightView::Pad);
  set_right_view(app, RightView::Ask);
  EXPECT_EQ(app.view_before_diagnostics, RightView::Pad);
}

}  // namespace
}  // namespace nolva::app
