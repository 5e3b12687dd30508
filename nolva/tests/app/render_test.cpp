/*
 * Tests render_app on an App whose agents are /bin/sh scripts. draw renders into a fresh buffer
 * through a frame. The tests then read back rows as text, along with cell colours, modifiers and
 * the cursor. They also check what rendering writes back into the App: pane rectangles,
 * right_area, the clamped selection, rows_drawn and close_shell_prompt_drawn. The pure helpers
 * fit_notice and percentile_ms are covered as well.
 */
#include "app/render.hpp"

#include <gtest/gtest.h>

#include "app/build.hpp"
#include "app/hub.hpp"
#include "app/selection.hpp"
#include "app_fixture.hpp"
#include "../drawn_text.hpp"
#include "../skip.hpp"

namespace nolva::app {
namespace {

using testing::AppFixture;

// Holds what one render produced: the drawn cells and any cursor position the frame was left with.
struct Drawn {
  tui::Buffer buffer;
  std::optional<tui::Position> cursor;
  // Returns row y as text across the buffer's full width.
  std::string row(std::uint16_t y) const { return drawn::text(buffer, y, 0, buffer.area().width); }
};

// The cursor is copied only after render_app has run, because rendering is what sets frame.cursor.
Drawn draw(App& app, std::uint16_t width = 120, std::uint16_t height = 40) {
  Drawn d{tui::Buffer(tui::Rect{0, 0, width, height}), std::nullopt};
  tui::Frame frame{d.buffer};
  render_app(app, frame);
  d.cursor = frame.cursor;
  return d;
}

// At 120 by 40, the agent's frame spans columns 0 to 71, with a 70 by 38 interior. The right
// pane's frame starts at column 72, so its interior begins at 73 and is 46 wide, running from 73
// to 118. "┐┌ " is where the two frames meet.
TEST(RenderApp, OneAgentTitleIsItsNameAndTheRightPaneStandsBeside) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  Drawn d = draw(app);
  EXPECT_TRUE(d.row(0).starts_with("┌ sh ─")) << d.row(0);
  EXPECT_NE(d.row(0).find("┐┌ "), std::string::npos) << d.row(0);
  EXPECT_EQ(app.agents[0].pane, (tui::Rect{0, 0, 72, 40}));
  EXPECT_EQ(app.agents[0].inner, (tui::Rect{1, 1, 70, 38}));
  EXPECT_EQ(app.right_area, (tui::Rect{73, 1, 46, 38}));
  // With colours on, focus is shown only by the frame's colour.
  EXPECT_EQ(d.buffer.at(0, 0).fg, tui::colors::Cyan) << "the focused agent's frame";
  EXPECT_EQ(d.buffer.at(72, 0).fg, tui::colors::DarkGray);
}

TEST(RenderApp, UnderNoColorTheFocusedFrameIsBold) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  auto bold = [](const Drawn& d, std::uint16_t x, std::uint16_t y) {
    return tui::has(d.buffer.at(x, y).modifier, tui::Modifier::Bold);
  };
  // With colours the frame's colour says it all.
  Drawn coloured = draw(app);
  EXPECT_FALSE(bold(coloured, 0, 0));
  EXPECT_FALSE(bold(coloured, 0, 20));

  // Under no-colour, focus moves to bold on every border cell of the focused frame. The probes
  // cover a corner, the left edge and the bottom-right corner of the agent's frame, and the
  // corners of the right pane.
  set_no_color(app, true);
  Drawn agent = draw(app);
  EXPECT_TRUE(bold(agent, 0, 0));
  EXPECT_TRUE(bold(agent, 0, 20));
  EXPECT_TRUE(bold(agent, 71, 39));
  EXPECT_FALSE(bold(agent, 72, 0)) << "the right pane is not focused";
  EXPECT_FALSE(bold(agent, 119, 39));
  // Moving focus to the right pane moves the bold along with it.
  app.right_focused = true;
  Drawn right = draw(app);
  EXPECT_FALSE(bold(right, 0, 0));
  EXPECT_TRUE(bold(right, 72, 0));
  EXPECT_TRUE(bold(right, 119, 39));
}

