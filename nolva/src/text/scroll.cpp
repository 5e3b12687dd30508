// Scroll keys and the scrollbar of scrolling views.
#include "text/scroll.hpp"

#include <optional>

#include "tui/scrollbar.hpp"

namespace nolva {

namespace {

// Saturates at SIZE_MAX so that Down or PageDown from a very large top never wraps round to a
// small one; scroll_by_key limits the result to max_top afterwards.
std::size_t add_sat(std::size_t a, std::size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

// The new top for a scroll key before it is limited, or none.
std::optional<std::size_t> target_top(const ScrollState& s, const pty::KeyEvent& key) {
  using pty::KeyCode;
  // Named keys give a top at once. Char falls through to the Control and letter checks below. Any
  // other key gives none, which scroll_by_key reports as NotAScrollKey.
  switch (key.code) {
    case KeyCode::Up: return sub_sat(s.top, 1);
    case KeyCode::Down: return add_sat(s.top, 1);
    case KeyCode::Home: return 0;
    case KeyCode::End: return s.max_top();
    case KeyCode::PageUp: return sub_sat(s.top, s.page());
    case KeyCode::PageDown: return add_sat(s.top, s.page());
    case KeyCode::Char: break;
    default: return std::nullopt;
  }
  // With Control held, only u and d scroll, so Ctrl+j or Ctrl+g is not a scroll key.
  if (pty::has(key.modifiers, pty::KeyModifiers::Control)) {
    if (key.ch == 'u') return sub_sat(s.top, s.half());
    if (key.ch == 'd') return add_sat(s.top, s.half());
    return std::nullopt;
  }
  switch (key.ch) {
    case 'k': return sub_sat(s.top, 1);
    case 'j': return add_sat(s.top, 1);
    case 'g': return 0;
    case 'G': return s.max_top();
    case 'b': return sub_sat(s.top, s.page());
    case ' ': return add_sat(s.top, s.page());
    default: return std::nullopt;
  }
}

}  // namespace

ScrollMove scroll_by_key(ScrollState& state, const pty::KeyEvent& key) {
  auto top = target_top(state, key);
  if (!top) return ScrollMove::NotAScrollKey;
  // Only the upper end needs limiting, because sub_sat already stops at 0. For example, with len
  // 50, height 20 and top 28, PageDown gives 28 + 19 = 47, which is limited to 30.
  std::size_t next = std::min(*top, state.max_top());
  if (next == state.top) return ScrollMove::Unchanged;
  state.top = next;
  return ScrollMove::Moved;
}

void draw_scrollbar(const ScrollState& state, tui::Buffer& buf, tui::Rect area) {
  if (area.width < kNarrowestWithScrollbar || state.len <= state.height) return;
  tui::Scrollbar bar;
  bar.track_symbol = "║";
  bar.thumb_symbol = "█";
  bar.begin_symbol.reset();
  bar.end_symbol.reset();
  bar.thumb_style = tui::fg(tui::colors::DarkGray);
  // len - height + 1 counts the possible tops: len 50 and height 20 give 31, that is tops 0 to 30.
  tui::ScrollbarState s{state.len - state.height + 1, state.top, state.height};
  bar.render(area, buf, s);
}

}  // namespace nolva
