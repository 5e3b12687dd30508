// The hub's states and confirmations as the screen loop routes keys to them.
#include <algorithm>

#include <gtest/gtest.h>

#include "app/hub.hpp"
#include "app/render.hpp"
#include "app_fixture.hpp"
#include "../drawn_text.hpp"
#include "../skip.hpp"

namespace nolva::app {
namespace {

using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyModifiers;
using testing::AppFixture;

// F1 opens the command list, `?` turns it into the key reference, F1 again goes back to the list,
// and Esc closes.
TEST(HubKeys, OpensClosesAndShowsTheReference) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  EXPECT_EQ(fx.f(1), Routed::Redraw);
  EXPECT_EQ(app.hub, HubState::CommandsShown);
  fx.chars("?");
  EXPECT_EQ(app.hub, HubState::ReferenceShown);
  fx.f(1);
  EXPECT_EQ(app.hub, HubState::CommandsShown);
  fx.key(KeyEvent::key(KeyCode::Esc));
  EXPECT_EQ(app.hub, HubState::Closed);
  // Shift+F1 is an ordinary key for the agent.
  fx.key(KeyEvent::function(1, KeyModifiers::Shift));
  EXPECT_EQ(app.hub, HubState::Closed);
}

// The pop-up as drawn on the app's screen, one text per row.
std::vector<std::string> popup(const App& app) {
  // Draws the pop-up alone on a buffer the size of app.screen, so the rows reflect the height that
  // the reference scrolls against.
  tui::Buffer buffer(app.screen);
  tui::Frame frame{buffer};
  draw_hub_popup(app, frame);
  return drawn::rows(buffer);
}

// True when any row contains `text` anywhere.
bool shows(const std::vector<std::string>& rows, std::string_view text) {
  return std::ranges::any_of(rows, [&](const std::string& r) { return r.find(text) != std::string::npos; });
}

// Whether the pop-up's first row inside its border is row `i` of the reference.
bool starts_at(const std::vector<std::string>& rows, std::size_t i) {
  // Row 1 is the first row below the pop-up's top border. The text after the left "│" is compared
  // with reference row i: its key must lead and its description must appear.
  const std::string border = "│";
  std::size_t at = rows.at(1).find(border);
  if (at == std::string::npos) return false;
  std::string first = rows[1].substr(at + border.size());
  const HubRow& row = kKeyReference[i];
  return first.starts_with(row.key) && first.find(row.text) != std::string::npos;
}

TEST(HubKeys, AReferenceTallerThanTheScreenScrollsAndOtherKeysKeepTheirMeaning) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  // 24 rows high, too short for the whole reference.
  app.screen = tui::Rect{0, 0, 120, 24};
  fx.f(1);
  fx.chars("?");
  auto rows = popup(app);
  EXPECT_TRUE(shows(rows, "open the command hub"));
  EXPECT_FALSE(shows(rows, "back to the agent"));
  // The █ glyph is the scrollbar's thumb, drawn only when the content overflows.
  EXPECT_TRUE(shows(rows, "█")) << "the scrollbar tells there is more";

  // 22 of the 65 rows fit: End shows the last, Up steps back, Home returns.
  EXPECT_EQ(fx.key(KeyEvent::key(KeyCode::End)), Routed::Redraw);
  EXPECT_EQ(app.hub, HubState::ReferenceShown);
  rows = popup(app);
  EXPECT_TRUE(shows(rows, "Esc or q"));
  EXPECT_TRUE(shows(rows, "back to the agent"));
  EXPECT_FALSE(shows(rows, "open the command hub"));
  // With 22 of 65 rows visible, the last page starts at 65 − 22 = 43.
  EXPECT_TRUE(starts_at(rows, 43)) << rows[1];
  fx.key(KeyEvent::key(KeyCode::Up));
  EXPECT_TRUE(starts_at(popup(app), 42));
  fx.key(KeyEvent::key(KeyCode::Home));
  fx.key(KeyEvent::key(KeyCode::Down));
  // Home goes to row 0 and Down moves one row, so the top is row 1.
  EXPECT_TRUE(starts_at(popup(app), 1));
  EXPECT_EQ(app.hub, HubState::ReferenceShown);

