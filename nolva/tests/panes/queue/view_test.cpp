// The queue view: keys, mouse, paste, title and what each row and line shows.
#include <gtest/gtest.h>

#include "panes/queue.hpp"
#include "text.hpp"
#include "tui/buffer.hpp"
#include "../../drawn_text.hpp"
#include "../../key_events.hpp"

namespace nolva::panes {
namespace {

using namespace std::chrono_literals;
using Kind = ItemStatus::Kind;
using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyModifiers;

using key_events::ch;
using key_events::key;

// The third field is left false here; a target built with it true is reported as one you are
// typing at.
QueueTarget labelled_target(std::uint64_t id, AgentState state, std::string label = "main", bool can_receive = true) {
  return QueueTarget{std::move(label), id, false, can_receive, state};
}

// Every test starts with one busy target labelled main, with id 1.
struct QueueViewTest : ::testing::Test {
  sync::FakeClock clock;
  // Hosting claude: dispatch is available only when a claude is on PATH, so
  // the pane is told directly which case it shows.
  QueuePane q = new_queue_pane("/work/repo", "claude", clock);
  tui::Buffer buffer;

  QueueViewTest() {
    // Setting a DispatchClaude by hand makes background dispatch available without any claude on
    // PATH.
    q.dispatch = DispatchClaude{"/work/repo", {}};
    set_queue_targets(q, {labelled_target(1, AgentState::Busy)}, 1);
  }
  KeyOutcome press(const KeyEvent& k) { return q.handle_key(k).value(); }
  void type(std::string_view s) {
    // Each byte becomes one character, so this helper suits ASCII text only; the test presses é on
    // its own.
    for (char c : s) press(ch(char32_t(c)));
  }
  void draw(std::uint16_t w, std::uint16_t h) {
    buffer = tui::Buffer(tui::Rect{0, 0, w, h});
    tui::Frame frame{buffer};
    q.render(frame, tui::Rect{0, 0, w, h});
  }
  std::string row(std::uint16_t y) const { return drawn::row(buffer, y); }
  // The hint line is on the bottom row.
  std::string last_row() const { return row(std::uint16_t(buffer.area().height - 1)); }
};

TEST_F(QueueViewTest, TheEditorAppendsAndAddsTrimmedItems) {
  EXPECT_EQ(press(ch('i')), KeyOutcome::Handled);
  EXPECT_TRUE(q.takes_typing());
  EXPECT_EQ(q.esc_hint(), "esc→list");
  EXPECT_EQ(q.title(), "queue · new item · enter adds");
  type("  fix it");
  // Ctrl+x is not an editor key and reports Ignored.
  EXPECT_EQ(press(ch('x', KeyModifiers::Control)), KeyOutcome::Ignored);
  // Ctrl together with Alt is how AltGr arrives, so the @ is typed; the Backspace that follows
  // removes it.
  EXPECT_EQ(press(ch('@', KeyModifiers::Control | KeyModifiers::Alt)), KeyOutcome::Handled) << "AltGr";
  EXPECT_EQ(press(key(KeyCode::Backspace)), KeyOutcome::Handled);
  // Ctrl+Enter starts a new line in the item rather than adding it.
  EXPECT_EQ(press(key(KeyCode::Enter, KeyModifiers::Control)), KeyOutcome::Handled);
  draw(40, 6);
  EXPECT_EQ(last_row(), "›") << "only the new, empty last line shows";
  // The caret is at column 2, after the "›" prompt and a space, on row 5, the bottom row of six.
  EXPECT_EQ(q.caret(), (std::pair<std::uint16_t, std::uint16_t>{2, 5}));
  press(ch(U'é'));
  EXPECT_EQ(press(key(KeyCode::Backspace)), KeyOutcome::Handled);
  // é takes two bytes in UTF-8, and Backspace removes both.
  EXPECT_EQ(*q.editor, "  fix it\n") << "a whole character is removed";
  EXPECT_EQ(press(key(KeyCode::Enter)), KeyOutcome::Handled);
  EXPECT_FALSE(q.editor);
  ASSERT_EQ(q.items.size(), 1u);
  // Enter adds the item trimmed of its leading spaces and trailing newline, aimed at the current
  // target.
  EXPECT_EQ(q.items[0].text, "fix it");
  EXPECT_EQ(q.items[0].target_name, "main");

  press(ch('i'));
  type("   ");
  press(key(KeyCode::Enter));
  EXPECT_EQ(q.items.size(), 1u) << "a blank item is not added";
  press(ch('i'));
  type("gone");
  // Esc closes the editor and discards its text without adding an item.
  EXPECT_EQ(press(key(KeyCode::Esc)), KeyOutcome::Handled);
  EXPECT_FALSE(q.editor);
  EXPECT_EQ(q.items.size(), 1u);
}

TEST_F(QueueViewTest, DestructiveKeysAskForTheVeryNextKeyToRepeatThem) {
  add_item(q, "one");
  add_item(q, "two");
  // After two items are added the second is selected.
  EXPECT_EQ(press(ch('d')), KeyOutcome::Handled);
  draw(60, 5);
  EXPECT_TRUE(last_row().starts_with(" d again to delete · disarmed")) << last_row();
  // Tab moves the selection, wrapping from "two" to "one", and cancels the armed delete.
  EXPECT_EQ(press(key(KeyCode::Tab)), KeyOutcome::Handled);
  EXPECT_EQ(press(ch('d')), KeyOutcome::Handled);
  EXPECT_EQ(q.items.size(), 2u) << "a key in between cancels the first d";
  // Two d presses in a row delete the selected "one".
  EXPECT_EQ(press(ch('d')), KeyOutcome::Handled);
  ASSERT_EQ(q.items.size(), 1u);
  EXPECT_EQ(q.items[0].text, "two");

  EXPECT_EQ(press(ch('r')), KeyOutcome::Ignored) << "only pending items";
  q.items[0].status = ItemStatus::sent();
  add_item(q, "three");
  // r clears finished items, here the one sent.
  EXPECT_EQ(press(ch('r')), KeyOutcome::Handled);
  draw(60, 5);
  EXPECT_TRUE(last_row().starts_with(" r again to clear 1 finished · ")) << last_row();
  EXPECT_EQ(press(ch('r')), KeyOutcome::Handled);
  ASSERT_EQ(q.items.size(), 1u);
  EXPECT_EQ(q.items[0].text, "three");
}

TEST_F(QueueViewTest, EnterOnATypedItemSaysWhyItWasNotSentUntilTheNextKey) {
  add_item(q, "task");
  EXPECT_EQ(press(key(KeyCode::Enter)), KeyOutcome::Handled);
  draw(80, 5);
  // The notice comes first on the hint line, ahead of the hint's usual text.
  EXPECT_TRUE(last_row().starts_with(" not sent · agent busy · disarmed · agent busy")) << last_row();
  EXPECT_EQ(press(key(KeyCode::Esc)), KeyOutcome::Ignored) << "Esc gives the focus back";
  // The Esc that hands the focus back also clears the notice.
  EXPECT_FALSE(q.notice);

  struct Case {
    std::vector<QueueTarget> targets;
    std::string notice;
  } cases[] = {
      {{labelled_target(1, AgentState::WaitingOnYou, "a"), labelled_target(2, AgentState::Idle, "b")}, "not sent · a waiting on you"},
      {{labelled_target(1, AgentState::Unknown)}, "not sent · agent state unknown"},
      {{labelled_target(1, AgentState::Busy, "main", false)}, "not sent · agent cannot receive"},
      {{QueueTarget{"a", 1, true, true, AgentState::Idle}, labelled_target(2, AgentState::Idle)}, "not sent · you are typing at a"},
      {{labelled_target(2, AgentState::Idle, "other")}, "not sent · main has gone"},
  };
  for (const auto& c : cases) {
    q.items[0].status = ItemStatus::pending();
    q.targets = c.targets;
    press(key(KeyCode::Enter));
    EXPECT_EQ(q.notice, c.notice);
  }
}

TEST_F(QueueViewTest, EnterSendsAReadyItemNowEvenDisarmedAndRetriesAFailedOne) {
  set_queue_targets(q, {labelled_target(1, AgentState::Idle)}, 1);
  add_item(q, "first");
  add_item(q, "second");
  EXPECT_EQ(q.selected, 1u);
  // Enter sends the selected item now even while disarmed. The item moves to the front and the
  // selection follows it.
  EXPECT_EQ(press(key(KeyCode::Enter)), KeyOutcome::Handled);
  EXPECT_EQ(q.items[0].text, "second");
  EXPECT_EQ(q.selected, 0u);
  EXPECT_EQ(q.next_send_seconds, 0u);
  // The next typed delivery, with every target ready, is the item Enter moved forward.
  auto d = next_typed_delivery(q, [](std::uint64_t) { return AgentReadiness{true, true}; }, {});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->text, "second");

