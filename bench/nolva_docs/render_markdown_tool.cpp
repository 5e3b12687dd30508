// Renders a markdown file at a width in either theme as ANSI text, to look
// at the result in a terminal: render_markdown_tool FILE [WIDTH] [light].
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../ansi_text.hpp"
#include "panes/viewer/markdown.hpp"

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
  // Read whole, in blocks: a stream of any kind, without a string stream's copies.
  std::string source;
  for (char block[1 << 16]; in.read(block, sizeof block) || in.gcount() > 0;) source.append(block, std::size_t(in.gcount()));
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
  auto r = nolva::panes::viewer::render_markdown_rows(source, width, light);
  bench::SgrCache sgr;
  std::string out;
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    const tui::Style& line_style = r.rows.line_style(i);
    r.rows.each_span(i, [&](std::string_view text, const tui::Style& style) {
      out += sgr(line_style.patch(style));
      bench::append_printable(out, text);
    });
    out += "\x1b[0m\n";
    if (out.size() > (1u << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