  // PgDn still pages the right pane and closes the hub; a letter still runs
  // its command; Esc still closes.
  fx.key(KeyEvent::key(KeyCode::PageDown));
  EXPECT_EQ(app.hub, HubState::Closed);
  fx.f(1);
  fx.chars("?");
  EXPECT_TRUE(starts_at(popup(app), 0)) << "the reference opens at its top";
  app.view = RightView::Queue;
  fx.chars("g");
  EXPECT_EQ(app.hub, HubState::Closed);
  EXPECT_EQ(app.view, RightView::Git);
  fx.f(1);
  fx.chars("?");
  fx.key(KeyEvent::key(KeyCode::Esc));
  EXPECT_EQ(app.hub, HubState::Closed);

  // A screen tall enough for all of it: nothing scrolls.
  app.screen = tui::Rect{0, 0, 120, 80};
  fx.f(1);
  fx.chars("?");
  fx.key(KeyEvent::key(KeyCode::Down));
  rows = popup(app);
  EXPECT_TRUE(shows(rows, "open the command hub"));
  EXPECT_TRUE(shows(rows, "back to the agent"));
  EXPECT_FALSE(shows(rows, "█"));
  EXPECT_EQ(app.hub, HubState::ReferenceShown);
}

TEST(HubKeys, ShiftedLettersRunAndChordsKeepTheHubOpen) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  app.view = RightView::Queue;
  fx.f(1);
  // Ctrl+G is a chord. It runs nothing and leaves the hub open with the view unchanged.
  fx.key(KeyEvent::character('G', KeyModifiers::Control));
  EXPECT_EQ(app.hub, HubState::CommandsShown);
  EXPECT_EQ(app.view, RightView::Queue);
  // Shift+G runs the same command as `g`: it closes the hub and shows Git.
  fx.key(KeyEvent::character('G', KeyModifiers::Shift));
  EXPECT_EQ(app.hub, HubState::Closed);
  EXPECT_EQ(app.view, RightView::Git);
}

TEST(HubKeys, QuitIsAskedTwiceWhileTheAgentRunsAndAnyKeyDisarms) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  fx.f(1);
  // While the agent runs, the first `q` only arms the quit and asks for a redraw.
  EXPECT_EQ(fx.chars("q"), Routed::Redraw);
  EXPECT_TRUE(app.confirm_pending);
  fx.f(1);
  EXPECT_TRUE(app.confirm_pending) << "F1 keeps the armed quit";
  // Upper-case Q confirms as well: the letter counts, not its case.
  EXPECT_EQ(fx.chars("Q"), Routed::Quit);

  AppFixture again;
  again.f(1);
  again.chars("q");
  // Any key other than F1 disarms, so the next `q` only arms again.
  again.chars("j");
  EXPECT_FALSE(again.app.confirm_pending);
  again.f(1);
  EXPECT_EQ(again.chars("q"), Routed::Redraw);
}

TEST(HubKeys, QuitWithNothingRunningIsImmediate) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  // The agent exits and the only shell is closed, so nothing is running and one `q` quits.
  AppFixture fx("exit 0");
  testing::wait_exit(fx.app.agents.front().terminal);
  fx.app.workspaces.front().shells.close_shell(*fx.app.workspaces.front().shells.active_id());
  fx.f(1);
  EXPECT_EQ(fx.chars("q"), Routed::Quit);
}

TEST(HubKeys, VerbatimSendsTheNextKeyToTheAgent) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  fx.f(12);
  EXPECT_TRUE(app.verbatim_next);
  fx.f(1);
  EXPECT_EQ(app.hub, HubState::Closed);
  EXPECT_FALSE(app.verbatim_next);
  fx.key(KeyEvent::character('\\', KeyModifiers::Control));
  EXPECT_TRUE(app.verbatim_next);
}