  q.items[1].status = ItemStatus::failed("pty gone");
  q.selected = 1;
  EXPECT_EQ(press(key(KeyCode::Enter)), KeyOutcome::Handled);
  // Enter on a failed typed item sets it back to pending.
  EXPECT_EQ(q.items[1].status, ItemStatus::pending());
  q.items[1].status = ItemStatus::failed("dispatch failed");
  q.items[1].dispatched = true;
  EXPECT_EQ(press(key(KeyCode::Enter)), KeyOutcome::Ignored) << "a dispatched item is never retried";
  q.selected = 0;
  EXPECT_EQ(press(key(KeyCode::Enter)), KeyOutcome::Ignored) << "Sent";
}

TEST_F(QueueViewTest, APastedBlockBecomesOneItemShownByItsFirstLine) {
  // A paste of only whitespace and line breaks adds nothing.
  EXPECT_EQ(q.paste("  \r\n ").value(), KeyOutcome::Ignored);
  EXPECT_EQ(q.paste("first line\r\nsecond\r\nthird\r\n").value(), KeyOutcome::Handled);
  ASSERT_EQ(q.items.size(), 1u);
  // CR LF becomes LF and the trailing line break is trimmed.
  EXPECT_EQ(q.items[0].text, "first line\nsecond\nthird");
  draw(40, 4);
  // The row shows the first line, and "+2" counts the other two lines.
  EXPECT_EQ(row(0), " → · first line  +2");
  press(ch('i'));
  // In the editor a paste is inserted rather than added as an item, and a lone CR becomes LF.
  EXPECT_EQ(q.paste("a\rb").value(), KeyOutcome::Handled);
  EXPECT_EQ(*q.editor, "a\nb");
  // A pasted tab shows as a space, as on the rows, and the caret follows.
  EXPECT_EQ(q.paste("\tc\td").value(), KeyOutcome::Handled);
  draw(40, 4);
  EXPECT_EQ(last_row(), "› b c d");
  // "› b c d" is seven columns wide, so the caret is at column 7 on the last row.
  EXPECT_EQ(q.caret(), (std::pair<std::uint16_t, std::uint16_t>{7, 3}));
}

TEST_F(QueueViewTest, RowsShowModeStatusAndADetailAtTheRightEdge) {
  set_queue_targets(q, {labelled_target(1, AgentState::Busy, "main"), labelled_target(2, AgentState::Busy, "wt", false)}, 1);
  add_item(q, "typed for main");
  q.host_id = 2;
  add_item(q, "typed for wt");
  add_item(q, "failed one");
  q.items[2].status = ItemStatus::failed("boom");
  add_item(q, "dispatched");
  q.items[3].mode = DeliveryMode::Background;
  // The background item is marked as dispatching, so its row shows it starting.
  start_next_dispatch(q);
  add_item(q, "listed");
  q.items[4].mode = DeliveryMode::Background;
  q.items[4].status = ItemStatus::started("abcd1234");
  ClaudeSession s;
  s.id = "abcd1234";
  s.status = "running";
  // A listed session whose id matches a started item supplies the detail, here its status.
  set_claude_sessions(q, {s});
  q.selected = 9;
  draw(50, 8);
  // Rows are 49 columns (the last is the scrollbar's); the detail ends there.
  auto shown = [](std::string left, std::string detail) {
    return left + std::string(49 - str_width(left) - str_width(detail), ' ') + detail;
  };
  EXPECT_EQ(row(0), shown(" → · typed for main", "main"));
  EXPECT_EQ(row(1), shown(" → · typed for wt", "wt · cannot receive"));
  EXPECT_EQ(row(2), shown(" → ✗ failed one", "boom"));
  EXPECT_EQ(row(3), shown(" ⇉ » dispatched", "starting…"));
  EXPECT_EQ(row(4), shown(" ⇉ » listed", "running"));
  // Once the dispatch is recorded and no session is listed, both background items show "started".
  record_dispatch(q, DispatchStarted{});
  set_claude_sessions(q, {});
  draw(50, 8);
  EXPECT_EQ(row(3), shown(" ⇉ » dispatched", "started"));
  EXPECT_EQ(row(4), shown(" ⇉ » listed", "started"));

  // Narrow: no scrollbar column, and only "cannot receive" as a detail.
  for (int i = 0; i < 10; ++i) add_item(q, "more");
  q.selected = 0;
  q.scroll.top = 0;
  draw(20, 4);
  EXPECT_EQ(row(0), " → · typed for main");
  // The detail takes the room first, so the text is cut down to nothing and the detail to an
  // ellipsis.
  EXPECT_EQ(row(1), " → ·   cannot recei…") << "the text has no room left beside the detail";
  EXPECT_EQ(row(2), " → ✗ failed one");
}

TEST_F(QueueViewTest, LineBreaksAndTabsInOneLineRowsAreSpaces) {
  add_item(q, "a\ttab\tseparated item");
  add_item(q, "failed one");
  // The failure text holds a newline, a CR LF and a control byte.
  q.items[1].status = ItemStatus::failed("did not start the background agent.\nIt printed\r\nnothing\x01");
  q.dispatch = std::unexpected(std::string("nolva is hosting\n`copilot`"));
  draw(100, 5);
  // The newline in the dispatch reason becomes a space.
  EXPECT_EQ(row(0), " dispatch unavailable · nolva is hosting `copilot`");
  EXPECT_EQ(row(1), " → · a tab separated item");
  const std::string failed = row(2);
  EXPECT_TRUE(failed.starts_with(" → ✗ failed one")) << failed;
  // Line breaks become spaces and the control byte becomes U+FFFD.
  EXPECT_TRUE(failed.ends_with("did not start the background agent. It printed nothing\uFFFD")) << failed;
}

TEST_F(QueueViewTest, TitleCountsPendingArmedAndFailed) {
  EXPECT_EQ(q.title(), "queue · empty");
  add_item(q, "a");
  EXPECT_EQ(q.title(), "queue · 1 pending");
  q.items[0].status = ItemStatus::failed("x");
  // a arms the queue, and the title then says so along with the failed count.
  press(ch('a'));
  EXPECT_EQ(q.title(), "queue · clear · armed · 1 failed");
}

TEST_F(QueueViewTest, UnavailableDispatchTakesTheFirstRowAndShiftsClicks) {
  q.dispatch = std::unexpected(std::string("nolva is hosting `copilot`"));
  for (auto t : {"a", "b", "c"}) add_item(q, t);
  q.selected = 2;
  draw(60, 5);
  // The unavailability line takes row 0, so the list starts on row 1.
  EXPECT_EQ(row(0), " dispatch unavailable · nolva is hosting `copilot`");
  EXPECT_EQ(row(1), " → · a");
  using pty::MouseEventKind;
  // A click on row 1 selects the first item, because the rows are shifted by one.
  EXPECT_EQ(q.handle_mouse({.kind = MouseEventKind::Down, .row = 1}).value(), KeyOutcome::Handled);
  EXPECT_EQ(q.selected, 0u);
  EXPECT_EQ(q.handle_mouse({.kind = MouseEventKind::Down, .row = 0}).value(), KeyOutcome::Ignored);
  EXPECT_EQ(q.handle_mouse({.kind = MouseEventKind::Down, .row = 4}).value(), KeyOutcome::Ignored) << "hint row";

  // With a single row only the unavailability line is drawn; once dispatch is available that row
  // holds the hint.
  draw(60, 1);
  EXPECT_TRUE(row(0).starts_with(" dispatch unavailable")) << "one row: only the unavailability line";
  q.dispatch = DispatchClaude{};
  draw(60, 1);
  EXPECT_TRUE(row(0).starts_with(" disarmed")) << row(0);
}

TEST_F(QueueViewTest, ScrollKeysAndTheWheelMoveTheViewNotTheSelection) {
  for (int i = 0; i < 30; ++i) add_item(q, "item " + std::to_string(i));
  q.selected = 0;
  q.scroll.top = 0;
  // An 11-row area leaves ten list rows above the hint line.
  draw(40, 11);  // ten list rows
  EXPECT_EQ(press(ch('j')), KeyOutcome::Handled);
  EXPECT_EQ(q.scroll.top, 1u);
  EXPECT_EQ(q.selected, 0u);
  EXPECT_EQ(press(ch('G')), KeyOutcome::Handled);
  // With 30 items and ten rows the top cannot pass 30 - 10 = 20.
  EXPECT_EQ(q.scroll.top, 20u);
  // Already at the bottom, G has nothing to move and reports Ignored.
  EXPECT_EQ(press(ch('G')), KeyOutcome::Ignored);
  using pty::MouseEventKind;
  EXPECT_EQ(q.handle_mouse({.kind = MouseEventKind::ScrollDown}).value(), KeyOutcome::Ignored);
  EXPECT_EQ(q.handle_mouse({.kind = MouseEventKind::ScrollUp}).value(), KeyOutcome::Handled);
  // One wheel notch up moves the top by three, from 20 to 17.
  EXPECT_EQ(q.scroll.top, 17u);
  draw(40, 11);
  EXPECT_EQ(buffer.at(39, 0).symbol(), "║") << "the scrollbar takes the last column";
  EXPECT_EQ(press(key(KeyCode::BackTab)), KeyOutcome::Handled);
  // BackTab from the first item wraps to the last, index 29.
  EXPECT_EQ(q.selected, 29u);
  EXPECT_EQ(press(key(KeyCode::Tab)), KeyOutcome::Handled);
  EXPECT_EQ(q.selected, 0u);
  // Tab from the last item wraps to the first, and the view scrolls back to show it.
  EXPECT_EQ(q.scroll.top, 0u) << "brought into view";
}

TEST_F(QueueViewTest, TheHintLineTellsWhatTheQueueWillDoNext) {
  draw(90, 3);
  EXPECT_EQ(last_row(), " disarmed · agent busy");
  add_item(q, "t");
  add_item(q, "b");
  q.items[1].mode = DeliveryMode::Background;
  draw(90, 3);
  // A background item adds the warning that it edits files unattended.
  EXPECT_EQ(last_row(), " disarmed · agent busy · a arms · ⇉ edits files unattended");
  set_queue_targets(q, {labelled_target(1, AgentState::Idle, "main"), labelled_target(2, AgentState::Busy, "wt", false)}, 2);
  press(ch('a'));
  clock.advance(1500ms);
  draw(90, 3);
  // After arming and 1.5 s on the clock, the hint names the idle target and counts down to the
  // next send.
  EXPECT_EQ(last_row(), " armed · main idle · sending in 2s · ⇉ edits files unattended");
}

TEST_F(QueueViewTest, AnEmptyQueueExplainsItselfAndNamesTheRoot) {
  draw(60, 20);
  EXPECT_EQ(row(0), "Nothing queued yet.");
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(row(2), "i writes an item, and a pasted block becomes one.");
  bool root_shown = false;
  // The root line may be on any of the first 19 rows, so the test looks for it on each one.
  for (std::uint16_t y = 0; y < 19; ++y) root_shown = root_shown || row(y) == "Work runs in /work/repo";
  EXPECT_TRUE(root_shown);
}

}  // namespace
}  // namespace nolva::panes
