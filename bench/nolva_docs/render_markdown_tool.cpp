// Renders a markdown file at a width in either theme as ANSI text, to look
// at the result in a terminal: render_markdown_tool FILE [WIDTH] [light].
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "panes/viewer/markdown.hpp"
#include "tui/buffer.hpp"

namespace {

std::string sgr(const tui::Style& s) {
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
// sequences to the terminal through the tool.
std::string printable(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = tui::next_scalar(text, i);
    if (!tui::is_control(c)) tui::append_utf8(out, c);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [WIDTH] [light]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "Cannot read `%s`: give the path of a markdown file.\n", argv[1]);
    return 2;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::size_t width = 80;
  if (argc > 2) {
    char* end = nullptr;
    width = std::strtoul(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || width == 0 || width > 1000) {
      std::fprintf(stderr, "Cannot render at width `%s`: give a number of columns from 1 to 1000.\n", argv[2]);
      return 2;
    }
  }
  const bool light = argc > 3 && std::string(argv[3]) == "light";
  auto r = nolva::panes::viewer::render_markdown(ss.str(), width, light);
  for (const auto& line : r.lines) {
    std::string out;
    for (const auto& span : line.spans) out += sgr(line.style.patch(span.style)) + printable(span.content);
    std::printf("%s\x1b[0m\n", out.c_str());
  }
  return 0;
}