TEST(HubKeys, CloseShellNeedsItsPromptDrawnBetweenThePresses) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  Workspace& ws = app.workspaces.front();
  std::uint64_t shell = *ws.shells.active_id();
  fx.f(1);
  fx.chars("x");
  ASSERT_TRUE(app.close_shell_armed);
  EXPECT_EQ(app.view, RightView::Shell);
  // No frame drew the prompt: the second F1, X arms again.
  fx.f(1);
  fx.chars("x");
  EXPECT_TRUE(app.close_shell_armed);
  EXPECT_EQ(ws.shells.active_id(), shell);
  // The renderer drew it: now it closes.
  app.close_shell_prompt_drawn = app.close_shell_armed;
  fx.f(1);
  fx.chars("X");
  // The workspace's only shell is closed, so no shell is active and the arm is cleared.
  EXPECT_FALSE(ws.shells.active_id());
  EXPECT_FALSE(app.close_shell_armed);
}

TEST(HubKeys, AnyOtherKeyDisarmsTheShellClose) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  fx.f(1);
  fx.chars("x");
  ASSERT_TRUE(app.close_shell_armed);
  // Any other key disarms the close.
  fx.chars("a");
  EXPECT_FALSE(app.close_shell_armed);
}

TEST(HubKeys, PreviousShellWithoutShellsChangesNothing) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  Workspace& ws = app.workspaces.front();
  ws.shells.close_shell(*ws.shells.active_id());
  app.view = RightView::Queue;
  fx.f(1);
  // Left in the hub is the previous-shell command. With no shells it changes nothing, not even the
  // view.
  fx.key(KeyEvent::key(KeyCode::Left));
  EXPECT_EQ(app.view, RightView::Queue);
}

TEST(HubKeys, DiagnosticsToggleReturnsToThePreviousView) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  fx.f(1);
  fx.chars("w");
  EXPECT_EQ(app.view, RightView::Queue);
  fx.f(1);
  fx.chars("d");
  EXPECT_EQ(app.view, RightView::Diagnostics);
  // The view shown before Diagnostics is remembered, so a second `d` returns to it.
  EXPECT_EQ(app.view_before_diagnostics, RightView::Queue);
  fx.f(1);
  fx.chars("d");
  EXPECT_EQ(app.view, RightView::Queue);
}

TEST(HubKeys, AskIgnoringEscGoesBackToTheLastViewAndTheAgent) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  fx.f(1);
  fx.chars("e");
  fx.f(1);
  fx.chars("a");
  EXPECT_EQ(app.view, RightView::Ask);
  EXPECT_TRUE(app.right_focused);
  // Ask records the view it came from in the same field Diagnostics uses.
  EXPECT_EQ(app.view_before_diagnostics, RightView::Files);
  // Esc in Ask restores that view and hands focus back to the agent.
  fx.key(KeyEvent::key(KeyCode::Esc));
  EXPECT_EQ(app.view, RightView::Files);
  EXPECT_FALSE(app.right_focused);
}

TEST(HubKeys, ZoomAndLayoutResetGeometry) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  // A nonzero pane, so the reset to an empty rect can be seen.
  app.agents.front().pane = tui::Rect{0, 0, 10, 10};
  app.right_focused = true;
  fx.f(1);
  fx.chars("z");
  EXPECT_TRUE(app.right_hidden);
  EXPECT_FALSE(app.right_focused);
  // Zoom empties the agent's pane rect so the next frame lays it out anew.
  EXPECT_EQ(app.agents.front().pane, tui::Rect{});
  fx.f(1);
  fx.chars("l");
  EXPECT_EQ(app.agent_layout, AgentLayout::OneColumn);
  // F5 shows the right pane again and focuses it.
  fx.f(5);
  EXPECT_FALSE(app.right_hidden);
  EXPECT_TRUE(app.right_focused);
}