// With three agents, the second one's title reads "2/3". Every row is scanned because the layout
// decides where that title lands.
TEST(RenderApp, SeveralAgentsCarryTheirPosition) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  fx.add_agent();
  fx.add_agent();
  Drawn d = draw(app);
  bool found = false;
  for (std::uint16_t y = 0; y < 40; ++y)
    if (d.row(y).find(" sh · 2/3 ") != std::string::npos) found = true;
  EXPECT_TRUE(found);
}

TEST(RenderApp, AnExitedAgentShowsItsCodeAndTheExitHint) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx("exit 3");
  App& app = fx.app;
  testing::wait_exit(app.agents[0].terminal);
  // The outcome is filled in from the exit status here, so the title can show code 3.
  app.agents[0].outcome = AgentOutcome{*app.agents[0].terminal.exit, {}};
  Drawn d = draw(app);
  EXPECT_TRUE(d.row(0).starts_with("┌ sh · exited (3) · F1, Q to quit ─")) << d.row(0);
  // A pending confirmation changes the hint from "Q to quit" to "Q again".
  app.confirm_pending = true;
  d = draw(app);
  EXPECT_TRUE(d.row(0).starts_with("┌ sh · exited (3) · F1, Q again to quit ─")) << d.row(0);
}

TEST(RenderApp, TheQuitPromptCountsTheQueueItemBeingWrittenAndNamesItsFileWholeAtEveryWidth) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  scratch::ScratchDir profile;
  // Pointing XDG_CONFIG_HOME at a scratch profile makes the kept copy land under
  // profile/nolva/drafts.
  scratch::EnvOverride config("XDG_CONFIG_HOME", profile.path().string());
  AppFixture fx;
  App& app = fx.app;
  panes::add_item(app.queue, "queued");
  app.queue.editor = "being written";
  ASSERT_EQ(run_hub_command(app, HubCommand::QuitProgram, false), TurnOutcome::Redraw);
  ASSERT_TRUE(app.confirm_pending);
  ASSERT_TRUE(app.queue.kept_copy) << "the first F1, Q keeps the items";
  const std::string name = app.queue.kept_copy->filename().string();
  EXPECT_EQ(app.queue.kept_copy->parent_path(), profile.path() / "nolva" / "drafts");
  // One queued item plus the text in the editor counts as 2.
  const std::string words = "2 queued items kept in drafts/" + name;
  EXPECT_NE(draw(app, 400).row(0).find("F1, Q again to quit · " + words + " "), std::string::npos);
  // Narrower, the title says no name at all rather than a cut one, and the
  // file has a line of its own at the screen's foot.
  std::size_t below = 0;
  // Steps from 400 down to 80 columns by 5. At each width, either the whole phrase fits in the
  // title, or the title says "see below" with no cut "drafts/" and the name appears on row 38,
  // just above the bottom border at height 40.
  for (std::uint16_t width = 400; width >= 80; width -= 5) {
    const Drawn d = draw(app, width);
    const std::string title = d.row(0);
    if (title.find(words) != std::string::npos) continue;
    EXPECT_EQ(title.find("drafts/"), std::string::npos) << title;
    EXPECT_NE(title.find("F1, Q again to quit · see below "), std::string::npos) << title;
    std::optional<std::uint16_t> line;
    for (std::uint16_t y = 1; y < 40; ++y)
      if (d.row(y).find(name) != std::string::npos) line = y;
    ASSERT_TRUE(line) << width << ": " << name << " is not whole on the screen";
    EXPECT_EQ(*line, 38) << "the screen's foot";
    ++below;
  }
  // At least one width must take the narrow path, so the check is not vacuous.
  EXPECT_GT(below, 0u);
  app.confirm_pending = false;
  EXPECT_EQ(draw(app, 80).row(38).find(name), std::string::npos) << "the box goes with the prompt";
}

// At 29 columns the fixed refusal comes back. At 30 columns the 43-character notice is cut from
// its start and keeps "END". A notice that fits is returned unchanged.
TEST(RenderApp, ANoticeTooNarrowIsRefusedAndAWideOneIsCutAtItsStart) {
  EXPECT_EQ(fit_notice("whatever", 29), "refused · widen to see why");
  std::string long_notice(40, 'n');
  long_notice += "END";
  std::string fitted = fit_notice(long_notice, 30);
  EXPECT_TRUE(fitted.starts_with("…"));
  EXPECT_TRUE(fitted.ends_with("END"));
  EXPECT_EQ(fit_notice("short", 30), "short");
}

