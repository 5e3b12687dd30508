// A vertical scrollbar along the right edge of an area: a track with a thumb
// whose length and place follow the viewport over the content. Keeps no
// scroll position; the caller's state says where the view stands.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/style.hpp"

namespace tui {

struct ScrollbarState {
  std::size_t content_length = 0;   // positions the view can take
  std::size_t position = 0;         // the current one
  std::size_t viewport_length = 0;  // rows shown at once
};

// Where the thumb stands on a track of `track` cells: its first cell and
// length. Divisions round to the nearest integer, halves up.
struct ThumbPlace {
  std::size_t start = 0;
  std::size_t length = 0;
  friend constexpr bool operator==(const ThumbPlace&, const ThumbPlace&) = default;
};
ThumbPlace thumb_place(const ScrollbarState& state, std::size_t track);

struct Scrollbar {
  std::string_view track_symbol = "│";
  std::string_view thumb_symbol = "█";
  std::optional<std::string_view> begin_symbol = "↑";
  std::optional<std::string_view> end_symbol = "↓";
  Style track_style;
  Style thumb_style;
  Style begin_style;
  Style end_style;

  // Draws in the rightmost column of `area`, over its full height.
  void render(Rect area, Buffer& buf, const ScrollbarState& state) const;
};

}  // namespace tui
