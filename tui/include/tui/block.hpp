// Bordered blocks: a frame of line-drawing characters around an area, with a
// title on the top border, an optional fill style and padding. Draws only
// the frame; what goes inside is the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"

namespace tui {

enum class Borders : std::uint8_t { None = 0, Top = 1, Right = 2, Bottom = 4, Left = 8, All = 15 };
constexpr Borders operator|(Borders a, Borders b) { return Borders(std::uint8_t(a) | std::uint8_t(b)); }
constexpr bool has(Borders set, Borders b) { return (std::uint8_t(set) & std::uint8_t(b)) == std::uint8_t(b); }

struct BorderSet {
  std::string_view top_left, top_right, bottom_left, bottom_right, vertical, horizontal;
};
namespace border {
inline constexpr BorderSet plain{"┌", "┐", "└", "┘", "│", "─"};
inline constexpr BorderSet rounded{"╭", "╮", "╰", "╯", "│", "─"};
inline constexpr BorderSet double_line{"╔", "╗", "╚", "╝", "║", "═"};
inline constexpr BorderSet thick{"┏", "┓", "┗", "┛", "┃", "━"};
}  // namespace border

struct Padding {
  std::uint16_t left = 0, right = 0, top = 0, bottom = 0;
};

struct Block {
  Borders borders = Borders::None;
  BorderSet border_set = border::plain;
  Style border_style;
  Style style;                 // patched over the whole area first (the fill)
  std::optional<Line> title;   // on the top border, placed by its alignment
  Padding padding;

  static Block bordered() { return Block{.borders = Borders::All}; }

  // The area left inside the borders and the padding.
  Rect inner(Rect area) const;
  void render(Rect area, Buffer& buf) const;
};

}  // namespace tui
