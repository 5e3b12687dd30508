// Thumb placement and drawing of the vertical scrollbar.
#include "tui/scrollbar.hpp"

#include <algorithm>

namespace tui {

namespace {
// a * b / c rounded to nearest, halves up; 0 when c is 0.
std::size_t mul_div_round(std::size_t a, std::size_t b, std::size_t c) {
  if (c == 0) return 0;
  const unsigned __int128 n = (unsigned __int128)a * b;
  return std::size_t((2 * n + c) / (2 * (unsigned __int128)c));
}
}  // namespace

ThumbPlace thumb_place(const ScrollbarState& state, std::size_t track) {
  if (track == 0) return {};
  // The whole run the thumb stands for: every top position plus the view.
  const std::size_t last = state.content_length > 0 ? state.content_length - 1 : 0;
  const std::size_t total = last + state.viewport_length;
  if (total == 0) return {0, track};
  std::size_t length = std::clamp<std::size_t>(mul_div_round(track, state.viewport_length, total), 1, track);
  std::size_t start = mul_div_round(std::min(state.position, last), track, total);
  start = std::min(start, track - length);
  return {start, length};
}

void Scrollbar::render(Rect area, Buffer& buf, const ScrollbarState& state) const {
  area = area.intersection(buf.area());
  if (area.is_empty()) return;
  const std::uint16_t x = std::uint16_t(area.right() - 1);
  std::uint16_t y = area.y;
  std::uint16_t end = area.bottom();
  auto put = [&](std::uint16_t row, std::string_view symbol, const Style& style) { buf.put(x, row, symbol, style); };
  if (begin_symbol && y < end) put(y++, *begin_symbol, begin_style);
  if (end_symbol && y < end) put(--end, *end_symbol, end_style);
  const std::size_t track = std::size_t(end - y);
  const ThumbPlace thumb = thumb_place(state, track);
  for (std::size_t i = 0; i < track; ++i) {
    bool on_thumb = i >= thumb.start && i < thumb.start + thumb.length;
    put(std::uint16_t(y + i), on_thumb ? thumb_symbol : track_symbol, on_thumb ? thumb_style : track_style);
  }
}

}  // namespace tui
