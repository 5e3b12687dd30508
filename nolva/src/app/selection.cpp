// Row selection: caret moves, the selected rows' text, copy and hand-off.
#include "app/selection.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/agents.hpp"
#include "app/dispatch.hpp"
#include "text.hpp"

namespace nolva::app {

using pty::KeyCode;
using pty::KeyModifiers;

// Clears any note, then either drops the anchor, leaving a one-row selection at the caret, or sets
// it at the caret row so that later caret moves stretch a range from there.
void toggle_selection_anchor(SelectionCaret& s) {
  s.note.reset();
  if (s.anchor)
    s.anchor.reset();
  else
    s.anchor = s.caret_row;
}

namespace {

// Clamps the row to 0xFFFF and then to the last visible row: with 20 visible rows, a request for
// row 25 lands on 19. The note is cleared even when the caret stays put.
ScrollMove place_caret(SelectionCaret& s, std::uint32_t row) {
  std::uint16_t top = s.visible_rows > 0 ? std::uint16_t(s.visible_rows - 1) : 0;
  std::uint16_t next = std::uint16_t(std::min<std::uint32_t>(std::min<std::uint32_t>(row, 0xFFFF), top));
  s.note.reset();
  if (next == s.caret_row) return ScrollMove::Unchanged;
  s.caret_row = next;
  return ScrollMove::Moved;
}

// Subtraction that stops at zero, so moves upward can never wrap below the first row.
std::uint32_t minus(std::uint16_t a, std::uint32_t b) { return a > b ? a - b : 0; }

}  // namespace

// Half and page are never below 1. With 20 visible rows, Ctrl-d and Ctrl-u move 10 rows, and
// PageUp and b move 19. End, PageDown, G and Space all jump to the last visible row. Any other key
// returns NotAScrollKey so the caller can route it elsewhere.
ScrollMove move_selection_caret(SelectionCaret& s, const pty::KeyEvent& key) {
  std::uint32_t h = s.visible_rows;
  std::uint32_t top = h > 0 ? h - 1 : 0;
  std::uint32_t half = std::max<std::uint32_t>(h / 2, 1);
  std::uint32_t page = std::max<std::uint32_t>(h > 0 ? h - 1 : 0, 1);
  std::uint32_t row = s.caret_row;
  switch (key.code) {
    case KeyCode::Up: return place_caret(s, minus(s.caret_row, 1));
    case KeyCode::Down: return place_caret(s, row + 1);
    case KeyCode::Home: return place_caret(s, 0);
    case KeyCode::End:
    case KeyCode::PageDown: return place_caret(s, top);
    case KeyCode::PageUp: return place_caret(s, minus(s.caret_row, page));
    case KeyCode::Char: break;
    default: return ScrollMove::NotAScrollKey;
  }
  bool ctrl = pty::has(key.modifiers, KeyModifiers::Control);
  // With Control held, only d and u move the caret; every other Ctrl chord is left to the caller.
  if (ctrl) {
    if (key.ch == 'd') return place_caret(s, row + half);
    if (key.ch == 'u') return place_caret(s, minus(s.caret_row, half));
    return ScrollMove::NotAScrollKey;
  }
  switch (key.ch) {
    case 'k': return place_caret(s, minus(s.caret_row, 1));
    case 'j': return place_caret(s, row + 1);
    case 'g': return place_caret(s, 0);
    case 'G':
    case ' ': return place_caret(s, top);
    case 'b': return place_caret(s, minus(s.caret_row, page));
    default: return ScrollMove::NotAScrollKey;
  }
}

// A wheel notch moves the caret three rows, clamped like a key move.
ScrollMove wheel_selection_caret(SelectionCaret& s, bool up) {
  return place_caret(s, up ? minus(s.caret_row, 3) : std::uint32_t(s.caret_row) + 3);
}

// Without an anchor the caret's row alone is selected. With anchor 3 and caret 7, the count is 5,
// whichever end is higher.
std::size_t selected_row_count(const SelectionCaret& s) {
  if (!s.anchor) return 1;
  return std::size_t(std::max(*s.anchor, s.caret_row) - std::min(*s.anchor, s.caret_row)) + 1;
}

std::string trim_trailing_white_space(std::string text) {
  // Walk back over whole scalars while they are white space.
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t i = start;
    char32_t c = tui::next_scalar(text, i);
    // Stops when the decode from that lead byte does not end exactly at `end`, so a broken
    // sequence is kept rather than cut.
    if (i != end || !is_whitespace(c)) break;
    end = start;
  }
  text.resize(end);
  return text;
}

std::optional<std::string> selected_rows_text(const App& app) {
  if (!app.selection) return std::nullopt;
  const SelectionCaret& s = *app.selection;
  std::uint16_t first = s.anchor ? std::min(*s.anchor, s.caret_row) : s.caret_row;
  std::uint16_t last = s.anchor ? std::max(*s.anchor, s.caret_row) : s.caret_row;
  // The pane's own text for the rows comes first. Otherwise the rows as last drawn are used, with
  // `last` clamped to them: rows 2 to 9 with only 5 drawn give rows 2 to 4.
  std::optional<std::string> text = active_pane(app).rows_text(first, last);
  if (!text) {
    if (app.rows_drawn.empty()) return std::nullopt;
    std::size_t last_row = std::min<std::size_t>(last, app.rows_drawn.size() - 1);
    if (last_row + 1 < first) return std::nullopt;
    std::string joined;
    for (std::size_t r = first; r <= last_row; ++r) {
      if (r > first) joined += '\n';
      joined += app.rows_drawn[r];
    }
    text = std::move(joined);
  }
  return trim_trailing_white_space(std::move(*text));
}

namespace {

void set_note(App& app, std::string note) {
  if (app.selection) app.selection->note = std::move(note);
}

}  // namespace

void copy_selection(App& app) {
  std::optional<std::string> text = selected_rows_text(app);
  if (!text) return;
  // Rows that trim to nothing leave a note instead of an empty clipboard write.
  if (text->empty()) return set_note(app, "nothing on those rows");
  if (!app.write_clipboard(*text)) return set_note(app, "this terminal has no clipboard");
  std::size_t n = selected_row_count(*app.selection);
  set_note(app, fmt::format("copied {} row{} · ⏎ agent", n, n == 1 ? "" : "s"));
}

void end_selection(App& app) {
  app.selection.reset();
  if (app.selection_took_focus && app.right_focused) {
    set_right_focus(app, false);  // saves a pad left with unsaved edits
  }
  app.selection_took_focus = false;
}

void hand_rows_to_agent(App& app) {
  std::optional<std::string> text = selected_rows_text(app);
  if (!text) return;
  if (text->empty()) return set_note(app, "nothing on those rows");
  HostedAgent& agent = app.agents[app.current_agent];
  // Rows go in only as a bracketed paste. The note tells a live agent that refuses pastes apart
  // from one that has exited.
  if (!agent.terminal.bracketed_paste()) {
    return set_note(app, agent_running(agent) ? "the agent is not taking pastes" : "the agent has gone");
  }
  if (!agent.terminal.paste(*text) || agent.terminal.take_input_refusal())
    return set_note(app, "the agent's pty refused it");
  agent.typed = true;
  // Marks the paste as typed during a busy turn, so the status poll does not clear `typed` when
  // that turn ends.
  if (agent.status != AgentState::Idle) agent.typed_while_busy = true;
  refresh_queue_targets(app);
  // The selection ends and the focus returns only after a paste that was accepted. Each refusal
  // above keeps the selection and shows a note.
  app.selection.reset();
  if (app.right_focused) set_right_focus(app, false);
}

}  // namespace nolva::app
