// Source lines as page rows with a line-number gutter, wrapped under it,
// recording the page row where each source line starts. The page that
// holds the builder and draws the rows is the files view's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/styled_rows.hpp"
#include "tui/text.hpp"

namespace nolva::panes::viewer::docs {

struct GutterStyle {
  std::uint16_t width = 0;  // columns of the number; 0: no gutter
  bool light = false;
};

// A text without colours whose lines are read as they are numbered, in the
// default style with tabs expanded: the lines highlighting gives such a text,
// without a list of them made first. Lines are asked for in ascending order.
class PlainSource {
 public:
  explicit PlainSource(std::string_view text) : text_(text) {}
  // Line `i` (0-based, split at line feeds); empty past the last line.
  std::string_view line(std::size_t i);

 private:
  std::string_view text_;
  std::size_t line_ = 0;  // the line that starts at `at_`
  std::size_t at_ = 0;    // text_.size() + 1 once past the last line
};

// The page builder's state that numbered rows work on.
struct PageBuilder {
  std::vector<std::vector<tui::Span>> source_lines;  // taken (left empty) when used
  std::optional<PlainSource> plain;  // read instead of source_lines when set
  StyledRows rows;
  std::vector<std::uint64_t> line_rows;  // per source line, the row where it starts
  std::vector<std::uint64_t> marks;      // ascending source lines whose start rows are wanted
  std::size_t mark_cursor = 0;
  std::vector<std::optional<std::uint64_t>> mark_rows;  // one per mark
  GutterStyle gutter;
  std::size_t wrap_width = 0;  // gutter included
  // Reused from line to line, so that a line costs no allocation of its own.
  std::vector<tui::Span> number;
  std::vector<tui::Span> blank;
  std::string shown;
  tui::Span plain_line;
};

// The number right-aligned in the gutter and a space, muted; empty without a gutter.
std::vector<tui::Span> gutter_number(const GutterStyle& style, std::uint64_t number);
// Blanks as wide as the gutter and its space; empty without a gutter.
std::vector<tui::Span> gutter_blank(const GutterStyle& style);

// Appends the rows of source lines [first, end).
void numbered_source_lines(PageBuilder& b, std::size_t first, std::size_t end);

}  // namespace nolva::panes::viewer::docs
