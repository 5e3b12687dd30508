// The sequence diagram canvas: rows of styled character cells that keep wide
// characters whole and zero-width marks with their character, and their
// conversion to styled lines. Knows nothing of lifelines or messages.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "tui/style.hpp"
#include "tui/text.hpp"

namespace nolva::panes::viewer::mermaid::seq {

inline constexpr char32_t kEmptyCell = 0x110000;
inline constexpr char32_t kContinuationCell = 0x110002;

struct StyledCell {
  char32_t code_point = kEmptyCell;
  tui::Style style;
};

struct CanvasRow {
  std::vector<StyledCell> cells;
  std::vector<std::pair<std::uint64_t, char32_t>> marks;  // zero-width characters by column

  explicit CanvasRow(std::uint64_t width) : cells(width) {}
};

// Writes one glyph at a column, or nothing when it has no width or does not
// fit; a wide character's two halves are never separated.
void put_cell(CanvasRow& row, std::uint64_t col, char32_t c, const tui::Style& style);

// Writes a text from a column; zero-width characters become marks of the
// character before them. Control characters are not drawn.
void put_text(CanvasRow& row, std::uint64_t col, std::string_view text, const tui::Style& style);

tui::Line canvas_row_to_spans(const CanvasRow& row);

}  // namespace nolva::panes::viewer::mermaid::seq
