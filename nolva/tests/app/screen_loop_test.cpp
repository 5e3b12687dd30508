#include "app/screen_loop.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "../skip.hpp"

namespace nolva::app {
namespace {

using testing::AppFixture;

TEST(TurnWork, TheSessionAgentsExitEndsTheRunWithItsFinalScreen) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx("printf 'last words\\r\\n'; exit 3");
  App& app = fx.app;
  testing::wait_exit(app.agents[0].terminal);
  bool ended = false;
  auto changed = turn_work(app, ended);
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(ended);
  ASSERT_TRUE(app.agents[0].outcome);
  EXPECT_EQ(app.agents[0].outcome->status.code, 3u);
  ASSERT_FALSE(app.agents[0].outcome->screen.empty());
  EXPECT_EQ(app.agents[0].outcome->screen.front(), "last words");
}

TEST(TurnWork, AnotherRunningAgentKeepsTheProgramUntilItExits) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx("exit 0");
  App& app = fx.app;
  // Runs until the test gives it a line, however long the first one takes.
  fx.add_agent("IFS= read -r line");
  testing::wait_exit(app.agents[0].terminal);
  bool ended = false;
  ASSERT_TRUE(turn_work(app, ended).has_value());
  EXPECT_FALSE(ended);
  EXPECT_TRUE(app.agents[0].outcome);
  EXPECT_FALSE(app.agents[1].outcome);
  ASSERT_TRUE(app.agents[1].terminal.send_key(pty::KeyEvent::key(pty::KeyCode::Enter)).has_value());
  testing::wait_exit(app.agents[1].terminal);
  ASSERT_TRUE(turn_work(app, ended).has_value());
  EXPECT_TRUE(ended);
}

// After the session agent's end its title says "shell open" while a shell
// runs; the shell's end must redraw it whatever view is up.
TEST(TurnWork, AShellEndingAfterTheSessionAgentAsksForAFrameInAnyView) {
  NOLVA_SKIP_ON_WINDOWS("the shell here is a /bin/sh script");
  scratch::ScratchDir dir;
  scratch::EnvOverride env("NOLVA_SHELL", dir.write("fakesh", "#!/bin/sh\nIFS= read -r line\n", true).string());
  AppFixture fx("exit 0");
  App& app = fx.app;
  app.hold = true;  // as unsaved text held it when the agent ended
  app.view = RightView::Git;
  tui::Buffer buffer(tui::Rect{0, 0, 120, 40});
  tui::Frame frame{buffer, std::nullopt};
  app.workspaces[0].shells.render(frame, tui::Rect{60, 1, 59, 38});
  ASSERT_TRUE(app.workspaces[0].shells.any_running());
  testing::wait_exit(app.agents[0].terminal);
  bool ended = false;
  ASSERT_TRUE(turn_work(app, ended).has_value());
  ASSERT_TRUE(app.agents[0].outcome);
  ASSERT_FALSE(ended);

  ASSERT_EQ(app.workspaces[0].shells.handle_key(pty::KeyEvent::key(pty::KeyCode::Enter)).value(), panes::KeyOutcome::Handled);
  // Turns until the shell's end is seen, ten seconds of wall time at most.
  for (int i = 0; i < 1000 && app.workspaces[0].shells.any_running(); ++i) {
    auto changed = turn_work(app, ended);
    ASSERT_TRUE(changed.has_value());
    if (!app.workspaces[0].shells.any_running()) {
      EXPECT_TRUE(*changed) << "the title still says a shell is open";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(app.workspaces[0].shells.any_running());
  EXPECT_FALSE(ended) << "held by the unsaved text";
}

TEST(TurnWork, NewOutputAsksForAFrame) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  bool ended = false;
  auto changed = turn_work(fx.app, ended);
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(*changed) << "a new session's output flag starts set";
  EXPECT_FALSE(ended);
}

TEST(TurnWork, TheGitViewCountsAsShownOnlyWhileItHoldsAVisibleRightPane) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  struct Case {
    RightView view;
    bool right_hidden;
    std::uint16_t width;
    bool shown;
  };
  const Case cases[] = {
      {RightView::Git, false, 120, true},   {RightView::Files, false, 120, false},
      {RightView::Shell, false, 120, false}, {RightView::Git, true, 120, false},
      {RightView::Git, false, 20, false},    {RightView::Git, false, 120, true},
  };
  for (const Case& c : cases) {
    app.view = c.view;
    app.right_hidden = c.right_hidden;
    app.screen = tui::Rect{0, 0, c.width, 40};
    bool ended = false;
    ASSERT_TRUE(turn_work(app, ended).has_value());
    EXPECT_EQ(app.git->shown, c.shown) << "view " << int(c.view) << ", hidden " << c.right_hidden << ", width "
                                       << c.width;
  }
}

