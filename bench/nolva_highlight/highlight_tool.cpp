// Highlights a file line by line as the files view does (syntax by its
// name, state carried from line to line) and writes it as ANSI text: the
// whole process that bench/highlight_vs_bat.sh times beside bat.
// highlight_tool FILE [light]
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "../ansi_text.hpp"
#include "panes/viewer/highlight.hpp"

int main(int argc, char** argv) {
  using namespace nolva::panes::viewer;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [light]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "Cannot read `%s`: give the path of a text file.\n", argv[1]);
    return 2;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  const SyntaxTheme theme = make_syntax_theme(syntax_for_path(argv[1], text), argc > 2 && std::string(argv[2]) == "light");
  LineHighlighter state = new_line_highlighter(theme);
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    for (const auto& span : highlight_line(theme, state, std::string_view(text).substr(start, end - start))) {
      out += bench::sgr(span.style);
      bench::append_printable(out, span.content);
    }
    out += "\x1b[0m\n";
    if (out.size() > (1u << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
    start = end + 1;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
