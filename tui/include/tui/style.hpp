// Colours, modifiers and styles of terminal cells: the vocabulary every view
// draws with. Owns no drawing; the buffer and the frame writer apply these.
#pragma once

#include <cstdint>
#include <optional>

namespace tui {

// A terminal colour: the default (Reset), one of the sixteen named colours,
// an entry of the 256-colour table, or 24-bit RGB.
struct Color {
  enum class Kind : std::uint8_t { Reset, Named, Indexed, Rgb };
  Kind kind = Kind::Reset;
  std::uint8_t index = 0;  // Named: 0..15 in ANSI order; Indexed: 0..255
  std::uint8_t r = 0, g = 0, b = 0;

  static constexpr Color reset() { return {}; }
  static constexpr Color named(std::uint8_t n) { return {Kind::Named, n, 0, 0, 0}; }
  static constexpr Color indexed(std::uint8_t i) { return {Kind::Indexed, i, 0, 0, 0}; }
  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {Kind::Rgb, 0, r, g, b};
  }
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

// The sixteen named colours, by their usual terminal names. The bright half
// follows the common convention of terminal UI libraries: Gray is ANSI 7
// (white), DarkGray is ANSI 8 (bright black), White is ANSI 15.
namespace colors {
inline constexpr Color Reset = Color::reset();
inline constexpr Color Black = Color::named(0);
inline constexpr Color Red = Color::named(1);
inline constexpr Color Green = Color::named(2);
inline constexpr Color Yellow = Color::named(3);
inline constexpr Color Blue = Color::named(4);
inline constexpr Color Magenta = Color::named(5);
inline constexpr Color Cyan = Color::named(6);
inline constexpr Color Gray = Color::named(7);
inline constexpr Color DarkGray = Color::named(8);
inline constexpr Color LightRed = Color::named(9);
inline constexpr Color LightGreen = Color::named(10);
inline constexpr Color LightYellow = Color::named(11);
inline constexpr Color LightBlue = Color::named(12);
inline constexpr Color LightMagenta = Color::named(13);
inline constexpr Color LightCyan = Color::named(14);
inline constexpr Color White = Color::named(15);
}  // namespace colors

// Text modifiers as a bit set.
enum class Modifier : std::uint16_t {
  None = 0,
  Bold = 1 << 0,
  Dim = 1 << 1,
  Italic = 1 << 2,
  Underlined = 1 << 3,
  SlowBlink = 1 << 4,
  RapidBlink = 1 << 5,
  Reversed = 1 << 6,
  Hidden = 1 << 7,
  CrossedOut = 1 << 8,
};
constexpr Modifier operator|(Modifier a, Modifier b) {
  return Modifier(std::uint16_t(a) | std::uint16_t(b));
}
constexpr Modifier operator&(Modifier a, Modifier b) {
  return Modifier(std::uint16_t(a) & std::uint16_t(b));
}
constexpr Modifier operator~(Modifier a) { return Modifier(~std::uint16_t(a) & 0x1FF); }
constexpr Modifier& operator|=(Modifier& a, Modifier b) { return a = a | b; }
constexpr Modifier& operator&=(Modifier& a, Modifier b) { return a = a & b; }
constexpr bool has(Modifier set, Modifier m) { return (set & m) == m && m != Modifier::None; }

// A style is a patch: unset colours leave what is below them, and modifiers
// are added and removed. Patching one style with another gives the style of
// drawing the second over the first.
struct Style {
  std::optional<Color> fg;
  std::optional<Color> bg;
  std::optional<Color> underline_color;
  Modifier add_modifier = Modifier::None;
  Modifier sub_modifier = Modifier::None;

  constexpr Style fg_(Color c) const { Style s = *this; s.fg = c; return s; }
  constexpr Style bg_(Color c) const { Style s = *this; s.bg = c; return s; }
  constexpr Style add(Modifier m) const {
    Style s = *this;
    s.add_modifier |= m;
    s.sub_modifier &= ~m;
    return s;
  }
  constexpr Style remove(Modifier m) const {
    Style s = *this;
    s.sub_modifier |= m;
    s.add_modifier &= ~m;
    return s;
  }
  // Draw `over` on top of this style.
  constexpr Style patch(const Style& over) const {
    Style s = *this;
    if (over.fg) s.fg = over.fg;
    if (over.bg) s.bg = over.bg;
    if (over.underline_color) s.underline_color = over.underline_color;
    s.add_modifier = (s.add_modifier & ~over.sub_modifier) | over.add_modifier;
    s.sub_modifier = (s.sub_modifier & ~over.add_modifier) | over.sub_modifier;
    return s;
  }
  friend constexpr bool operator==(const Style&, const Style&) = default;
};

constexpr Style fg(Color c) { return Style{}.fg_(c); }
constexpr Style bg(Color c) { return Style{}.bg_(c); }

}  // namespace tui
