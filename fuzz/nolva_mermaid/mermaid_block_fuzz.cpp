// Mermaid-like text, either raw or built from the grammar's own tokens, is
// drawn at random widths: no crash, no hang, no row wider than the width and
// no control character written out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "panes/viewer/mermaid/lex.hpp"
#include "panes/viewer/mermaid/mermaid.hpp"
#include "tui/buffer.hpp"

namespace {

constexpr std::string_view kHeaders[] = {
    "flowchart TD\n", "graph LR\n", "flowchart BT\n", "graph RL\n", "sequenceDiagram\n", "graph\n",
};

constexpr std::string_view kTokens[] = {
    "A", "B", "C", "node_1", "x", "o", "日本語", "e\u0301", "\U0001F1EF\U0001F1F5", "\u200b",
    "[", "]", "(", ")", "{", "}", "([", "])", "[[", "]]", "[(", ")]", "((", "))", "[/", "/]",
    "[\\", "\\]", "{{", "}}", ">", "-->", "---", "--", "-.->", "==>", "<-->", "o--o", "x--x",
    "--o", "--x", "-.-", "===", "|", "|yes|", "&", ":::hot", ";", "\n", " ", "  ", "\t", "\r\n",
    "\"", "<br>", "<br/>", "%%", "#quot;", "&amp;", "&lt;", "subgraph", "end", "style A fill:#f00",
    "->", "->>", "-->>", "-x", "--x", "-)", "--)", "<<->>", "<<-->>", "+", "-", ":", ",",
    "participant ", "actor ", " as ", "Note ", "note ", "over ", "left of ", "right of ",
    "loop ", "alt ", "else ", "opt ", "par ", "and ", "critical ", "option ", "break ", "rect ",
    "activate ", "deactivate ", "autonumber", "autonumber 10 5", "autonumber off", "title ",
    "1", "18446744073709551615", "a long label with several words", "\x07", "\x1b[31m",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool raw = (data[0] & 1) == 0;
  // Mostly ordinary widths, now and then the narrow edge below 8 columns.
  std::uint16_t width = std::uint16_t(data[1] | (data[2] << 8));
  width = (data[0] & 2) ? std::uint16_t(width % 8) : std::uint16_t(width % 400);
  std::string text;
  if (raw) {
    text.assign(reinterpret_cast<const char*>(data + 3), size - 3);
  } else {
    text = kHeaders[(data[0] >> 2) % std::size(kHeaders)];
    for (std::size_t i = 3; i < size; ++i) text += kTokens[data[i] % std::size(kTokens)];
  }
  auto rows = nolva::panes::viewer::mermaid::render_mermaid_block(
      text, width, nolva::panes::viewer::kDarkPalette);
  if (!rows) return 0;
  for (const auto& row : *rows) {
    const std::string text = row.text();
    if (nolva::panes::viewer::mermaid::display_width(text) > width) __builtin_trap();
    // A control character would take a column of its own on screen, or act
    // on the terminal: none is ever written out.
    for (std::size_t i = 0; i < text.size();)
      if (tui::is_control(tui::next_scalar(text, i))) __builtin_trap();
  }
  return 0;
}