TEST(HubKeys, AnotherAgentOpensTheChooserOnlyWhenThereIsARightPane) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  // At 59 columns there is no right pane: `o` only switches to Git, with no chooser and no focus.
  app.screen = tui::Rect{0, 0, 59, 20};
  app.view = RightView::Queue;
  fx.f(1);
  fx.chars("o");
  EXPECT_EQ(app.view, RightView::Git);
  EXPECT_FALSE(app.right_focused);
  EXPECT_FALSE(app.git->chooser_directory);
  app.screen = tui::Rect{0, 0, 120, 40};
  fx.f(1);
  fx.chars("o");
  EXPECT_TRUE(app.right_focused);
  EXPECT_TRUE(app.git->chooser_directory);
  // A paste cancels the chooser's target.
  ASSERT_TRUE(route_paste(app, "x").has_value());
  EXPECT_FALSE(app.git->chooser_directory);
}

TEST(HubKeys, ShellCommandsOpenStepAndWrapAroundTheList) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  panes::Shells& shells = app.workspaces.front().shells;
  std::uint64_t first = *shells.active_id();
  // S shows and focuses the shell the workspace has; it opens none.
  fx.f(1);
  fx.chars("s");
  EXPECT_EQ(app.view, RightView::Shell);
  EXPECT_TRUE(app.right_focused);
  EXPECT_EQ(shells.shells().size(), 1u);
  // With one shell the arrows keep it.
  fx.f(1);
  fx.key(KeyEvent::key(KeyCode::Right));
  EXPECT_EQ(shells.active_id(), first);
  // C opens a fresh one each time, and it becomes the active one.
  fx.f(4);
  fx.f(1);
  fx.chars("C");
  std::uint64_t second = *shells.active_id();
  fx.f(1);
  fx.chars("c");
  std::uint64_t third = *shells.active_id();
  // Three shells, each new one made the active one.
  EXPECT_EQ(shells.shells().size(), 3u);
  EXPECT_NE(second, first);
  EXPECT_NE(third, second);
  EXPECT_TRUE(app.right_focused);
  // Right from the last wraps to the first, Left from the first to the last.
  fx.f(1);
  fx.key(KeyEvent::key(KeyCode::Right));
  EXPECT_EQ(shells.active_id(), first);
  fx.f(1);
  fx.key(KeyEvent::key(KeyCode::Left));
  EXPECT_EQ(shells.active_id(), third);
  fx.f(1);
  fx.key(KeyEvent::key(KeyCode::Left));
  EXPECT_EQ(shells.active_id(), second);
  // S with no shell left opens one.
  for (std::uint64_t id : {first, second, third}) shells.close_shell(id);
  app.view = RightView::Git;
  fx.f(4);
  fx.f(1);
  fx.chars("s");
  EXPECT_EQ(shells.shells().size(), 1u);
  EXPECT_EQ(app.view, RightView::Shell);
  EXPECT_TRUE(app.right_focused);
}

// Which commands move the focus to the right pane and which keep it.
TEST(HubKeys, ViewCommandsFocusOnlyWhereTheyPromiseTo) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  struct Case {
    char key;
    RightView view;
    bool focuses;
  };
  // Only `b`, `p` and `a` move focus to the right pane. The other commands switch the view and
  // leave focus with the agent.
  for (const Case& c : {Case{'g', RightView::Git, false}, Case{'e', RightView::Files, false},
                        Case{'b', RightView::Files, true}, Case{'w', RightView::Queue, false},
                        Case{'p', RightView::Pad, true}, Case{'a', RightView::Ask, true},
                        Case{'d', RightView::Diagnostics, false}}) {
    AppFixture fx;
    App& app = fx.app;
    app.view = RightView::Shell;
    fx.f(1);
    // Sends the one character as a one-byte string.
    EXPECT_EQ(fx.chars(std::string_view(&c.key, 1)), Routed::Redraw) << c.key;
    EXPECT_EQ(app.hub, HubState::Closed) << c.key;
    EXPECT_EQ(app.view, c.view) << c.key;
    EXPECT_EQ(app.right_focused, c.focuses) << c.key;
  }
}

