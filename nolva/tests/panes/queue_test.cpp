// The queue's model: targets, countdown, the choice of the next typed
// delivery, outcomes landing on the right item, and the short texts.
#include "panes/queue.hpp"

#include <map>

#include <gtest/gtest.h>

#include "text.hpp"

namespace nolva::panes {
namespace {

using namespace std::chrono_literals;
using Kind = ItemStatus::Kind;

// Builds a queue target for agent `id` with the given state and typing flag; the fourth field is
// always true here.
QueueTarget target(std::uint64_t id, AgentState state, bool typing = false, std::string label = "main") {
  return QueueTarget{std::move(label), id, typing, true, state};
}

// Fixture: a queue pane on a fake clock, a table of agent readiness keyed by id, and the list of
// agents owed an Enter.
struct QueueTest : ::testing::Test {
  // Countdowns read this clock, so `clock.advance` alone moves time; no test sleeps.
  sync::FakeClock clock;
  QueuePane q = new_queue_pane("/repo", "claude", clock);
  // Agents by id: running with bracketed paste unless changed.
  std::map<std::uint64_t, AgentReadiness> agents{{1, {true, true}}, {2, {true, true}}};
  // Agent ids whose Enter is still owed; while an agent is listed here, nothing is delivered to
  // it.
  std::vector<std::uint64_t> owed;