// The status poll follows the directory the agent's session reports: a
// place apart from the agent's own is taken up (and the git view's places
// with it), the same place spelt another way is kept as it was spelt, and the
// agent's own directory or no report at all clears it.
TEST(TurnWork, TheStatusPollMovesAnAgentsPlaceOnlyWhenItsSessionMoves) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  HostedAgent& agent = app.agents[0];
  const std::filesystem::path tree = "/elsewhere/tree";
  struct Step {
    std::optional<std::filesystem::path> reported;
    std::optional<std::filesystem::path> place;
  };
  const Step steps[] = {
      {tree, tree},
      {std::filesystem::path("/elsewhere/./tree"), tree},
      {std::filesystem::path("/elsewhere/other"), std::filesystem::path("/elsewhere/other")},
      {agent.dir, std::nullopt},
      {tree, tree},
      {std::nullopt, std::nullopt},
  };
  for (const Step& step : steps) {
    agent.link.session_dir = step.reported;
    fx.clock.advance(std::chrono::milliseconds(250));
    bool ended = false;
    ASSERT_TRUE(turn_work(app, ended).has_value());
    ASSERT_EQ(agent.elsewhere.has_value(), step.place.has_value());
    if (step.place) { EXPECT_EQ(agent.elsewhere->native(), step.place->native()); }
    bool listed = std::ranges::any_of(app.git->places, [&](const Place& p) { return p.path == agent.elsewhere; });
    EXPECT_EQ(listed, step.place.has_value()) << "the git view's places follow the agent";
  }
}

TEST(InputThread, StampsEveryEventAndTellsTheLoopOfAReadError) {
  sync::FakeClock clock;
  auto [tx, rx] = sync::bounded<AppEvent>(kLoopChannelBound);
  int reads = 0;
  ReadEvent read = [&]() -> std::optional<pty::Event> {
    if (reads++ < 3) return pty::Event{pty::KeyEvent::character('a')};
    return std::nullopt;
  };
  input_reader_thread(std::move(tx), read, clock);
  for (int i = 0; i < 3; ++i) {
    auto e = rx.try_recv();
    ASSERT_TRUE(e);
    EXPECT_EQ(std::get<InputArrived>(*e).at, clock.now());
  }
  // The end of the input is told to the loop, which must not run on blind.
  auto end = rx.try_recv();
  ASSERT_TRUE(end);
  EXPECT_TRUE(std::holds_alternative<InputEnded>(*end));
  sync::RecvError why{};
  EXPECT_FALSE(rx.try_recv(&why));
  EXPECT_EQ(why, sync::RecvError::Disconnected);
}

TEST(Waker, AFullChannelDropsTheEventWithoutWaiting) {
  sync::FakeClock clock;
  auto [tx, rx] = sync::bounded<AppEvent>(1);
  send_output_arrived(tx, clock);
  send_output_arrived(tx, clock);
  EXPECT_TRUE(rx.try_recv());
  EXPECT_FALSE(rx.try_recv());
}

}  // namespace
}  // namespace nolva::app