TEST(HubKeys, ThemeSwitchesEveryViewThatDrawsWithIt) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  fx.f(1);
  fx.chars("t");
  EXPECT_EQ(app.theme, Theme::Light);
  // The files view's theme follows the app's, so both are checked.
  EXPECT_EQ(app.files.theme(), Theme::Light);
  fx.f(1);
  fx.chars("T");
  EXPECT_EQ(app.theme, Theme::Dark);
  EXPECT_EQ(app.files.theme(), Theme::Dark);
}

TEST(HubKeys, NextAgentWrapsAndFocusesTheAgent) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  // A second agent is added, so `n` moves from index 0 to index 1, and `N` then leads back to 0.
  fx.add_agent();
  app.right_focused = true;
  fx.f(1);
  fx.chars("n");
  EXPECT_EQ(app.current_agent, 1u);
  EXPECT_FALSE(app.right_focused);
  fx.f(1);
  fx.chars("N");
  EXPECT_EQ(app.current_agent, 0u);
}

// F1 twice keeps an armed quit and an armed shell close; a chord in the open
// hub disarms both and runs nothing.
TEST(HubKeys, F1KeepsArmedConfirmationsAndAChordDropsThem) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  fx.f(1);
  fx.chars("q");
  ASSERT_TRUE(app.confirm_pending);
  fx.f(1);
  fx.f(1);
  EXPECT_TRUE(app.confirm_pending);
  // Ctrl+Q is a chord: it disarms the quit, runs nothing and keeps the hub open.
  fx.key(KeyEvent::character('q', KeyModifiers::Control));
  EXPECT_FALSE(app.confirm_pending);
  EXPECT_EQ(app.hub, HubState::CommandsShown);
  // Shift+Q is plain `q` again: it arms the quit anew rather than confirming the old one.
  EXPECT_EQ(fx.key(KeyEvent::character('Q', KeyModifiers::Shift)), Routed::Redraw) << "asks again";
  EXPECT_TRUE(app.confirm_pending);

  fx.f(1);
  fx.chars("x");
  ASSERT_TRUE(app.close_shell_armed);
  fx.f(1);
  fx.f(1);
  EXPECT_TRUE(app.close_shell_armed);
  // Tab counts as a chord in the open hub, and the same rule applies to the shell close.
  fx.key(KeyEvent::key(KeyCode::Tab));
  EXPECT_FALSE(app.close_shell_armed);
  EXPECT_EQ(app.hub, HubState::CommandsShown);
}

// J, K, PgDn and PgUp in the hub scroll the shown pane without focusing it.
TEST(HubKeys, ScrollKeysReachTheShownPaneWithoutTheFocus) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  app.view = RightView::Diagnostics;
  tui::Buffer buffer(tui::Rect{0, 0, 120, 20});
  tui::Frame frame{buffer};
  // One render at 20 rows fills in the diagnostics scroll length and height that the asserts below
  // read.
  render_app(app, frame);
  const ScrollState& scroll = app.diagnostics.scroll;
  ASSERT_GT(scroll.len, scroll.height) << "the content must be taller than the area";
  fx.f(1);
  EXPECT_EQ(fx.chars("j"), Routed::Redraw);
  // `j` scrolls one row, closes the hub and leaves focus where it was.
  EXPECT_EQ(scroll.top, 1u);
  EXPECT_EQ(app.hub, HubState::Closed);
  EXPECT_FALSE(app.right_focused);
  fx.f(1);
  fx.key(KeyEvent::key(KeyCode::PageDown));
  EXPECT_GT(scroll.top, 1u);
  fx.f(1);
  fx.key(KeyEvent::key(KeyCode::PageUp));
  fx.f(1);
  fx.chars("K");
  // PgUp and then K bring the top back to 0.
  EXPECT_EQ(scroll.top, 0u);
  EXPECT_FALSE(app.right_focused);
}

