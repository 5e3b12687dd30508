// Constraint layout: an area split into rows or columns by lengths, minimums,
// maximums, percentages, ratios and fill weights. Pure arithmetic over
// rectangles; what is drawn in the parts is the caller's.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tui/rect.hpp"

namespace tui {

enum class Direction : std::uint8_t { Horizontal, Vertical };

struct Constraint {
  enum class Kind : std::uint8_t { Length, Min, Max, Percentage, Ratio, Fill };
  Kind kind = Kind::Length;
  std::uint32_t a = 0;  // the length, bound, percentage, numerator or weight
  std::uint32_t b = 1;  // Ratio: the denominator

  static constexpr Constraint length(std::uint32_t n) { return {Kind::Length, n}; }
  static constexpr Constraint min(std::uint32_t n) { return {Kind::Min, n}; }
  static constexpr Constraint max(std::uint32_t n) { return {Kind::Max, n}; }
  static constexpr Constraint percentage(std::uint32_t p) { return {Kind::Percentage, p}; }
  static constexpr Constraint ratio(std::uint32_t num, std::uint32_t den) { return {Kind::Ratio, num, den}; }
  static constexpr Constraint fill(std::uint32_t weight = 1) { return {Kind::Fill, weight}; }
};

// The rules, in order:
// 1. Each part asks for its size: a length its length, a percentage or ratio
//    its share of the room (rounded down), a minimum or maximum its bound, a
//    fill nothing.
// 2. When the asks exceed the room, parts give way in this order until they
//    fit: maximums, then percentages and ratios, then lengths, then minimums;
//    within a group in proportion to their asks.
// 3. Room left over goes to the fills by weight; without fills, to the
//    minimums alike; without those, it stays empty after the last part.
struct Layout {
  Direction direction = Direction::Vertical;
  std::vector<Constraint> constraints;
  std::uint16_t margin = 0;   // on every side of the area
  std::uint16_t spacing = 0;  // between neighbouring parts

  static Layout vertical(std::initializer_list<Constraint> c) { return {Direction::Vertical, c}; }
  static Layout horizontal(std::initializer_list<Constraint> c) { return {Direction::Horizontal, c}; }

  // One rectangle per constraint, in order, inside `area`.
  std::vector<Rect> split(Rect area) const;
};

}  // namespace tui
