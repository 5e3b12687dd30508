// The one way into the diagram code: a mermaid block's text becomes rows of
// styled text (a drawing, an outline or a listing), or none when the caller
// should show the block as code. Parsing and drawing live beside this file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panes/viewer/markdown_palette.hpp"
#include "tui/text.hpp"

namespace nolva::panes::viewer::mermaid {

using viewer::MarkdownPalette;

// Reads a block's source lines in order: split at line feeds (a carriage
// return before one dropped), "%%" comments outside quotes cut, trimmed,
// empty lines skipped.
class SourceLines {
 public:
  explicit SourceLines(std::string_view text) : rest_(text) {
    if (text.empty()) rest_.reset();
  }
  std::optional<std::string> next();

 private:
  std::optional<std::string_view> rest_;
};

// One line without its "%%" comment (outside double quotes), trimmed.
std::string_view strip_mermaid_comment(std::string_view line);

// The block's text (without its final line feed), the columns available and
// the palette of the current theme. None means: draw the block as code.
std::optional<std::vector<tui::Line>> render_mermaid_block(std::string_view text,
                                                           std::uint16_t width,
                                                           const MarkdownPalette& palette);

}  // namespace nolva::panes::viewer::mermaid
