// The queue's record and the operations that change it.
#include "panes/queue.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "text.hpp"

namespace nolva::panes {

namespace {

// Failed messages are cut to this many columns by `fit_to_width` in `ItemStatus::failed`, which
// matches the 200-column limit the status record promises.
constexpr std::size_t kMessageColumns = 200;

using Kind = ItemStatus::Kind;

// Countdowns and typed delivery only ever look at items that pass this test; Background items and
// any item past Pending are skipped.
bool is_pending_typed(const QueueItem& item) {
  return item.status.kind == Kind::Pending && item.mode == DeliveryMode::Typed;
}

// A target whose state is anything but Idle, or whose user is typing into it, holds back every
// item aimed at it.
bool target_ready(const QueueTarget& t) { return t.state == AgentState::Idle && !t.user_typing; }

std::size_t count_status(const QueuePane& queue, Kind kind) {
  return std::size_t(std::ranges::count_if(queue.items, [&](const QueueItem& i) { return i.status.kind == kind; }));
}

// Serials outlive moves and deletions, so this scans by serial rather than by index; nullptr means
// the item was deleted since its serial was recorded.
QueueItem* item_by_serial(QueuePane& queue, std::uint64_t serial) {
  for (auto& item : queue.items)
    if (item.serial == serial) return &item;
  return nullptr;
}

// The word a listed session shows for an item started with `id`.
std::optional<std::string> session_word(const std::vector<ClaudeSession>& sessions, const std::string& id) {
  for (const auto& s : sessions)
    if (s.id && *s.id == id) {
      if (s.state) return s.state;
      return s.status;
    }
  return std::nullopt;
}

// Clamps the selection to the new last item, with 0 for an empty list. For example, with 5 items
// and the last (4) selected, one deletion leaves 4 items and selection min(4, 3) = 3.
void select_after_removal(QueuePane& queue) {
  queue.selected = queue.items.empty() ? 0 : std::min(queue.selected, queue.items.size() - 1);
  bring_into_view(queue);
}

}  // namespace

ItemStatus ItemStatus::failed(std::string message) {
  return {Kind::Failed, std::nullopt, fit_to_width(message, kMessageColumns)};
}

// `dispatch` is declared before `root`, so it is initialised first and reads `root_dir` before
// that path is moved into `root`.
QueuePane::QueuePane(std::filesystem::path root_dir, std::string host, const sync::Clock& clock_)
    : dispatch(find_dispatch_claude(root_dir, host)), root(std::move(root_dir)), clock(&clock_) {}

QueuePane new_queue_pane(std::filesystem::path root, std::string host, const sync::Clock& clock) {
  return QueuePane(std::move(root), std::move(host), clock);
}

const QueueTarget* find_target(const QueuePane& queue, std::uint64_t id) {
  for (const auto& t : queue.targets)
    if (t.agent_id == id) return &t;
  return nullptr;
}

// Items are checked in list order. An item whose target is missing or busy is skipped, so a later
// item for another idle agent can be the first ready one.
std::optional<std::size_t> first_ready_item(const QueuePane& queue) {
  for (std::size_t i = 0; i < queue.items.size(); ++i) {
    const QueueItem& item = queue.items[i];
    if (!is_pending_typed(item)) continue;
    const QueueTarget* t = find_target(queue, item.target_id);
    if (t && target_ready(*t)) return i;
  }
  return std::nullopt;
}

// Scrolls only as far as needed. With height 5, top 0 and selection 7, top becomes 7 + 1 - 5 = 3,
// showing rows 3..7. A zero height puts the selection at the top. The `max_top` clamp applies only
// when top moved.
void bring_into_view(QueuePane& queue) {
  ScrollState& s = queue.scroll;
  std::size_t sel = queue.selected;
  std::size_t old = s.top;
  if (sel < s.top)
    s.top = sel;
  else if (sel >= s.top + std::max<std::size_t>(s.height, 1))
    s.top = s.height == 0 ? sel : sel + 1 - s.height;
  if (s.top != old) s.top = std::min(s.top, s.max_top());
}

// The tick always runs, even when nothing differs, because new targets can change which item is
// ready and which are undeliverable.
bool set_queue_targets(QueuePane& queue, std::vector<QueueTarget> targets, std::uint64_t host_id) {
  bool changed = targets != queue.targets || host_id != queue.host_id;
  queue.targets = std::move(targets);
  queue.host_id = host_id;
  bool ticked = tick_queue(queue);
  return changed || ticked;
}

// Only Started items that carry a session id are compared, and the scan stops at the first
// difference. The new listing is installed whether or not anything changed.
bool set_claude_sessions(QueuePane& queue, std::vector<ClaudeSession> sessions) {
  bool changed = false;
  for (const auto& item : queue.items) {
    if (item.status.kind != Kind::Started || !item.status.session_id) continue;
    if (session_word(queue.sessions, *item.status.session_id) != session_word(sessions, *item.status.session_id)) {
      changed = true;
      break;
    }
  }
  queue.sessions = std::move(sessions);
  return changed;
}

bool tick_queue(QueuePane& queue) {
  bool changed = false;
  // An empty target list never marks any item undeliverable, so a queue whose targets are not yet
  // known keeps its Pending items.
  if (!queue.targets.empty()) {
    for (auto& item : queue.items)
      if (is_pending_typed(item) && !find_target(queue, item.target_id)) {
        item.status = ItemStatus::undeliverable();
        changed = true;
      }
  }
  auto clear = [&](QueueItem& item) {
    if (!item.deadline.is_none()) {
      item.deadline = Deadline::none();
      changed = true;
    }
  };
  std::optional<std::size_t> first = first_ready_item(queue);
  // Only the first ready item may hold a deadline. `i != first` is true for every index when
  // `first` is none, so then all deadlines are cleared.
  for (std::size_t i = 0; i < queue.items.size(); ++i)
    if (i != first) clear(queue.items[i]);
  if (first) {
    QueueItem& f = queue.items[*first];
    // Disarming drops a running countdown but keeps a SendNow deadline. Arming starts the
    // countdown only when none exists, so repeated ticks never restart it.
    if (!queue.armed && f.deadline.kind != Deadline::Kind::SendNow) clear(f);
    if (queue.armed && f.deadline.is_none()) {
      f.deadline = Deadline::at_instant(queue.clock->now() + queue.countdown);
      changed = true;
    }
  }
  // The cached countdown the view shows is recomputed only when something changed here.
  if (changed) queue.next_send_seconds = seconds_to_next_send(queue);
  return changed;
}

// Rounds up. With 2.3 s left, the whole seconds are 2 and the remainder pushes it to 3. A deadline
// at or before now gives 0.
std::optional<std::uint64_t> seconds_to_next_send(const QueuePane& queue) {
  std::optional<std::size_t> first = first_ready_item(queue);
  if (!first) return std::nullopt;
  const Deadline& d = queue.items[*first].deadline;
  switch (d.kind) {
    case Deadline::Kind::None: return std::nullopt;
    case Deadline::Kind::SendNow: return 0;
    case Deadline::Kind::At: break;
  }
  sync::Instant now = queue.clock->now();
  if (d.at <= now) return 0;
  auto left = d.at - now;
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(left);
  return std::uint64_t(whole.count()) + (left > whole ? 1 : 0);
}

std::optional<TypedDelivery> next_typed_delivery(QueuePane& queue, const FindAgent& find_agent,
                                                 std::span<const std::uint64_t> owed_enter) {
  // Forgetting the previous hand-out first means a later failure or paste report cannot land on an
  // item from an earlier turn.
  queue.last_handed_out.reset();
  tick_queue(queue);
  std::optional<std::size_t> first = first_ready_item(queue);
  if (!first) return std::nullopt;
  QueueItem& f = queue.items[*first];
  if (f.deadline.is_none()) return std::nullopt;
  // An At deadline still in the future keeps the item waiting. SendNow, or an At deadline already
  // passed, lets it through.
  if (f.deadline.kind == Deadline::Kind::At && f.deadline.at > queue.clock->now()) return std::nullopt;
  std::optional<AgentReadiness> agent = find_agent(f.target_id);
  if (!agent) return std::nullopt;
  // An agent still owed the Enter of an earlier paste gets nothing new until `record_enter` clears
  // it.
  if (std::ranges::find(owed_enter, f.target_id) != owed_enter.end()) return std::nullopt;
  if (!agent->running || !agent->bracketed_paste) return std::nullopt;
  // The item is marked Sent before the paste happens, and its index is kept so
  // `record_delivery_failure` or `record_delivery_pasted` can find it.
  f.status = ItemStatus::sent();
  queue.last_handed_out = *first;
  return TypedDelivery{f.target_id, f.text};
}

void record_delivery_failure(QueuePane& queue, std::string message) {
  // The exchange clears the hand-out, so a second report for the same hand-out does nothing. The
  // bounds check covers items removed since.
  std::optional<std::size_t> index = std::exchange(queue.last_handed_out, std::nullopt);
  if (index && *index < queue.items.size()) queue.items[*index].status = ItemStatus::failed(std::move(message));
}

void record_delivery_pasted(QueuePane& queue, std::uint64_t agent_id) {
  std::optional<std::size_t> index = std::exchange(queue.last_handed_out, std::nullopt);
  if (!index || *index >= queue.items.size()) return;
  // At most one owed Enter is kept per agent: an older entry for the same agent is replaced.
  std::erase_if(queue.awaiting_enter, [&](const auto& p) { return p.first == agent_id; });
  queue.awaiting_enter.emplace_back(agent_id, queue.items[*index].serial);
}

// With no owed Enter for the agent, nothing happens. On success the entry is simply dropped. On
// failure, only an item still Sent becomes Failed; a deleted or changed item is left as it is.
void record_enter(QueuePane& queue, std::uint64_t agent_id, std::optional<std::string> failure) {
  auto it = std::ranges::find_if(queue.awaiting_enter, [&](const auto& p) { return p.first == agent_id; });
  if (it == queue.awaiting_enter.end()) return;
  std::uint64_t serial = it->second;
  queue.awaiting_enter.erase(it);
  if (!failure) return;
  QueueItem* item = item_by_serial(queue, serial);
  if (item && item->status.kind == Kind::Sent) item->status = ItemStatus::failed(std::move(*failure));
}

namespace {

bool waits_for_dispatch(const QueueItem& item) {
  return item.status.kind == Kind::Pending && item.mode == DeliveryMode::Background;
}

}  // namespace

bool dispatch_waiting(const QueuePane& queue) { return std::ranges::any_of(queue.items, waits_for_dispatch); }

// Takes the first waiting Background item in list order. `dispatched` stays true after the
// outcome, and the serial lets `record_dispatch` find the item even if the list changes meanwhile.
std::optional<std::string> start_next_dispatch(QueuePane& queue) {
  for (auto& item : queue.items) {
    if (!waits_for_dispatch(item)) continue;
    item.status = ItemStatus::started();
    item.dispatched = true;
    queue.dispatch_in_flight = item.serial;
    return item.text;
  }
  return std::nullopt;
}

void record_dispatch(QueuePane& queue, DispatchOutcome outcome) {
  std::optional<std::uint64_t> serial = std::exchange(queue.dispatch_in_flight, std::nullopt);
  if (!serial) return;
  QueueItem* item = item_by_serial(queue, *serial);
  // The outcome is dropped when the item was deleted, is no longer Started, or already holds a
  // session id.
  if (!item || item->status.kind != Kind::Started || item->status.session_id) return;
  if (!outcome) {
    item->status = ItemStatus::failed(std::move(outcome.error()));
    return;
  }
  // A success without ids stays Started without an id; it is no longer in
  // flight, so a later outcome cannot land on it.
  if (outcome->short_id)
    item->status.session_id = std::move(outcome->short_id);
  else if (outcome->session_id)
    item->status.session_id = std::move(outcome->session_id);
}

// New items always go to the current host agent. The target name is empty when the host is not
// among the targets. The tick may start a countdown if this item becomes the first ready one.
void add_item(QueuePane& queue, std::string text) {
  const QueueTarget* t = find_target(queue, queue.host_id);
  QueueItem item;
  item.text = std::move(text);
  item.target_name = t ? t->label : std::string();
  item.target_id = queue.host_id;
  item.serial = queue.next_serial++;
  queue.items.push_back(std::move(item));
  queue.selected = queue.items.size() - 1;
  bring_into_view(queue);
  tick_queue(queue);
}

KeyOutcome delete_selected(QueuePane& queue, bool confirmed) {
  // Out of range includes an empty list. The first press only records the item's text for the
  // confirmation; the deletion needs a second, confirmed call.
  if (queue.selected >= queue.items.size()) return KeyOutcome::Ignored;
  if (!confirmed) {
    queue.confirmation = ConfirmDelete{queue.items[queue.selected].text};
    return KeyOutcome::Handled;
  }
  queue.items.erase(queue.items.begin() + std::ptrdiff_t(queue.selected));
  select_after_removal(queue);
  tick_queue(queue);
  return KeyOutcome::Handled;
}

KeyOutcome clear_finished(QueuePane& queue, bool confirmed) {
  // An all-Pending list, including an empty one, has nothing finished, so no confirmation is
  // asked. Once confirmed, every non-Pending item goes.
  if (std::ranges::all_of(queue.items, [](const QueueItem& i) { return i.status.kind == Kind::Pending; }))
    return KeyOutcome::Ignored;
  if (!confirmed) {
    queue.confirmation = ConfirmClearFinished{};
    return KeyOutcome::Handled;
  }
  std::erase_if(queue.items, [](const QueueItem& i) { return i.status.kind != Kind::Pending; });
  select_after_removal(queue);
  tick_queue(queue);
  return KeyOutcome::Handled;
}

KeyOutcome toggle_item_mode(QueuePane& queue) {
  if (queue.selected >= queue.items.size()) return KeyOutcome::Ignored;
  QueueItem& item = queue.items[queue.selected];
  // Only Pending items switch mode. The tick follows because the switch changes which item is
  // first ready and whether a countdown runs.
  if (item.status.kind != Kind::Pending) return KeyOutcome::Ignored;
  item.mode = item.mode == DeliveryMode::Typed ? DeliveryMode::Background : DeliveryMode::Typed;
  tick_queue(queue);
  return KeyOutcome::Handled;
}

// Moves the item in front of the first Pending item of its mode, shifting the rest down by one.
// With [Pending Typed a, Sent b, Pending Typed c] and index 2, n is 0 and the list becomes [c, a,
// b]. Returns the new index, or `index` when nothing moved.
std::size_t move_to_front_of_mode(QueuePane& queue, std::size_t index) {
  if (index >= queue.items.size()) return index;
  DeliveryMode mode = queue.items[index].mode;
  std::size_t n = 0;
  while (n < queue.items.size() &&
         !(queue.items[n].status.kind == Kind::Pending && queue.items[n].mode == mode))
    ++n;
  if (n >= index) return index;
  auto first = queue.items.begin();
  std::rotate(first + std::ptrdiff_t(n), first + std::ptrdiff_t(index), first + std::ptrdiff_t(index) + 1);
  return n;
}

std::optional<std::pair<std::uint64_t, std::string>> next_delivery_text(const QueuePane& queue) {
  std::optional<std::size_t> first = first_ready_item(queue);
  if (!first) return std::nullopt;
  std::optional<std::uint64_t> seconds = seconds_to_next_send(queue);
  if (!seconds) return std::nullopt;
  // The count covers every Pending item of both modes, giving for example "sending in 3s · queue
  // 2".
  std::size_t pending = count_status(queue, Kind::Pending);
  std::string text = pending <= 1 ? fmt::format("sending in {}s", *seconds)
                                  : fmt::format("sending in {}s · queue {}", *seconds, pending);
  return std::pair{queue.items[*first].target_id, std::move(text)};
}

// With 2 Pending and 1 Failed this gives "queue 2 · 1 failed". With no Pending and 1 Undeliverable
// it gives "queue · 1 undeliverable".
std::optional<std::string> queue_summary(const QueuePane& queue) {
  if (seconds_to_next_send(queue)) return std::nullopt;
  std::size_t pending = count_status(queue, Kind::Pending);
  std::size_t undeliverable = count_status(queue, Kind::Undeliverable);
  std::size_t failed = count_status(queue, Kind::Failed);
  if (pending == 0 && undeliverable == 0 && failed == 0) return std::nullopt;
  std::string out = pending > 0 ? fmt::format("queue {}", pending) : std::string("queue");
  if (undeliverable > 0) out += fmt::format(" · {} undeliverable", undeliverable);
  if (failed > 0) out += fmt::format(" · {} failed", failed);
  return out;
}

}  // namespace nolva::panes
