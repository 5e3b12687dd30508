// The scroll position of a view that shows more rows than fit, its moves by
// the shared navigation keys, and the scrollbar that shows it. Lists with a
// selected row keep their own cursor instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nolva_pty/input.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace nolva {

// Views narrower than this give the scrollbar's column to their text.
inline constexpr std::uint16_t kNarrowestWithScrollbar = 24;
// The rows one notch of the mouse wheel scrolls.
inline constexpr std::size_t kWheelRows = 3;

// `a - b`, or 0 where `b` is larger: rows and columns never wrap around.
inline std::size_t sub_sat(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

struct ScrollState {
  std::size_t top = 0;     // first content row shown
  std::size_t len = 0;     // content rows
  std::size_t height = 0;  // rows the view shows

  std::size_t max_top() const { return len > height ? len - height : 0; }
  std::size_t page() const { return height > 1 ? height - 1 : 1; }
  std::size_t half() const { return height / 2 > 0 ? height / 2 : 1; }
  friend bool operator==(const ScrollState&, const ScrollState&) = default;
};

enum class ScrollMove : std::uint8_t { Moved, Unchanged, NotAScrollKey };

// Moves `state` by Up/k, Down/j, Home/g, End/G, PageUp/b, PageDown/space,
// Ctrl+u and Ctrl+d; any other key leaves it untouched.
ScrollMove scroll_by_key(ScrollState& state, const pty::KeyEvent& key);

// Draws the scrollbar in the rightmost column of `area` when the area is at
// least 24 columns wide and the content does not fit.
void draw_scrollbar(const ScrollState& state, tui::Buffer& buf, tui::Rect area);

}  // namespace nolva
