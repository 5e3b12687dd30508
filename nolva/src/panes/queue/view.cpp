// The queue view: title, rows, hint and editor lines, keys, mouse and paste.
#include <algorithm>

#include <fmt/format.h>

#include "panes/key_chords.hpp"
#include "panes/queue.hpp"
#include "platform/path_text.hpp"
#include "text.hpp"
#include "text/scroll.hpp"
#include "tui/buffer.hpp"
#include "white_space.hpp"

namespace nolva::panes {

namespace {

using Kind = ItemStatus::Kind;
using pty::KeyCode;
using pty::KeyModifiers;


const tui::Style kDim = tui::fg(tui::colors::DarkGray);
const tui::Style kYellow = tui::fg(tui::colors::Yellow);



std::size_t count_if_items(const QueuePane& q, auto pred) {
  return std::size_t(std::ranges::count_if(q.items, pred));
}

bool any_pending(const QueuePane& q, DeliveryMode mode) {
  return std::ranges::any_of(q.items, [&](const QueueItem& i) { return i.status.kind == Kind::Pending && i.mode == mode; });
}

// Text for a one-line row: a line break or a tab is a space there, other
// controls are shown as the program shows them everywhere.
std::string one_line_shown(std::string_view text) {
  std::string flat;
  flat.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The CR of a CR LF pair is skipped and the LF becomes the space.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // one space for CR LF
    flat += c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
  }
  // Controls left after flattening are rendered by shown_text.
  return shown_text(flat);
}

// The first row of an item's text, with "  +<k>" for its further lines.
std::string first_line_shown(const std::string& text) {
  // Example: "a\r\nb\nc\n" gives the first line "a" (its CR dropped) and rest "b\nc" once the
  // final LF is trimmed; that rest has one LF, so further is 2 and the row reads "a  +2".
  std::size_t end = text.find('\n');
  std::string_view first = std::string_view(text).substr(0, end);
  if (first.ends_with('\r')) first.remove_suffix(1);
  std::string out = one_line_shown(first);
  if (end == std::string::npos) return out;
  std::string_view rest = std::string_view(text).substr(end + 1);
  if (rest.ends_with('\n')) rest.remove_suffix(1);
  std::size_t further = 0;
  // A final line feed starts no line: text "a\n" has no further line.
  if (end + 1 < text.size()) further = 1 + std::size_t(std::ranges::count(rest, '\n'));
  if (further > 0) out += fmt::format("  +{}", further);
  return out;
}

std::string status_glyph(Kind k) {
  switch (k) {
    case Kind::Pending: return "·";
    case Kind::Sent: return "✓";
    case Kind::Started: return "»";
    case Kind::Failed: return "✗";
    case Kind::Undeliverable: return "⊘";
  }
  // Reached only for a value outside the enumerators.
  return "·";
}

tui::Style glyph_style(Kind k) {
  switch (k) {
    case Kind::Pending: return kDim;
    case Kind::Sent: return tui::fg(tui::colors::Green);
    case Kind::Started: return tui::fg(tui::colors::Cyan);
    case Kind::Failed: return tui::fg(tui::colors::Red).add(tui::Modifier::Bold);
    case Kind::Undeliverable: return kDim;
  }
  return kDim;
}

// The detail shown at an item row's right edge.
std::string item_detail(const QueuePane& q, const QueueItem& item, std::size_t width) {
  const QueueTarget* t = find_target(q, item.target_id);
  // The warning is for a pending typed item whose target still exists but cannot receive; a gone
  // target is not flagged here.
  bool cannot = item.status.kind == Kind::Pending && item.mode == DeliveryMode::Typed && t && !t->can_receive;
  // Below kNarrowestWithScrollbar only that warning fits; every other detail is dropped.
  if (width < kNarrowestWithScrollbar) return cannot ? "cannot receive" : "";
  // The live target's label is preferred; the stored target_name stands in once the target has
  // gone.
  const std::string& name = t ? t->label : item.target_name;
  switch (item.status.kind) {
    case Kind::Started: {
      if (!item.status.session_id)
        return q.dispatch_in_flight == item.serial ? "starting…" : "started";
      // The item's session is found by id in q.sessions; its state is preferred, then its status.
      for (const auto& s : q.sessions)
        if (s.id && *s.id == *item.status.session_id) {
          if (s.state) return *s.state;
          if (s.status) return *s.status;
          return "started";
        }
      return "started";
    }
    case Kind::Failed: return item.status.message;
    case Kind::Undeliverable: return name + " closed";
    case Kind::Pending:
    case Kind::Sent:
      // Background items and a queue with a single target need no target name on the row.
      if (item.mode == DeliveryMode::Background || q.targets.size() < 2) return "";
      if (item.status.kind == Kind::Pending && t && !t->can_receive) return name + " · cannot receive";
      return name;
  }
  return "";
}

// The hint line's target: the first ready item's, else the first pending
// typed item's, else the current agent.
std::uint64_t focus_target_id(const QueuePane& q) {
  if (auto f = first_ready_item(q)) return q.items[*f].target_id;
  for (const auto& item : q.items)
    if (item.status.kind == Kind::Pending && item.mode == DeliveryMode::Typed) return item.target_id;
  return q.host_id;
}

tui::Line hint_line(const QueuePane& q, std::size_t width) {
  std::vector<tui::Span> spans{tui::Span(" ")};
  std::optional<std::string> message;
  // A pending confirmation takes precedence over a notice. "Finished" counts every item that is
  // not pending, failed and undeliverable ones included.
  if (std::holds_alternative<ConfirmClearFinished>(q.confirmation))
    message = fmt::format("r again to clear {} finished",
                          count_if_items(q, [](const QueueItem& i) { return i.status.kind != Kind::Pending; }));
  else if (std::holds_alternative<ConfirmDelete>(q.confirmation))
    message = "d again to delete";
  else if (q.notice)
    message = *q.notice;
  if (message) {
    spans.emplace_back(one_line_shown(*message), kYellow);
    spans.emplace_back(" · ", kYellow);
  }
  spans.push_back(q.armed ? tui::Span("armed", kYellow) : tui::Span("disarmed", kDim));
  std::uint64_t focus = focus_target_id(q);
  const QueueTarget* t = find_target(q, focus);
  // A target's label is shown only when there is more than one target and the focus target was
  // found.
  std::string name = (q.targets.size() == 1 || !t) ? std::string("agent") : t->label;
  spans.emplace_back(fmt::format(" · {} ", name), kDim);
  bool can_receive = t && t->can_receive;
  if (can_receive) {
    switch (t->state) {
      case AgentState::Idle: spans.emplace_back("idle", tui::fg(tui::colors::Green)); break;
      case AgentState::Busy: spans.emplace_back("busy", kYellow); break;
      case AgentState::WaitingOnYou: spans.emplace_back("waiting on you", kYellow); break;
      case AgentState::Unknown: spans.emplace_back("state unknown", kDim); break;
    }
  } else {
    spans.emplace_back("cannot receive", kDim);
  }
  if (t && t->user_typing) spans.emplace_back(" · you are typing", kDim);
  // A running countdown takes precedence over the "a arms" hint, which appears only when the queue
  // is disarmed with a typed item pending.
  if (auto s = seconds_to_next_send(q))
    spans.emplace_back(fmt::format(" · sending in {}s", *s), kYellow);
  else if (!q.armed && any_pending(q, DeliveryMode::Typed))
    spans.emplace_back(" · a arms", kDim);
  if (any_pending(q, DeliveryMode::Background))
    spans.emplace_back(" · ⇉ edits files unattended", tui::fg(tui::colors::Magenta));
  return fit_line(tui::Line(std::move(spans)), width);
}

// The editor line and its caret column.
std::pair<tui::Line, std::uint16_t> editor_line(const std::string& text, std::size_t width) {
  // Only the editor's last line is shown; earlier lines are not drawn.
  std::size_t lf = text.rfind('\n');
  // A tab is a space, as on the item rows.
  std::string last = one_line_shown(lf == std::string::npos ? std::string_view(text) : std::string_view(text).substr(lf + 1));
  // Three columns are held back: two for "› " and one for the caret. At width 40 the cut is at
  // most 37 columns, so the caret lands at most on column 39, the last one.
  std::string cut = fit_tail_to_width(last, sub_sat(width, 3));
  std::size_t caret = 2 + str_width(cut);
  tui::Line line(std::vector<tui::Span>{tui::Span("› ", kDim), tui::Span(std::move(cut))});
  return {std::move(line), std::uint16_t(std::min<std::size_t>(caret, 0xFFFF))};
}

tui::Line unavailable_line(const std::string& refusal, std::size_t width) {
  std::vector<tui::Span> spans{
      tui::Span(" dispatch unavailable · ", tui::fg(tui::colors::Red).add(tui::Modifier::Bold)),
      tui::Span(one_line_shown(refusal), kDim)};
  return fit_line(tui::Line(std::move(spans)), width);
}

std::string empty_queue_text(const std::filesystem::path& root) {
  return fmt::format(
      "Nothing queued yet.\n\ni writes an item, and a pasted block becomes one.\n\n→ items are typed into the "
      "agent next door when it goes idle and the queue is armed; a arms it. ⇉ items start as background agents "
      "of their own, which edit files without asking while you are looking at something else. m switches an "
      "item between the two, d deletes one, enter does the selected one now, r clears what has finished.\n\n"
      "Work runs in {}",
      platform::path_to_utf8(root));
}

void draw_empty(const QueuePane& q, tui::Buffer& buf, std::uint16_t x, std::uint16_t y, std::size_t width,
                std::size_t rows) {
  std::string text = empty_queue_text(q.root);
  std::size_t row = 0;
  std::size_t start = 0;
  // Each LF-separated piece is wrapped on its own; an empty piece (between "\n\n") costs one blank
  // row.
  while (row < rows) {
    std::size_t end = text.find('\n', start);
    // When no LF is left, substr with npos takes the rest of the text.
    std::string_view piece = std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
    if (piece.empty()) {
      ++row;
    } else {
      for (const tui::Line& line : wrap_spans({tui::Span(std::string(piece), kDim)}, width, {}, {})) {
        if (row >= rows) break;
        buf.set_line(x, std::uint16_t(y + row), line, std::uint16_t(width));
        ++row;
      }
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// Where the item list lies in the pane: its first row and its row count.
struct ListRows {
  std::uint16_t offset = 0;
  std::size_t count = 0;
};

ListRows list_rows(const QueuePane& q, std::uint16_t height) {
  // The unavailability line takes the top row when dispatch is not available.
  std::uint16_t o = q.dispatch_available() ? 0 : 1;
  // The bottom row is kept for the hint or editor line. At height 10 with dispatch unavailable the
  // list starts on row 1 and has 8 rows.
  return ListRows{o, sub_sat(sub_sat(height, o), 1)};
}

// Enter on the selected item.
KeyOutcome enter_selected(QueuePane& q) {
  if (q.selected >= q.items.size()) return KeyOutcome::Ignored;
  QueueItem& item = q.items[q.selected];
  // Enter on a pending background item only moves it to the front of the background items; it is
  // ignored when already there.
  if (item.status.kind == Kind::Pending && item.mode == DeliveryMode::Background) {
    std::size_t to = move_to_front_of_mode(q, q.selected);
    if (to == q.selected) return KeyOutcome::Ignored;
    q.selected = to;
    bring_into_view(q);
    return KeyOutcome::Handled;
  }
  if (item.status.kind == Kind::Pending) {
    const QueueTarget* t = find_target(q, item.target_id);
    // A typed item goes at once only to an idle target the user is not typing into: it is moved to
    // the front, given a send-now deadline and ticked, and the countdown is refreshed.
    if (t && t->state == AgentState::Idle && !t->user_typing) {
      q.selected = move_to_front_of_mode(q, q.selected);
      bring_into_view(q);
      q.items[q.selected].deadline = Deadline::send_now();
      tick_queue(q);
      q.next_send_seconds = seconds_to_next_send(q);
      return KeyOutcome::Handled;
    }
    // Otherwise nothing is sent and the notice says why.
    std::string reason;
    if (!t) {
      reason = fmt::format("{} has gone", item.target_name);
    } else {
      std::string name = q.targets.size() == 1 ? std::string("agent") : t->label;
      if (!t->can_receive) {
        reason = fmt::format("{} cannot receive", name);
      } else {
        switch (t->state) {
          // Idle here means the user was typing, since idle without typing went out above.
          case AgentState::Idle: reason = fmt::format("you are typing at {}", name); break;
          case AgentState::Busy: reason = fmt::format("{} busy", name); break;
          case AgentState::WaitingOnYou: reason = fmt::format("{} waiting on you", name); break;
          case AgentState::Unknown: reason = fmt::format("{} state unknown", name); break;
        }
      }
    }
    q.notice = "not sent · " + reason;
    return KeyOutcome::Handled;
  }
  // Only a failed item that was never dispatched goes back to pending; a failed dispatch stays
  // failed.
  if (item.status.kind == Kind::Failed && !item.dispatched) {
    item.status = ItemStatus::pending();
    tick_queue(q);
    return KeyOutcome::Handled;
  }
  return KeyOutcome::Ignored;
}

KeyOutcome editor_key(QueuePane& q, const pty::KeyEvent& key) {
  std::string& text = *q.editor;
  switch (key.code) {
    case KeyCode::Enter:
      // Ctrl or Alt with Enter adds a line break; plain Enter closes the editor and adds the
      // trimmed text as an item, or nothing when it is blank.
      if (ctrl(key) || alt(key)) {
        text += '\n';
        return KeyOutcome::Handled;
      } else {
        std::string added(trim_white_space(text));
        q.editor.reset();
        if (!added.empty()) add_item(q, std::move(added));
        return KeyOutcome::Handled;
      }
    case KeyCode::Backspace: {
      if (text.empty()) return KeyOutcome::Ignored;
      std::size_t i = text.size() - 1;
      while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
      text.erase(i);
      return KeyOutcome::Handled;
    }
    case KeyCode::Char:
      // A character is taken when neither or both of Ctrl and Alt are held; a chord with just one
      // of them is ignored.
      if (ctrl(key) != alt(key)) return KeyOutcome::Ignored;
      tui::append_utf8(text, key.ch);
      return KeyOutcome::Handled;
    case KeyCode::Esc: q.editor.reset(); return KeyOutcome::Handled;
    default: return KeyOutcome::Ignored;
  }
}

KeyOutcome move_selection(QueuePane& q, bool forward) {
  std::size_t n = q.items.size();
  if (n < 2) return KeyOutcome::Ignored;
  // The selection is clamped into range first, and the move wraps: with 3 items, forward from
  // index 2 goes to 0.
  std::size_t from = std::min(q.selected, n - 1);
  std::size_t to = forward ? (from + 1) % n : (from + n - 1) % n;
  if (to == q.selected) return KeyOutcome::Ignored;
  q.selected = to;
  bring_into_view(q);
  return KeyOutcome::Handled;
}

KeyOutcome list_key(QueuePane& q, const pty::KeyEvent& key) {
  // Any key ends a pending confirmation; the remembered one tells a second 'd' or 'r' that it
  // confirms.
  Confirmation remembered = std::exchange(q.confirmation, std::monostate{});
  bool cleared = !std::holds_alternative<std::monostate>(remembered) || q.notice.has_value();
  q.notice.reset();
  KeyOutcome outcome = KeyOutcome::Ignored;
  ScrollMove moved = scroll_by_key(q.scroll, key);
  if (moved != ScrollMove::NotAScrollKey) {
    outcome = moved == ScrollMove::Moved ? KeyOutcome::Handled : KeyOutcome::Ignored;
  } else if (!ctrl(key) && !alt(key)) {
    switch (key.code) {
      case KeyCode::Enter: outcome = enter_selected(q); break;
      case KeyCode::Tab: outcome = move_selection(q, true); break;
      case KeyCode::BackTab: outcome = move_selection(q, false); break;
      case KeyCode::Char:
        switch (key.ch) {
          case 'a':
            q.armed = !q.armed;
            tick_queue(q);
            outcome = KeyOutcome::Handled;
            break;
          case 'd': {
            auto* first = std::get_if<ConfirmDelete>(&remembered);
            // A second 'd' confirms only when the selected item's text equals the one the first
            // press asked about.
            bool confirmed = first && q.selected < q.items.size() && first->text == q.items[q.selected].text;
            outcome = delete_selected(q, confirmed);
            break;
          }
          case 'i':
            q.editor = std::string();
            outcome = KeyOutcome::Handled;
            break;
          case 'm': outcome = toggle_item_mode(q); break;
          case 'r': outcome = clear_finished(q, std::holds_alternative<ConfirmClearFinished>(remembered)); break;
          default: break;
        }
        break;
      default: break;
    }
  }
  // A key that dismissed a message or confirmation counts as handled even when it did nothing
  // else; only Esc and plain 'q' keep their own outcome.
  if (cleared) {
    bool gives_focus_back = !ctrl(key) && !alt(key) &&
                            (key.code == KeyCode::Esc || (key.code == KeyCode::Char && key.ch == 'q'));
    if (!gives_focus_back) outcome = KeyOutcome::Handled;
  }
  return outcome;
}

}  // namespace

tui::Line draw_queue_item(const QueuePane& q, std::size_t index, std::size_t width, bool selected) {
  const QueueItem& item = q.items[index];
  tui::Span arrow = item.mode == DeliveryMode::Typed ? tui::Span(" → ", tui::fg(tui::colors::Cyan))
                                                     : tui::Span(" ⇉ ", tui::fg(tui::colors::Magenta));
  tui::Span glyph(status_glyph(item.status.kind) + " ", glyph_style(item.status.kind));
  // The detail is measured first so the item text gets only the room left beside it.
  std::string detail = one_line_shown(item_detail(q, item, width));
  std::size_t lead = str_width(arrow.content) + str_width(glyph.content);
  std::size_t detail_width = str_width(detail);
  std::size_t room = sub_sat(width, lead);
  // Two columns separate text and detail. At width 40 with " → " and "· " (5 columns) and detail
  // "busy", room is 29 and the padding is 29 minus the text width plus 2, so the detail ends at
  // column 40.
  if (!detail.empty()) room = sub_sat(room, detail_width + 2);
  std::string text = fit_to_width(first_line_shown(item.text), room);
  std::vector<tui::Span> spans{std::move(arrow), std::move(glyph), tui::Span(text)};
  if (!detail.empty()) {
    spans.emplace_back(std::string(room - str_width(text) + 2, ' '));
    spans.emplace_back(std::move(detail), kDim);
  }
  tui::Line line = fit_line(tui::Line(std::move(spans)), width);
  // The selected row is padded to the full width.
  if (selected) line = pad_selected_row(std::move(line.spans), width, q.no_color);
  return line;
}

std::string QueuePane::title() const {
  if (editor) return "queue · new item · enter adds";
  if (items.empty()) return "queue · empty";
  std::size_t pending = count_if_items(*this, [](const QueueItem& i) { return i.status.kind == Kind::Pending; });
  std::size_t failed = count_if_items(*this, [](const QueueItem& i) { return i.status.kind == Kind::Failed; });
  std::string out = pending > 0 ? fmt::format("queue · {} pending", pending) : std::string("queue · clear");
  if (armed) out += " · armed";
  if (failed > 0) out += fmt::format(" · {} failed", failed);
  return out;
}

void QueuePane::render(tui::Frame& frame, tui::Rect area) {
  last_area = area;
  scroll.len = items.size();
  if (area.width == 0 || area.height == 0) {
    // A zero-sized area shows no rows; top is still clamped to the item count.
    scroll.height = 0;
    scroll.top = std::min(scroll.top, items.size());
    return;
  }
  tui::Buffer& buf = frame.buffer;
  ListRows list = list_rows(*this, area.height);
  // At widths from kNarrowestWithScrollbar up, one column is kept for the scrollbar.
  std::size_t row_width = area.width >= kNarrowestWithScrollbar ? area.width - 1u : area.width;
  scroll.height = list.count;
  // Top is clamped again because the list may have shrunk since the last render.
  scroll.top = std::min(scroll.top, scroll.max_top());

  if (!dispatch_available()) buf.set_line(area.x, area.y, unavailable_line(dispatch.error(), area.width), area.width);
  std::uint16_t list_y = std::uint16_t(area.y + list.offset);
  if (items.empty()) {
    draw_empty(*this, buf, area.x, list_y, row_width, list.count);
  } else {
    for (std::size_t r = 0; r < list.count && scroll.top + r < items.size(); ++r) {
      std::size_t index = scroll.top + r;
      buf.set_line(area.x, std::uint16_t(list_y + r), draw_queue_item(*this, index, row_width, index == selected),
                   std::uint16_t(row_width));
    }
    if (list.count > 0)
      draw_scrollbar(scroll, buf, tui::Rect{area.x, list_y, area.width, std::uint16_t(list.count)});
  }
  std::uint16_t last = std::uint16_t(area.height - 1);
  if (last < list.offset) return;  // one row, taken by the unavailability line
  // While the editor is open its line replaces the hint.
  tui::Line bottom = editor ? editor_line(*editor, area.width).first : hint_line(*this, area.width);
  buf.set_line(area.x, std::uint16_t(area.y + last), bottom, area.width);
}

bool QueuePane::tick() {
  bool changed = tick_queue(*this);
  // set_countdown is the left operand so it always runs; written the other way round, a changed
  // queue would skip it.
  return set_countdown(seconds_to_next_send(*this)) || changed;
}

PaneResult<KeyOutcome> QueuePane::handle_key(const pty::KeyEvent& key) {
  if (editor) return editor_key(*this, key);
  return list_key(*this, key);
}

PaneResult<KeyOutcome> QueuePane::scroll_key(const pty::KeyEvent& key) {
  // Otherwise handle_key would pass the scroll key on to the editor.
  if (editor) return KeyOutcome::Ignored;
  return handle_key(key);
}

PaneResult<KeyOutcome> QueuePane::handle_mouse(const pty::MouseEvent& mouse) {
  // Any mouse event dismisses a confirmation or notice.
  confirmation = std::monostate{};
  notice.reset();
  using pty::MouseEventKind;
  if (mouse.kind == MouseEventKind::ScrollUp || mouse.kind == MouseEventKind::ScrollDown) {
    std::size_t old = scroll.top;
    // The wheel moves kWheelRows rows, clamped to max_top; it is handled only when top actually
    // moved.
    std::size_t top = mouse.kind == MouseEventKind::ScrollUp ? sub_sat(scroll.top, kWheelRows) : scroll.top + kWheelRows;
    scroll.top = std::min(top, scroll.max_top());
    return scroll.top != old ? KeyOutcome::Handled : KeyOutcome::Ignored;
  }
  if (mouse.kind == MouseEventKind::Down && mouse.button == pty::MouseButton::Left) {
    // The row is mapped with last_area from the previous render and compared with pane-relative
    // offsets.
    ListRows list = list_rows(*this, last_area.height);
    if (mouse.row < list.offset || std::size_t(mouse.row - list.offset) >= list.count) return KeyOutcome::Ignored;
    std::size_t index = scroll.top + (mouse.row - list.offset);
    // A click below the items or on the item already selected changes nothing.
    if (index >= items.size() || index == selected) return KeyOutcome::Ignored;
    selected = index;
    bring_into_view(*this);
    return KeyOutcome::Handled;
  }
  return KeyOutcome::Ignored;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> QueuePane::caret() const {
  if (!editor || last_area.width == 0 || last_area.height == 0) return std::nullopt;
  std::uint16_t column = editor_line(*editor, last_area.width).second;
  // The caret sits on the pane's last row, clamped to its last column.
  return std::pair{std::min<std::uint16_t>(std::uint16_t(last_area.width - 1), column),
                   std::uint16_t(last_area.height - 1)};
}

PaneResult<KeyOutcome> QueuePane::paste(std::string_view pasted) {
  confirmation = std::monostate{};
  notice.reset();
  std::string text;
  text.reserve(pasted.size());
  for (std::size_t i = 0; i < pasted.size(); ++i) {
    // Both CR LF and a lone CR become one LF.
    if (pasted[i] == '\r') {
      text += '\n';
      if (i + 1 < pasted.size() && pasted[i + 1] == '\n') ++i;
    } else {
      text += pasted[i];
    }
  }
  if (editor) {
    // Pasted text goes into the editor untrimmed; an empty paste is ignored.
    if (text.empty()) return KeyOutcome::Ignored;
    *editor += text;
    return KeyOutcome::Handled;
  }
  // Outside the editor the whole paste becomes one trimmed item; a blank paste adds nothing.
  std::string item(trim_white_space(text));
  if (item.empty()) return KeyOutcome::Ignored;
  add_item(*this, std::move(item));
  return KeyOutcome::Handled;
}

}  // namespace nolva::panes
