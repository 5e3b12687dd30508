// Styled lines written as ANSI text, for the command-line tools that run
// nolva's renderers as whole processes beside their peers.
#pragma once

#include <string>
#include <utility>
#include <vector>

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

// sgr of each style met, made once: a page holds a few dozen styles.
class SgrCache {
 public:
  const std::string& operator()(const tui::Style& s) {
    if (last_ < made_.size() && made_[last_].first == s) return made_[last_].second;
    for (last_ = 0; last_ < made_.size(); ++last_)
      if (made_[last_].first == s) return made_[last_].second;
    made_.emplace_back(s, sgr(s));
    return made_.back().second;
  }

 private:
  std::vector<std::pair<tui::Style, std::string>> made_;
  std::size_t last_ = 0;
};

// The text without control characters, so that a file cannot send escape
// sequences to the terminal through a tool. Printable ASCII goes through as
// it is, a run at a time.
inline void append_printable(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t run = i;
    while (run < text.size() && text[run] >= 0x20 && text[run] < 0x7F) ++run;
    out.append(text, i, run - i);
    if ((i = run) == text.size()) break;
    const char32_t c = tui::next_scalar(text, i);
    if (!tui::is_control(c)) tui::append_utf8(out, c);
  }
}

}  // namespace bench