  // Looks an id up in `agents`; an id missing from the map reads as no such hosted agent.
  FindAgent finder() {
    return [this](std::uint64_t id) -> std::optional<AgentReadiness> {
      auto it = agents.find(id);
      if (it == agents.end()) return std::nullopt;
      return it->second;
    };
  }
  // Asks for the next typed delivery against the current agent table and owed list; a non-empty
  // result moves that item on.
  std::optional<TypedDelivery> deliver() { return next_typed_delivery(q, finder(), owed); }
  void add(std::string text, DeliveryMode mode = DeliveryMode::Typed) {
    add_item(q, std::move(text));
    // Relies on `add_item` appending, so the new item is always `back()`.
    q.items.back().mode = mode;
    // Ticks once, as the running pane would after an addition, so the new item's countdown state
    // is settled before a test reads it.
    tick_queue(q);
  }
};

TEST_F(QueueTest, ArmedCountdownRunsThreeSecondsRoundedUpThenHandsTheItemOut) {
  set_queue_targets(q, {target(1, AgentState::Idle)}, 1);
  add("first");
  EXPECT_EQ(seconds_to_next_send(q), std::nullopt) << "disarmed: no countdown";
  q.armed = true;
  EXPECT_TRUE(tick_queue(q));
  struct Step {
    sync::Duration advance;
    std::optional<std::uint64_t> seconds;
    bool delivered;
  } steps[] = {{0ms, 3, false}, {500ms, 3, false}, {500ms, 2, false}, {1999ms, 1, false}, {1ms, 0, true}};
  for (const auto& s : steps) {
    clock.advance(s.advance);
    EXPECT_EQ(seconds_to_next_send(q), s.seconds);
    auto d = deliver();
    EXPECT_EQ(d.has_value(), s.delivered);
    if (d) { EXPECT_EQ(*d, (TypedDelivery{1, "first"})); }
  }
  EXPECT_EQ(q.items[0].status.kind, Kind::Sent);
  EXPECT_EQ(deliver(), std::nullopt) << "a Sent item never goes again";
}

TEST_F(QueueTest, DisarmedItemWaitsUntilSendNowThenGoesAtOnce) {
  set_queue_targets(q, {target(1, AgentState::Idle)}, 1);
  add("task");
  clock.advance(60s);
  EXPECT_EQ(deliver(), std::nullopt);
  // A send-now deadline skips the countdown even though the queue stays disarmed.
  q.items[0].deadline = Deadline::send_now();
  EXPECT_FALSE(tick_queue(q)) << "send-now survives disarming";
  EXPECT_EQ(seconds_to_next_send(q), 0u);
  EXPECT_EQ(deliver(), (TypedDelivery{1, "task"}));
}

TEST_F(QueueTest, NotReadyTargetsClearTheCountdownWhichStartsAfreshFromThreeSeconds) {
  q.armed = true;
  set_queue_targets(q, {target(1, AgentState::Idle)}, 1);
  add("task");
  clock.advance(2s);
  EXPECT_EQ(seconds_to_next_send(q), 1u);
  // The user types at the agent, then it works, then it is idle again.
  for (auto t : {target(1, AgentState::Idle, true), target(1, AgentState::Busy)}) {
    // Typing at the agent and being busy each count as not ready; either change clears the
    // deadline.
    EXPECT_TRUE(set_queue_targets(q, {t}, 1));
    EXPECT_EQ(seconds_to_next_send(q), std::nullopt);
    EXPECT_TRUE(q.items[0].deadline.is_none());
  }
  // Time spent not ready does not count: back at Idle, the countdown restarts at the full 3 s
  // rather than resuming from 1 s.
  clock.advance(10s);
  set_queue_targets(q, {target(1, AgentState::Idle)}, 1);
  EXPECT_EQ(seconds_to_next_send(q), 3u);
}

TEST_F(QueueTest, TheSecondItemCountsItsOwnThreeSecondsAfterTheAgentIsIdleAgain) {
  q.armed = true;
  set_queue_targets(q, {target(1, AgentState::Idle)}, 1);
  add("one");
  add("two");
  clock.advance(3s);
  ASSERT_EQ(deliver(), (TypedDelivery{1, "one"}));
  // Simulates the Enter for "one" not yet written to agent 1; even with "two" due, no paste may
  // share that turn.
  owed = {1};
  clock.advance(3s);
  EXPECT_EQ(deliver(), std::nullopt) << "no paste in the turn of the Enter";
  owed.clear();
  // Busy then Idle again gives "two" a fresh 3 s, so it is not due until 3 s after the agent
  // settles.
  set_queue_targets(q, {target(1, AgentState::Busy)}, 1);
  clock.advance(20s);
  set_queue_targets(q, {target(1, AgentState::Idle)}, 1);
  EXPECT_EQ(seconds_to_next_send(q), 3u);
  EXPECT_EQ(deliver(), std::nullopt);
  clock.advance(3s);
  EXPECT_EQ(deliver(), (TypedDelivery{1, "two"}));
}

TEST_F(QueueTest, OnlyTheFirstReadyItemIsConsidered) {
  q.armed = true;
  set_queue_targets(q, {target(1, AgentState::Busy, false, "a"), target(2, AgentState::Idle, false, "b")}, 1);
  add("for busy one");  // passed over: its target is not ready
  // Items added from here on aim at agent 2, as the final delivery shows.
  q.host_id = 2;
  add("for two");
  add("also two");
  clock.advance(3s);
  // The first ready item's agent is not at its prompt: nothing goes, the
  // countdown stays at 0 and the later item is not tried.
  agents[2].bracketed_paste = false;
  EXPECT_EQ(deliver(), std::nullopt);
  EXPECT_EQ(seconds_to_next_send(q), 0u);
  EXPECT_EQ(q.items[2].status.kind, Kind::Pending);
  agents[2] = {false, true};  // exited
  EXPECT_EQ(deliver(), std::nullopt);
  agents.erase(2);  // not among the hosted agents
  EXPECT_EQ(deliver(), std::nullopt);
  agents[2] = {true, true};
  EXPECT_EQ(deliver(), (TypedDelivery{2, "for two"}));
}

TEST_F(QueueTest, ClosedAgentsMakeTypedItemsUndeliverableButNotBackgroundOnes) {
  set_queue_targets(q, {target(1, AgentState::Busy), target(2, AgentState::Busy)}, 2);
  add("typed");
  add("background", DeliveryMode::Background);
  // An empty list changes no status; only a non-empty list that lacks the typed item's agent marks
  // it.
  set_queue_targets(q, {}, 0);
  EXPECT_EQ(q.items[0].status.kind, Kind::Pending) << "an empty target list marks nothing";
  EXPECT_TRUE(set_queue_targets(q, {target(1, AgentState::Busy)}, 1));
  EXPECT_EQ(q.items[0].status.kind, Kind::Undeliverable);
  EXPECT_EQ(q.items[1].status.kind, Kind::Pending);
}

TEST_F(QueueTest, SetTargetsReportsChangesOnlyWhenSomethingDiffers) {
  std::vector<QueueTarget> ts{target(1, AgentState::Busy)};
  EXPECT_TRUE(set_queue_targets(q, ts, 1));
  EXPECT_FALSE(set_queue_targets(q, ts, 1));
  // The last argument alone differing is reported as a change, as is a state change below.
  EXPECT_TRUE(set_queue_targets(q, ts, 7));
  ts[0].state = AgentState::Idle;
  EXPECT_TRUE(set_queue_targets(q, ts, 7));
}

TEST_F(QueueTest, ShortTextsCountPendingUndeliverableAndFailedItems) {
  set_queue_targets(q, {target(1, AgentState::Busy)}, 1);
  EXPECT_EQ(queue_summary(q), std::nullopt);
  add("a");
  add("b");
  add("c");
  q.items[2].status = ItemStatus::failed("no");
  // Two pending items and one failed give "queue 2 · 1 failed".
  EXPECT_EQ(queue_summary(q), "queue 2 · 1 failed");
  q.items[0].status = ItemStatus::sent();
  q.items[1].status = ItemStatus::undeliverable();
  q.items[2].status = ItemStatus::sent();
  // With nothing pending, the count is dropped and only the undeliverable tally follows "queue".
  EXPECT_EQ(queue_summary(q), "queue · 1 undeliverable");

  q.items.clear();
  q.armed = true;
  set_queue_targets(q, {target(1, AgentState::Idle)}, 1);
  add("one");
  clock.advance(1s);
  // Armed, 1 s into a 3 s countdown, so 2 s remain.
  EXPECT_EQ(next_delivery_text(q), (std::pair<std::uint64_t, std::string>{1, "sending in 2s"}));
  EXPECT_EQ(queue_summary(q), std::nullopt) << "absent while a countdown runs";
  add("two");
  add("three", DeliveryMode::Background);
  // The count covers all three pending items: the one counting down, the second typed item and the
  // background item.
  EXPECT_EQ(next_delivery_text(q)->second, "sending in 2s · queue 3");
}

TEST_F(QueueTest, DeleteAndClearKeepTheSelectionInsideTheList) {
  set_queue_targets(q, {target(1, AgentState::Busy)}, 1);
  add("only");
  // Without confirmation, the first press only opens a ConfirmDelete and keeps the item.
  EXPECT_EQ(delete_selected(q, false), KeyOutcome::Handled);
  EXPECT_TRUE(q.items.size() == 1 && std::holds_alternative<ConfirmDelete>(q.confirmation));
  EXPECT_EQ(delete_selected(q, true), KeyOutcome::Handled);
  EXPECT_TRUE(q.items.empty());
  EXPECT_EQ(q.selected, 0u);
  // Nothing to delete in an empty list, so the key is Ignored.
  EXPECT_EQ(delete_selected(q, true), KeyOutcome::Ignored);

  for (auto t : {"p1", "s", "p2", "f"}) add(t);
  EXPECT_EQ(clear_finished(q, true), KeyOutcome::Ignored) << "nothing has finished";
  q.items[1].status = ItemStatus::sent();
  q.items[3].status = ItemStatus::failed("x");
  q.selected = 3;
  // Sent and failed items go; the selection at 3 is clamped to the new last index, 1.
  EXPECT_EQ(clear_finished(q, true), KeyOutcome::Handled);
  ASSERT_EQ(q.items.size(), 2u);
  EXPECT_EQ(q.items[0].text, "p1");
  EXPECT_EQ(q.items[1].text, "p2");
  EXPECT_EQ(q.selected, 1u);
}

TEST_F(QueueTest, MoveToFrontOfModeMovesPastPendingItemsOfTheSameModeOnly) {
  set_queue_targets(q, {target(1, AgentState::Busy)}, 1);
  add("sent");
  q.items[0].status = ItemStatus::sent();
  add("bg1", DeliveryMode::Background);
  add("t1");
  add("bg2", DeliveryMode::Background);
  // bg2 moves from index 3 to index 1, ahead of bg1. The Sent item keeps its place and t1, being
  // typed, is not passed. The new index is returned.
  EXPECT_EQ(move_to_front_of_mode(q, 3), 1u);
  std::vector<std::string> order;
  for (auto& i : q.items) order.push_back(i.text);
  EXPECT_EQ(order, (std::vector<std::string>{"sent", "bg2", "bg1", "t1"}));
  EXPECT_EQ(move_to_front_of_mode(q, 3), 3u) << "t1 is already the first pending typed item";
  // bg2 is already first among pending background items, so it stays at 1.
  EXPECT_EQ(move_to_front_of_mode(q, 1), 1u);
}

TEST_F(QueueTest, DispatchOutcomesLandOnTheItemInFlightOnly) {
  add("bg1", DeliveryMode::Background);
  add("bg2", DeliveryMode::Background);
  // Hands out the first pending background item's text and marks it Started and dispatched, so it
  // becomes the item in flight.
  EXPECT_EQ(start_next_dispatch(q), "bg1");
  EXPECT_EQ(q.items[0].status, ItemStatus::started());
  EXPECT_TRUE(q.items[0].dispatched);
  // The outcome carries both a full and a short session id.
  record_dispatch(q, DispatchStarted{"0f1e2d3c-aaaa-bbbb-cccc-0123456789ab", "0f1e2d3c"});
  EXPECT_EQ(q.items[0].status.session_id, "0f1e2d3c") << "the short id wins";

  // A success without ids leaves its item Started without id but no longer
  // in flight, so the next outcome lands on the next item.
  EXPECT_EQ(start_next_dispatch(q), "bg2");
  record_dispatch(q, DispatchStarted{});
  add("bg3", DeliveryMode::Background);
  EXPECT_EQ(start_next_dispatch(q), "bg3");
  // A 300-character error lands on bg3, the item in flight, not on bg2, and is cut to a width of
  // 200.
  record_dispatch(q, std::unexpected(std::string(300, 'x')));
  EXPECT_EQ(q.items[1].status, ItemStatus::started());
  EXPECT_EQ(q.items[2].status.kind, Kind::Failed);
  EXPECT_EQ(str_width(q.items[2].status.message), 200u);

  // Cleared while in flight: its outcome is dropped.
  add("bg4", DeliveryMode::Background);
  EXPECT_EQ(start_next_dispatch(q), "bg4");
  EXPECT_EQ(clear_finished(q, true), KeyOutcome::Handled);
  EXPECT_TRUE(q.items.empty());
  // Its item is gone, so this outcome changes nothing and no other item takes it.
  record_dispatch(q, DispatchStarted{std::nullopt, "12345678"});
  EXPECT_TRUE(q.items.empty());
  EXPECT_EQ(start_next_dispatch(q), std::nullopt);
}

TEST_F(QueueTest, APasteOrItsEnterThatCannotBeWrittenLeavesTheItemFailed) {
  set_queue_targets(q, {target(1, AgentState::Idle), target(2, AgentState::Idle, false, "b")}, 1);
  add("pasted");
  q.items[0].deadline = Deadline::send_now();
  ASSERT_TRUE(deliver());
  // The write error lands on the item just handed out.
  record_delivery_failure(q, "Input/output error (os error 5)");
  EXPECT_EQ(q.items[0].status, ItemStatus::failed("Input/output error (os error 5)"));

  // Pasted fine, but the Enter of the next turn could not be written.
  q.items[0].status = ItemStatus::pending();
  q.items[0].deadline = Deadline::send_now();
  ASSERT_TRUE(deliver());
  // Marks the item Sent while its Enter to agent 1 is still owed; a later Enter failure for that
  // agent reopens it as Failed.
  record_delivery_pasted(q, 1);
  q.host_id = 2;
  add("other");
  record_enter(q, 2, "unrelated agent");  // nothing was pasted into agent 2
  EXPECT_EQ(q.items[0].status.kind, Kind::Sent);
  record_enter(q, 1, "the Enter failed");
  EXPECT_EQ(q.items[0].status, ItemStatus::failed("the Enter failed"));
  record_enter(q, 1, "again");  // taken once
  EXPECT_EQ(q.items[0].status.message, "the Enter failed");
}

TEST_F(QueueTest, SessionListingsReportChangesOfAStartedItemsWord) {
  add("bg", DeliveryMode::Background);
  start_next_dispatch(q);
  record_dispatch(q, DispatchStarted{std::nullopt, "abcd1234"});
  // Each listing entry has the started item's short id, so a change in its status or state is the
  // item's word.
  auto session = [](std::optional<std::string> status, std::optional<std::string> state) {
    ClaudeSession s;
    s.id = "abcd1234";
    s.status = std::move(status);
    s.state = std::move(state);
    return s;
  };
  EXPECT_TRUE(set_claude_sessions(q, {session("running", "working")}));
  EXPECT_FALSE(set_claude_sessions(q, {session("running", "working")}));
  EXPECT_TRUE(set_claude_sessions(q, {session("running", std::nullopt)})) << "falls back to its status";
  // Losing the listing is a change once; a second empty listing reports none.
  EXPECT_TRUE(set_claude_sessions(q, {}));
  EXPECT_FALSE(set_claude_sessions(q, {}));
}

}  // namespace
}  // namespace nolva::panes
