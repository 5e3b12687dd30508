// Styled lines written as ANSI text, for the command-line tools that run
// nolva's renderers as whole processes beside their peers.
#pragma once

#include <string>

#include "tui/buffer.hpp"
#include "tui/text.hpp"

namespace bench {

inline std::string sgr(const tui::Style& s) {
  std::string out = "\x1b[0";
  auto colour = [&](const std::optional<tui::Color>& c, int base) {
    if (c && c->kind == tui::Color::Kind::Rgb)
      out += ";" + std::to_string(base) + ";2;" + std::to_string(c->r) + ";" + std::to_string(c->g) + ";" +
             std::to_string(c->b);
  };
  colour(s.fg, 38);
  colour(s.bg, 48);
  if (tui::has(s.add_modifier, tui::Modifier::Bold)) out += ";1";
  if (tui::has(s.add_modifier, tui::Modifier::Italic)) out += ";3";
  if (tui::has(s.add_modifier, tui::Modifier::Underlined)) out += ";4";
  if (tui::has(s.add_modifier, tui::Modifier::CrossedOut)) out += ";9";
  return out + "m";
}

// The text without control characters, so that a file cannot send escape
// sequences to the terminal through a tool.
inline void append_printable(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = tui::next_scalar(text, i);
    if (!tui::is_control(c)) tui::append_utf8(out, c);
  }
}

}  // namespace bench