TEST(AgentPanes, XOnTheExitedSessionAgentRefusesAndXXClosesAnother) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  // The first agent is the session's own pane. Once it has exited, `x` on it is refused with
  // kSessionPaneRefusal.
  AppFixture fx("exit 0");
  App& app = fx.app;
  testing::wait_exit(app.agents.front().terminal);
  fx.chars("x");
  EXPECT_EQ(app.notice, std::string(kSessionPaneRefusal));
  HostedAgent& second = fx.add_agent("exit 0");
  std::uint64_t second_id = second.id;
  fx.add_agent();
  testing::wait_exit(app.agents[1].terminal);
  app.current_agent = 1;
  fx.chars("x");
  // The first `x` on the exited second agent only arms its close, recorded by agent id.
  EXPECT_EQ(app.close_agent_armed, second_id);
  fx.chars("x");
  // The second `x` closes it, leaving the session agent and the third, and clears the earlier
  // refusal notice.
  ASSERT_EQ(app.agents.size(), 2u);
  EXPECT_NE(app.agents[1].id, second_id);
  EXPECT_FALSE(app.notice);
}

TEST(AgentPanes, XAnotherKeyXArmsAgain) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  fx.add_agent("exit 0");
  testing::wait_exit(app.agents[1].terminal);
  app.current_agent = 1;
  fx.chars("x");
  fx.key(KeyEvent::key(KeyCode::Left));
  // Left in between disarms, so this `x` arms again rather than closing.
  fx.chars("x");
  EXPECT_EQ(app.agents.size(), 2u);
  EXPECT_TRUE(app.close_agent_armed);
}

TEST(AgentPanes, CloseAgentPaneKeepsTheCurrentAgentByItsId) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx;
  App& app = fx.app;
  fx.add_agent("exit 0");
  HostedAgent& third = fx.add_agent();
  std::uint64_t third_id = third.id;
  app.current_agent = 2;
  // Success returns nullopt. The current index moves from 2 to 1 so that it still points at the
  // third agent.
  EXPECT_EQ(close_agent_pane(app, app.agents[1].id), std::nullopt);
  EXPECT_EQ(app.agents[app.current_agent].id, third_id);
  // An unknown id gets a message rather than an error, as does the session pane.
  EXPECT_EQ(close_agent_pane(app, 9999), "that pane has already gone.");
  EXPECT_EQ(close_agent_pane(app, app.agents[0].id), std::string(kSessionPaneRefusal));
}

// Keys, pastes and clicks still reach an exited agent's session; none ends the run.
TEST(AgentPanes, TypingIntoAnExitedAgentIsNoError) {
  NOLVA_SKIP_ON_WINDOWS("the app's agents here are /bin/sh scripts");
  AppFixture fx("exit 0");
  App& app = fx.app;
  testing::wait_exit(app.agents.front().terminal);
  for (const auto& k : {KeyEvent::character('a'), KeyEvent::key(KeyCode::Enter), KeyEvent::key(KeyCode::Left)}) {
    auto r = route_key(app, k);
    EXPECT_TRUE(r.has_value()) << r.error().describe();
  }
  auto pasted = route_paste(app, "some text");
  EXPECT_TRUE(pasted.has_value()) << pasted.error().describe();
  // A pane rect is set so that the click at (5, 5) falls inside the exited agent's pane.
  app.agents[0].pane = tui::Rect{0, 0, 72, 40};
  auto clicked = route_mouse(app, pty::MouseEvent{pty::MouseEventKind::Down, pty::MouseButton::Left, 5, 5,
                                                  pty::KeyModifiers::None});
  EXPECT_TRUE(clicked.has_value()) << clicked.error().describe();
}

}  // namespace
}  // namespace nolva::app
