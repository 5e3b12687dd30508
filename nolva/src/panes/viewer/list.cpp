// List cursor: selection moves and the view rule that keeps the selection shown.
#include "panes/viewer/list.hpp"

#include <algorithm>

namespace nolva::panes::viewer {

namespace {

// Saturating subtraction: gives 0 instead of wrapping when b is at least a, so a count can never
// fall below zero.
std::uint64_t sub_sat(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// at + delta clamped to 0 .. rows-1; a selection past the end (the list
// shrank) is pulled back to the last row.
std::uint64_t clamp_add(std::uint64_t at, std::int64_t delta, std::uint64_t rows) {
  // Callers return before this when rows is 0, so last never wraps to UINT64_MAX.
  std::uint64_t last = rows - 1;
  std::uint64_t n;
  if (delta < 0) {
    // Negating delta directly would overflow at INT64_MIN, so |delta| is built as -(delta+1)+1:
    // delta -3 gives 2+1 = 3, and then sub_sat(at, 3) stops at 0.
    n = sub_sat(at, std::uint64_t(-(delta + 1)) + 1);  // |delta| without overflow
  } else {
    auto ahead = std::uint64_t(delta);
    // Saturates at UINT64_MAX rather than wrapping; the min with last below then pulls it back to
    // the last row.
    n = at > UINT64_MAX - ahead ? UINT64_MAX : at + ahead;
  }
  return std::min(n, last);
}

// The same saturation as as_delta, so a page or half-page count can be negated without overflow.
std::int64_t signed_rows(std::uint64_t n) { return std::int64_t(std::min<std::uint64_t>(n, INT64_MAX)); }

}  // namespace

void ListCursor::bring_into_view() {
  // A zero height counts as one row, so the selection must then sit exactly on top.
  std::uint64_t h1 = height == 0 ? 1 : height;
  // The largest top that still fills the view: len 50 and height 20 give 30.
  std::uint64_t limit = sub_sat(len, height);
  if (selected < top) {
    top = std::min(selected, limit);
  } else if (selected - top >= h1) {
    top = std::min(selected - h1 + 1, limit);
  }
}

namespace {

// Sets the selection to `n`: false when it was already there.
bool set_selection(ListCursor& c, std::uint64_t n) {
  // On no change, neither moved nor top is touched.
  if (n == c.selected) return false;
  c.selected = n;
  c.moved = true;
  c.bring_into_view();
  return true;
}

}  // namespace

bool ListCursor::move_by(std::uint64_t rows, std::int64_t delta) {
  // An empty list leaves selected as it is and reports nothing changed.
  if (rows == 0) return true;
  // Negated, because move_by and select report true for "nothing changed", the opposite of
  // set_selection.
  return !set_selection(*this, clamp_add(selected, delta, rows));
}

bool ListCursor::select(std::uint64_t rows, std::uint64_t index) {
  if (rows == 0) return true;
  // The min makes any index past the end, UINT64_MAX included, select the last row.
  return !set_selection(*this, std::min(index, rows - 1));
}

std::uint64_t ListCursor::reveal() {
  // moved is set even when the selection is already shown, so the next fit_view also scrolls for
  // it.
  moved = true;
  bring_into_view();
  return selected;
}

ListKeyResult ListCursor::apply_key(std::uint64_t rows, const pty::KeyEvent& key) {
  using pty::KeyCode;
  enum class Act { Up, Down, Home, End, PageUp, PageDown, Tab, BackTab, HalfDown, HalfUp, None };
  Act act = Act::None;
  switch (key.code) {
    case KeyCode::Up: act = Act::Up; break;
    case KeyCode::Down: act = Act::Down; break;
    case KeyCode::Home: act = Act::Home; break;
    case KeyCode::End: act = Act::End; break;
    case KeyCode::PageUp: act = Act::PageUp; break;
    case KeyCode::PageDown: act = Act::PageDown; break;
    case KeyCode::Tab: act = Act::Tab; break;
    case KeyCode::BackTab: act = Act::BackTab; break;
    case KeyCode::Char:
      // With Control held, only d and u are list keys; any other Control character leaves act at
      // None.
      if (pty::has(key.modifiers, pty::KeyModifiers::Control)) {
        if (key.ch == 'd') act = Act::HalfDown;
        if (key.ch == 'u') act = Act::HalfUp;
        break;
      }
      switch (key.ch) {
        case 'k': act = Act::Up; break;
        case 'j': act = Act::Down; break;
        case 'g': act = Act::Home; break;
        case 'G': act = Act::End; break;
        case 'b': act = Act::PageUp; break;
        case ' ': act = Act::PageDown; break;
        default: break;
      }
      break;
    default: break;
  }
  // The key is recognised before the row count is checked, so an empty list still claims its keys
  // as Unchanged.
  if (act == Act::None) return ListKeyResult::NotAListKey;
  if (rows == 0) return ListKeyResult::Unchanged;

  // A page is height-1 rows (at least 1), so one row of the old view stays in sight: height 20
  // pages by 19.
  std::uint64_t page = std::max<std::uint64_t>(sub_sat(height, 1), 1);
  std::uint64_t half = std::max<std::uint64_t>(height / 2, 1);
  std::uint64_t n = selected;
  switch (act) {
    case Act::Up: n = clamp_add(selected, -1, rows); break;
    case Act::Down: n = clamp_add(selected, 1, rows); break;
    case Act::Home:
      // Home sets top to 0 itself instead of going through bring_into_view.
      if (selected == 0) return ListKeyResult::Unchanged;
      selected = 0;
      top = 0;
      moved = true;
      return ListKeyResult::Moved;
    case Act::End: n = rows - 1; break;
    case Act::PageUp: n = clamp_add(selected, -signed_rows(page), rows); break;
    case Act::PageDown: n = clamp_add(selected, signed_rows(page), rows); break;
    // Tab wraps from the last row to 0 through the modulo; the UINT64_MAX test keeps selected+1
    // from overflowing.
    case Act::Tab: n = selected == UINT64_MAX ? 0 : (selected + 1) % rows; break;
    // BackTab wraps from row 0 to the last row: with 5 rows, 0 goes to 4.
    case Act::BackTab: n = selected == 0 ? rows - 1 : (selected - 1) % rows; break;
    case Act::HalfDown: n = clamp_add(selected, signed_rows(half), rows); break;
    case Act::HalfUp: n = clamp_add(selected, -signed_rows(half), rows); break;
    case Act::None: break;
  }
  return set_selection(*this, n) ? ListKeyResult::Moved : ListKeyResult::Unchanged;
}

void ListCursor::fit_view(std::uint64_t rows, std::uint64_t visible_height) {
  len = rows;
  std::uint64_t old_height = height;
  height = visible_height;
  // top is first clamped to the new limit, so a shrunk list or a taller view does not leave empty
  // rows below the end.
  top = std::min(top, sub_sat(len, height));
  // Without a height change or a move, top stays where it was put, for example by select_on_row.
  if (height != old_height || moved) bring_into_view();
  moved = false;
}

}  // namespace nolva::panes::viewer