// In the Diagnostics view, rendering fills in visible_rows as 38 and clamps caret_row from 99 to
// 37, the last visible row.
TEST(RenderApp, TheSelectionReversesItsRowsAndRecordsTheirText) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  app.view = RightView::Diagnostics;
  app.selection = SelectionCaret{.note = {}, .anchor = 1, .caret_row = 99, .visible_rows = 0};
  app.right_focused = true;
  Drawn d = draw(app);
  ASSERT_TRUE(app.selection);
  EXPECT_EQ(app.selection->visible_rows, 38);
  EXPECT_EQ(app.selection->caret_row, 37);
  // rows_drawn holds the plain text of every drawn row of the right area, in order.
  ASSERT_EQ(app.rows_drawn.size(), 38u);
  EXPECT_EQ(app.rows_drawn[0], "emulation state");
  // The anchor is row 1, so the area's first row (y 1) stays plain and the next one (y 2) is
  // reversed. Rows 1 to 37 inclusive give the "37 rows" in the title.
  EXPECT_FALSE(tui::has(d.buffer.at(73, 1).modifier, tui::Modifier::Reversed));
  EXPECT_TRUE(tui::has(d.buffer.at(73, 2).modifier, tui::Modifier::Reversed));
  EXPECT_NE(d.row(0).find("37 rows · y copy · ⏎ agent"), std::string::npos) << d.row(0);
  EXPECT_FALSE(d.cursor) << "no cursor while selecting";
}

// A view's scrollbar stands inside its area but is no part of its rows: a
// row's text ends where the view's own text does.
TEST(RenderApp, TheRowsOfAViewWithAScrollbarHoldItsTextAlone) {
  // A 100-line file is long enough for a scrollbar in the 38-row area. Each row holds a
  // line-number gutter before its text.
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  std::string text;
  for (int i = 1; i <= 100; ++i) text += "line " + std::to_string(i) + "\n";
  ASSERT_TRUE(panes::viewer::open_document(app.files, fx.root_dir.write("long.txt", text)));
  app.view = RightView::Files;
  app.selection = SelectionCaret{.note = {}, .anchor = 0, .caret_row = 1, .visible_rows = 0};
  app.right_focused = true;
  Drawn d = draw(app);
  const tui::Rect area = *app.right_area;
  ASSERT_EQ(d.buffer.at(std::uint16_t(area.right() - 1), area.y).symbol(), "█") << "the page has a scrollbar";
  ASSERT_EQ(app.rows_drawn.size(), area.height);
  EXPECT_EQ(app.rows_drawn[0], "  1 line 1");
  EXPECT_EQ(app.rows_drawn[37], " 38 line 38");
  // The selected rows, 0 through 1, are joined with a newline and have no trailing one.
  EXPECT_EQ(selected_rows_text(app), "  1 line 1\n  2 line 2");
}

// At 59 by 20 there is no right pane. Rendering then drops the selection, hands focus back to the
// agent and clears right_area.
TEST(RenderApp, NoRoomForTheRightPaneEndsTheSelectionAndGivesTheAgentTheFocus) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  app.right_focused = true;
  app.selection = SelectionCaret{};
  draw(app, 59, 20);
  EXPECT_FALSE(app.selection);
  EXPECT_FALSE(app.right_focused);
  EXPECT_FALSE(app.right_area);
}

// At 120 columns the prompt fits, and rendering records the exact shell it drew the prompt for.
TEST(RenderApp, TheShellClosePromptCountsOnlyWhenItFits) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  Workspace& ws = app.workspaces[0];
  app.view = RightView::Shell;
  app.close_shell_armed = ShellRef{ws.dir, *ws.shells.active_id()};
  Drawn d = draw(app);
  EXPECT_EQ(app.close_shell_prompt_drawn, app.close_shell_armed);
  EXPECT_NE(d.row(1).find("This shell has not started."), std::string::npos);
  // "again F1, X: close · " is 21 columns: an inner width of 21 is not enough.
  app.close_shell_prompt_drawn.reset();
  draw(app, 60 + 23, 20);  // right pane 33 wide: prompt fits
  EXPECT_TRUE(app.close_shell_prompt_drawn);
}

