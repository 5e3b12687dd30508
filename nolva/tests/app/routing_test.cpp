// Mouse, paste and resize routing.
#include "app/routing.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "../skip.hpp"

namespace nolva::app {
namespace {

using pty::MouseButton;
using pty::MouseEvent;
using pty::MouseEventKind;
using testing::AppFixture;
using namespace std::chrono_literals;

// Builds a left-button event with no modifiers at a screen cell; the Placed layout reads the
// column and row against the agent pane and right area.
MouseEvent mouse(MouseEventKind kind, std::uint16_t column, std::uint16_t row) {
  return MouseEvent{kind, MouseButton::Left, column, row, pty::KeyModifiers::None};
}

// Fixture with a fixed layout: the agent pane covers columns 0 to 71 and rows 0 to 39, the right
// area starts at column 73 and row 1 and is 46 wide and 38 tall, and only drawn rows 2 and 3 hold
// text.
struct Placed : AppFixture {
  explicit Placed(const std::string& script = testing::kIdleScript) : AppFixture(script) {
    app.view = RightView::Queue;  // a pane that ignores the mouse
    app.agents[0].pane = tui::Rect{0, 0, 72, 40};
    app.right_area = tui::Rect{73, 1, 46, 38};
    // One drawn row per right-area row, so a selection begun here gets 38 visible rows.
    app.rows_drawn = std::vector<std::string>(38, "");
    app.rows_drawn[2] = "row two";
    app.rows_drawn[3] = "row three";
  }
  // A routing error is recorded as a test failure, and Routed::Nothing is returned so the test can
  // go on.
  Routed route(MouseEvent e) {
    auto r = route_mouse(app, e);
    EXPECT_TRUE(r.has_value());
    return r ? *r : Routed::Nothing;
  }
};

// Screen row 3 minus the right area's top row 1 gives drawn row 2 ("row two"), and the drag to
// screen row 4 puts the caret on row 3. The release copies rows 2 to 3 joined by a newline and
// clears both capture and drag.
TEST(MouseRouting, ADragOverTheRightPaneSelectsAndCopiesOnRelease) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Placed fx;
  fx.route(mouse(MouseEventKind::Down, 80, 3));
  EXPECT_TRUE(fx.app.right_focused) << "a press moves the focus";
  EXPECT_EQ(fx.app.drag, DragState::Pressed);
  fx.route(mouse(MouseEventKind::Drag, 80, 4));
  ASSERT_TRUE(fx.app.selection);
  EXPECT_EQ(fx.app.selection->anchor, 2);
  EXPECT_EQ(fx.app.selection->caret_row, 3);
  EXPECT_EQ(fx.app.selection->visible_rows, 38);
  fx.route(mouse(MouseEventKind::Up, 80, 4));
  ASSERT_EQ(fx.copied.size(), 1u);
  EXPECT_EQ(fx.copied[0], "row two\nrow three");
  EXPECT_EQ(fx.app.capture.kind, MouseCapture::Kind::None);
  EXPECT_EQ(fx.app.drag, DragState::None);
}

// With no drag in between, no selection is made, so the release has nothing to copy.
TEST(MouseRouting, APressAndReleaseWithoutADragCopiesNothing) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Placed fx;
  fx.route(mouse(MouseEventKind::Down, 80, 3));
  fx.route(mouse(MouseEventKind::Up, 80, 3));
  EXPECT_FALSE(fx.app.selection);
  EXPECT_TRUE(fx.copied.empty());
}

// The press lands inside the agent pane and captures the mouse for the agent. The drag to column
// 90 is over the right pane but still goes to the agent, so no selection starts there.
TEST(MouseRouting, ADragFromTheAgentKeepsGoingToTheAgent) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Placed fx;
  fx.app.right_focused = true;
  fx.route(mouse(MouseEventKind::Down, 10, 10));
  EXPECT_FALSE(fx.app.right_focused);
  EXPECT_EQ(fx.app.capture.kind, MouseCapture::Kind::Agent);
  EXPECT_TRUE(fx.app.capture.inside);
  fx.route(mouse(MouseEventKind::Drag, 90, 10));
  EXPECT_FALSE(fx.app.selection);
  fx.route(mouse(MouseEventKind::Up, 90, 10));
  EXPECT_EQ(fx.app.capture.kind, MouseCapture::Kind::None);
  EXPECT_TRUE(fx.copied.empty());
}

// Each wheel step moves the caret three rows, so caret 0 becomes 3.
TEST(MouseRouting, TheWheelMovesTheSelectionCaret) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Placed fx;
  fx.app.selection = SelectionCaret{.note = {}, .anchor = {}, .caret_row = 0, .visible_rows = 38};
  fx.route(MouseEvent{MouseEventKind::ScrollDown, MouseButton::Left, 80, 5, pty::KeyModifiers::None});
  EXPECT_EQ(fx.app.selection->caret_row, 3);
}

