// Rectangles and positions of 16-bit cells, with saturating arithmetic so that
// a layout never wraps around when a terminal is smaller than it asks for.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tui {

struct Position {
  std::uint16_t x = 0;  // column
  std::uint16_t y = 0;  // row
  friend constexpr bool operator==(const Position&, const Position&) = default;
};

constexpr std::uint16_t sat_add(std::uint16_t a, std::uint32_t b) {
  return std::uint16_t(std::min<std::uint32_t>(std::uint32_t(a) + b, 0xFFFF));
}
constexpr std::uint16_t sat_sub(std::uint16_t a, std::uint16_t b) {
  return a > b ? std::uint16_t(a - b) : std::uint16_t(0);
}

struct Rect {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;

  constexpr std::uint32_t area() const { return std::uint32_t(width) * height; }
  constexpr bool is_empty() const { return width == 0 || height == 0; }
  constexpr std::uint16_t left() const { return x; }
  constexpr std::uint16_t top() const { return y; }
  constexpr std::uint16_t right() const { return sat_add(x, width); }   // one past
  constexpr std::uint16_t bottom() const { return sat_add(y, height); }  // one past
  constexpr bool contains(Position p) const {
    return p.x >= x && p.x < right() && p.y >= y && p.y < bottom();
  }
  // The rectangle shrunk by a margin on each side, never below zero size.
  constexpr Rect inner(std::uint16_t horizontal, std::uint16_t vertical) const {
    if (width < 2u * horizontal || height < 2u * vertical) return Rect{sat_add(x, horizontal), sat_add(y, vertical), 0, 0};
    return Rect{std::uint16_t(x + horizontal), std::uint16_t(y + vertical),
                std::uint16_t(width - 2 * horizontal), std::uint16_t(height - 2 * vertical)};
  }
  constexpr Rect intersection(const Rect& o) const {
    std::uint16_t x1 = std::max(x, o.x), y1 = std::max(y, o.y);
    std::uint16_t x2 = std::min(right(), o.right()), y2 = std::min(bottom(), o.bottom());
    return Rect{x1, y1, sat_sub(x2, x1), sat_sub(y2, y1)};
  }
  constexpr bool intersects(const Rect& o) const { return !intersection(o).is_empty(); }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace tui
