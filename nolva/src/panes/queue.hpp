// The queue: tasks written ahead of time for the hosted agents, each typed
// into its agent once that agent is idle or handed to a background Claude
// session of its own. This file owns the record, the operations that change
// it and the choice of the next typed delivery; the view's keys and drawing
// are panes/queue/view.cpp, running `claude -p --bg` is panes/queue/dispatch.
// The paste, the Enter and the dispatch thread belong to the service turn.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "disk/recovery.hpp"
#include "panes/pane.hpp"
#include "panes/queue/dispatch.hpp"
#include "panes/queue/outcome.hpp"
#include "sessions.hpp"
#include "sync/clock.hpp"
#include "text/scroll.hpp"
#include "tui/rect.hpp"

namespace nolva::panes {

enum class DeliveryMode : std::uint8_t { Typed = 0, Background = 1 };

// Where an item stands, with the data of its status.
struct ItemStatus {
  enum class Kind : std::uint8_t { Pending = 0, Sent = 1, Started = 2, Failed = 3, Undeliverable = 4 };
  Kind kind = Kind::Pending;
  std::optional<std::string> session_id;  // Started
  std::string message;                    // Failed: at most 200 columns

  static ItemStatus pending() { return {}; }
  static ItemStatus sent() { return {Kind::Sent, std::nullopt, {}}; }
  static ItemStatus started(std::optional<std::string> id = std::nullopt) { return {Kind::Started, std::move(id), {}}; }
  static ItemStatus failed(std::string message);  // cut to 200 columns
  static ItemStatus undeliverable() { return {Kind::Undeliverable, std::nullopt, {}}; }
  friend bool operator==(const ItemStatus&, const ItemStatus&) = default;
};

// The countdown state of a Typed item: none, send-now, or an instant.
struct Deadline {
  enum class Kind : std::uint8_t { None, SendNow, At };
  Kind kind = Kind::None;
  sync::Instant at{};

  static Deadline none() { return {}; }
  static Deadline send_now() { return {Kind::SendNow, {}}; }
  static Deadline at_instant(sync::Instant when) { return {Kind::At, when}; }
  bool is_none() const { return kind == Kind::None; }
  friend bool operator==(const Deadline&, const Deadline&) = default;
};

struct QueueItem {
  ItemStatus status;
  std::string text;
  std::string target_name;
  Deadline deadline;
  std::uint64_t target_id = 0;
  DeliveryMode mode = DeliveryMode::Typed;
  bool dispatched = false;
  // Names the item for outcomes that arrive turns later (its Enter, its
  // dispatch), whatever was deleted or moved meanwhile.
  std::uint64_t serial = 0;
};

// One hosted agent as the queue sees it.
struct QueueTarget {
  std::string label;
  std::uint64_t agent_id = 0;
  bool user_typing = false;
  bool can_receive = false;
  AgentState state = AgentState::Unknown;
  friend bool operator==(const QueueTarget&, const QueueTarget&) = default;
};

// The pending second key press of a destructive command.
struct ConfirmClearFinished {
  friend bool operator==(const ConfirmClearFinished&, const ConfirmClearFinished&) = default;
};
struct ConfirmDelete {
  std::string text;  // the item the first d was pressed on
  friend bool operator==(const ConfirmDelete&, const ConfirmDelete&) = default;
};
using Confirmation = std::variant<std::monostate, ConfirmClearFinished, ConfirmDelete>;

inline constexpr sync::Duration kQueueCountdown = std::chrono::seconds(3);

class QueuePane final : public Pane {
 public:
  QueuePane() : QueuePane({}, {}) {}
  // `new_queue_pane`: learns once whether dispatch is possible for `host`.
  QueuePane(std::filesystem::path root, std::string host, const sync::Clock& clock = sync::SteadyClock::instance());

  std::string title() const override;
  void render(tui::Frame& frame, tui::Rect area) override;
  bool tick() override;
  PaneResult<KeyOutcome> handle_key(const pty::KeyEvent& key) override;
  PaneResult<KeyOutcome> handle_mouse(const pty::MouseEvent& mouse) override;
  PaneResult<KeyOutcome> scroll_key(const pty::KeyEvent& key) override;
  bool takes_typing() const override { return editor.has_value(); }
  std::string_view esc_hint() const override { return editor ? "esc→list" : esc_hint_agent; }
  std::optional<std::pair<std::uint16_t, std::uint16_t>> caret() const override;
  PaneResult<KeyOutcome> paste(std::string_view text) override;

  // The pending confirmation and the notice go (the view changed).
  void cancel_confirmation() {
    confirmation = std::monostate{};
    notice.reset();
  }
  // The countdown the view shows; true when it changed.
  bool set_countdown(std::optional<std::uint64_t> seconds) {
    if (seconds == next_send_seconds) return false;
    next_send_seconds = seconds;
    return true;
  }
  bool dispatch_available() const { return dispatch.has_value(); }