// A plain move leaves the armed shell close alone; a press clears both it and the pending
// confirmation.
TEST(MouseRouting, APressDisarmsConfirmationsButAMoveDoesNot) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  Placed fx;
  fx.app.confirm_pending = true;
  fx.app.close_shell_armed = ShellRef{fx.app.root, 1};
  fx.route(mouse(MouseEventKind::Moved, 10, 10));
  EXPECT_TRUE(fx.app.close_shell_armed);
  fx.route(mouse(MouseEventKind::Down, 10, 10));
  EXPECT_FALSE(fx.app.confirm_pending);
  EXPECT_FALSE(fx.app.close_shell_armed);
}

// An agent that asks for every motion gets the moves over its pane at its
// own coordinates; a move over the right pane goes nowhere. Neither draws.
TEST(MouseRouting, MovesReachTheAgentThatWantsThemAndDrawNothing) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  // Puts the tty in raw mode, prints "on", asks for any-motion tracking (1003) with SGR reports
  // (1006), and then echoes its input through cat -v, so each report shows up on screen as ^[
  // text.
  Placed fx("stty raw -echo; printf 'on\\033[?1003;1006h'; exec cat -v");
  term::Terminal& agent = fx.app.agents[0].terminal;
  // Polls every 10ms, for ten seconds at most, until the agent's terminal has parsed the mode
  // request.
  for (int i = 0; i < 1000 && !agent.wants_any_motion(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(agent.wants_any_motion());
  EXPECT_EQ(fx.route(mouse(MouseEventKind::Moved, 80, 5)), Routed::Nothing);
  EXPECT_EQ(fx.route(mouse(MouseEventKind::Moved, 0, 7)), Routed::Nothing);  // on the border
  EXPECT_EQ(fx.route(mouse(MouseEventKind::Moved, 10, 10)), Routed::Nothing);
  // Only this move and the one before it fall inside the pane, so only they should reach the
  // agent. In the SGR report, 35 is the code for motion with no button held.
  EXPECT_EQ(fx.route(mouse(MouseEventKind::Moved, 11, 12)), Routed::Nothing);
  // The last move shown, every report before it is there too.
  std::string shown;
  // Waits for the last report to be drawn, which also confirms that the earlier report arrived
  // before it.
  for (int i = 0; i < 1000 && !shown.ends_with(";11;12M"); ++i) {
    std::this_thread::sleep_for(10ms);
    shown = agent.rows_text(0, 0);
  }
  // Screen cell (10,10) shows up as 10;10 in the agent's report.
  EXPECT_EQ(shown, "on^[[<35;10;10M^[[<35;11;12M");
}

// A paste sent to the focused agent counts as typing, needs a redraw and cancels a pending
// confirmation.
TEST(PasteRouting, APasteToTheAgentMarksTypingAndDisarms) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  fx.app.confirm_pending = true;
  auto r = route_paste(fx.app, "pasted");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, Routed::Redraw);
  EXPECT_TRUE(fx.app.agents[0].typed);
  EXPECT_FALSE(fx.app.confirm_pending);
}

// The focused Diagnostics view takes no paste, so nothing is typed and no frame is asked for.
TEST(PasteRouting, APasteTheRightPaneIgnoresAsksForNothing) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  fx.app.view = RightView::Diagnostics;
  fx.app.right_focused = true;
  auto r = route_paste(fx.app, "pasted");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, Routed::Nothing);
  EXPECT_FALSE(fx.app.agents[0].typed);
}

// A 59-column screen leaves no room for a right pane. The right area is cleared, the focus goes
// back to the agent, and the agent pane is reset to an empty Rect.
TEST(ResizeRouting, TooNarrowForARightPaneGivesTheAgentTheFocus) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  fx.app.right_focused = true;
  fx.app.right_area = tui::Rect{1, 1, 5, 5};
  fx.app.agents[0].pane = tui::Rect{0, 0, 10, 10};
  EXPECT_EQ(route_resize(fx.app, pty::ResizeEvent{59, 20}), Routed::Redraw);
  EXPECT_EQ(fx.app.screen, (tui::Rect{0, 0, 59, 20}));
  EXPECT_FALSE(fx.app.right_area);
  EXPECT_FALSE(fx.app.right_focused);
  EXPECT_EQ(fx.app.agents[0].pane, tui::Rect{});
}

// A key release is dropped before any binding is looked up, so F1 does not open the hub.
TEST(KeyRouting, ReleasesNeverReachAnything) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  pty::KeyEvent f1 = pty::KeyEvent::function(1);
  f1.kind = pty::KeyEventKind::Release;
  EXPECT_EQ(fx.key(f1), Routed::Nothing);
  EXPECT_EQ(fx.app.hub, HubState::Closed);
}

}  // namespace
}  // namespace nolva::app
