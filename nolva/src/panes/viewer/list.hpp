// The selection and scroll position of a vertical list whose rows are built
// elsewhere. The cursor holds no rows: every operation that depends on the
// row count takes it, because the list can change between drawings.
#pragma once

#include <algorithm>
#include <cstdint>

#include "nolva_pty/input.hpp"

namespace nolva::panes::viewer {

enum class ListKeyResult : std::uint8_t {
  Moved = 0,       // the selection changed
  Unchanged = 1,   // a list key that changed nothing
  NotAListKey = 2  // the caller should try its own keys
};

struct ListCursor {
  std::uint64_t selected = 0;
  std::uint64_t top = 0;
  std::uint64_t len = 0;      // row count at the last fit_view
  std::uint64_t height = 20;  // rows that fit, at the last fit_view
  bool moved = false;         // the selection changed since the last fit_view

  // One key of the list for a list of `rows` rows: arrows and j/k, Home/g,
  // End/G, PageUp/b, PageDown/space, Tab and BackTab (wrapping), Ctrl+D/U.
  ListKeyResult apply_key(std::uint64_t rows, const pty::KeyEvent& key);
  // Moves the selection by `delta`, clamped to the rows; true when nothing
  // changed.
  bool move_by(std::uint64_t rows, std::int64_t delta);
  // Selects `index`, clamped to the last row (UINT64_MAX selects it); true
  // when nothing changed.
  bool select(std::uint64_t rows, std::uint64_t index);
  // Brings the selected row into view at the next drawing; returns it.
  std::uint64_t reveal();
  // Records the row count and visible height of this drawing and keeps the
  // selection in view; the rows drawn are top .. top + height - 1.
  void fit_view(std::uint64_t rows, std::uint64_t visible_height);

  // Scrolls so that the selected row lies inside the view, using the stored
  // length and height.
  void bring_into_view();

  // The selected row's place in the view.
  std::uint64_t view_row() const { return selected >= top ? selected - top : 0; }
  // Selects `index` on view row `row` (as near as the top allows), so that a
  // list replaced under the user keeps the selection where it was seen.
  void select_on_row(std::uint64_t index, std::uint64_t row) {
    selected = index;
    top = index >= row ? index - row : 0;
  }

  friend bool operator==(const ListCursor&, const ListCursor&) = default;
};

// A row count as a `move_by` delta; a count past the signed range saturates.
inline std::int64_t as_delta(std::uint64_t n) { return std::int64_t(std::min<std::uint64_t>(n, INT64_MAX)); }

}  // namespace nolva::panes::viewer
