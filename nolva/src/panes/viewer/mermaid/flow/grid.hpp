// The character grid a flowchart is painted on: one code point and one kind
// per cell, combined characters kept with their cell. Knows nothing of boxes
// or edges; the drawing and the routing paint on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "panes/viewer/markdown_palette.hpp"
#include "tui/text.hpp"

namespace nolva::panes::viewer::mermaid::flow {

enum class CellKind : std::uint8_t { Empty = 0, Border = 1, Label = 2, EdgeLine = 3, CrossMark = 4 };

struct FlowGrid {
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
  std::vector<char32_t> chars;  // 32 is empty; 0 is the right half of a wide character
  std::vector<CellKind> kinds;
  std::unordered_map<std::uint64_t, std::string> extras;

  FlowGrid(std::uint64_t rows, std::uint64_t cols);

  bool inside(std::uint64_t row, std::uint64_t col) const { return row < rows && col < cols; }
  // Replaces the cell's character and kind and drops its extra text; a cell
  // outside the grid is skipped.
  void set(std::uint64_t row, std::uint64_t col, char32_t c, CellKind kind);
  char32_t at(std::uint64_t row, std::uint64_t col) const { return chars[row * cols + col]; }
  CellKind kind_at(std::uint64_t row, std::uint64_t col) const { return kinds[row * cols + col]; }
};

// Writes a label from (row, col) cluster by cluster; stops at the first
// cluster that does not fit whole. Control characters are not drawn.
void put_grid_text(FlowGrid& grid, std::uint64_t row, std::uint64_t col, std::string_view text);

// One line per grid row, trailing blanks dropped, coloured by cell kind.
std::vector<tui::Line> grid_to_lines(const FlowGrid& grid, const MarkdownPalette& palette);

}  // namespace nolva::panes::viewer::mermaid::flow