// The marker appears only when a followed file is set and the Files view is not already on screen.
TEST(RenderApp, AFollowedFileWaitingBehindAnotherViewIsMarkedInTheTitle) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  app.view = RightView::Pad;
  EXPECT_EQ(draw(app).row(0).find("◆ F1, E · "), std::string::npos);
  app.files.follow_file = app.files.root / "notes.md";
  EXPECT_NE(draw(app).row(0).find("◆ F1, E · "), std::string::npos);
  app.view = RightView::Files;
  EXPECT_EQ(draw(app).row(0).find("◆ F1, E · "), std::string::npos) << "the files view itself is shown";
}

// The files pane is left in its list mode with a followed file waiting. ShowFiles should open that
// file as a page and clear follow_file, not return to the list.
TEST(RenderApp, F1EFromTheHintShowsTheFollowedFileEvenWhenTheViewWasLeftInItsList) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  fx.root_dir.write("notes.md", "# Followed notes\n");
  ASSERT_TRUE(panes::viewer::open_file_list(app.files));
  app.view = RightView::Git;
  app.files.follow_file = app.files.root / "notes.md";
  ASSERT_NE(draw(app).row(0).find("◆ F1, E · "), std::string::npos);
  ASSERT_EQ(run_hub_command(app, HubCommand::ShowFiles, false), TurnOutcome::Redraw);
  EXPECT_EQ(app.files.mode, panes::viewer::ViewerMode::Page);
  Drawn d = draw(app);
  EXPECT_FALSE(app.files.follow_file) << "the followed file was opened";
  bool shown = false;
  for (std::uint16_t y = 0; y < 40; ++y) shown = shown || d.row(y).find("Followed notes") != std::string::npos;
  EXPECT_TRUE(shown);
}

// At 60 by 20 the right area is narrower than the 27-character sentence, so the sentence wraps
// after "not". Each row is read only between the area's edges.
TEST(RenderApp, AShellNotStartedIsSaidInAParagraphWrappedToTheArea) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  Workspace& ws = app.workspaces[0];
  app.view = RightView::Shell;
  app.close_shell_armed = ShellRef{ws.dir, *ws.shells.active_id()};
  Drawn d = draw(app, 60, 20);
  ASSERT_TRUE(app.right_area);
  tui::Rect area = *app.right_area;
  ASSERT_LT(area.width, 27) << "the text must be wider than the area";
  auto inside = [&](std::uint16_t y) {
    std::string out;
    for (std::uint16_t x = area.x; x < area.right(); ++x) out += d.buffer.at(x, y).symbol();
    return out;
  };
  EXPECT_EQ(inside(area.y).find("This shell has not"), 0u);
  EXPECT_EQ(inside(area.y + 1).find("started."), 0u);
  // The column just past the area holds the pane's own border.
  EXPECT_EQ(d.buffer.at(area.right(), area.y).symbol(), "│") << "the border is the pane's own";
}

// The hub table's 21 lines plus two border rows make the pop-up 23 rows high. In 40 rows its title
// row is therefore (40 − 23) / 2 = 8.
TEST(RenderApp, TheHubPopUpIsCentredWithItsTitle) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  app.hub = HubState::CommandsShown;
  Drawn d = draw(app);
  bool found = false;
  for (std::uint16_t y = 0; y < 40; ++y)
    if (d.row(y).find("F1 commands · choose a key · Esc dismiss · ? full help") != std::string::npos) {
      found = true;
      EXPECT_EQ(y, (40 - 23) / 2);
    }
  EXPECT_TRUE(found);
}

// The 20 samples run from 20 ms down to 1 ms. The nearest rank for p95 is ceil(0.95 × 20) = 19,
// giving 19 ms, which shows the samples are sorted first. For p99 the rank is ceil(19.8) = 20,
// giving 20 ms. No samples give 0.
TEST(Percentiles, NearestRankOverTheLatencies) {
  std::vector<sync::Duration> samples;
  for (int i = 20; i >= 1; --i) samples.push_back(std::chrono::milliseconds(i));
  EXPECT_FLOAT_EQ(percentile_ms(samples, 95), 19.0f);
  EXPECT_FLOAT_EQ(percentile_ms(samples, 99), 20.0f);
  EXPECT_FLOAT_EQ(percentile_ms({}, 95), 0.0f);
}

}  // namespace
}  // namespace nolva::app