  std::vector<QueueItem> items;
  std::vector<QueueTarget> targets;
  std::uint64_t host_id = 0;
  std::vector<ClaudeSession> sessions;
  std::size_t selected = 0;
  ScrollState scroll;
  tui::Rect last_area{};
  bool armed = false;
  bool no_color = false;  // the selected item is reversed, its background unseen
  sync::Duration countdown = kQueueCountdown;
  std::optional<std::uint64_t> next_send_seconds;
  std::optional<std::size_t> last_handed_out;
  std::optional<std::string> editor;
  std::optional<std::string> notice;
  Confirmation confirmation;
  std::expected<DispatchClaude, std::string> dispatch;
  std::filesystem::path root;

  const sync::Clock* clock;
  std::uint64_t next_serial = 1;
  // The item whose dispatch is running; none between dispatches.
  std::optional<std::uint64_t> dispatch_in_flight;
  // Items pasted into an agent whose Enter has not gone yet: (agent, item).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> awaiting_enter;
  // Where an end last kept the prompts left, and the identity of that text.
  std::optional<std::filesystem::path> kept_copy;
  std::optional<disk::BaseIdentity> kept_text;
};

// What the service turn needs to know of a hosted agent before typing.
struct AgentReadiness {
  bool running = false;          // the exit status is still unknown
  bool bracketed_paste = false;  // the live screen asked for bracketed paste
};
using FindAgent = std::function<std::optional<AgentReadiness>(std::uint64_t id)>;

// An item handed out for typing: the agent it goes to and its text.
struct TypedDelivery {
  std::uint64_t agent_id = 0;
  std::string text;
  friend bool operator==(const TypedDelivery&, const TypedDelivery&) = default;
};

QueuePane new_queue_pane(std::filesystem::path root, std::string host,
                         const sync::Clock& clock = sync::SteadyClock::instance());

// Replaces the targets and the current agent's id, then ticks; whether
// anything changed.
bool set_queue_targets(QueuePane& queue, std::vector<QueueTarget> targets, std::uint64_t host_id);
// Installs the latest background listing; whether a Started item's word
// changed.
bool set_claude_sessions(QueuePane& queue, std::vector<ClaudeSession> sessions);
// Marks Typed items of vanished agents undeliverable and runs the first ready
// item's countdown; whether anything changed.
bool tick_queue(QueuePane& queue);
// Seconds until the next typed delivery: none, 0 (send now) or rounded up.
std::optional<std::uint64_t> seconds_to_next_send(const QueuePane& queue);
// The first ready item when it may go now: marked Sent and handed out.
// Only the first ready item is considered; when it cannot go, nothing does.
std::optional<TypedDelivery> next_typed_delivery(QueuePane& queue, const FindAgent& find_agent,
                                                 std::span<const std::uint64_t> owed_enter);
// The item just handed out failed to be pasted.
void record_delivery_failure(QueuePane& queue, std::string message);
// The item just handed out was pasted into `agent_id`; its Enter is owed.
void record_delivery_pasted(QueuePane& queue, std::uint64_t agent_id);
// The Enter owed after a paste into `agent_id` went out (`failure` none) or
// could not be written: then the item is Failed rather than left Sent.
void record_enter(QueuePane& queue, std::uint64_t agent_id, std::optional<std::string> failure);
// The first Pending Background item becomes Started without id and in
// flight; its text, or none when there is nothing to dispatch.
std::optional<std::string> start_next_dispatch(QueuePane& queue);
// Whether a Pending Background item waits, changing nothing.
bool dispatch_waiting(const QueuePane& queue);
// Lands a dispatch outcome on the item in flight; dropped when there is none.
void record_dispatch(QueuePane& queue, DispatchOutcome outcome);

void add_item(QueuePane& queue, std::string text);
KeyOutcome delete_selected(QueuePane& queue, bool confirmed);
KeyOutcome clear_finished(QueuePane& queue, bool confirmed);
KeyOutcome toggle_item_mode(QueuePane& queue);
std::size_t move_to_front_of_mode(QueuePane& queue, std::size_t index);
// "sending in <n>s" (· queue <n>) with the agent it is for.
std::optional<std::pair<std::uint64_t, std::string>> next_delivery_text(const QueuePane& queue);
// The status line's queue word; none while a countdown runs.
std::optional<std::string> queue_summary(const QueuePane& queue);

// The first ready item: Pending, Typed, its target idle and not typed at.
std::optional<std::size_t> first_ready_item(const QueuePane& queue);
const QueueTarget* find_target(const QueuePane& queue, std::uint64_t id);
// Moves the view so the selection shows.
void bring_into_view(QueuePane& queue);

// One row of the item list, `width` columns wide.
tui::Line draw_queue_item(const QueuePane& queue, std::size_t index, std::size_t width, bool selected);

}  // namespace nolva::panes
