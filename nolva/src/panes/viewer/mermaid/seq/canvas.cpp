// The sequence diagram canvas.
#include "panes/viewer/mermaid/seq/canvas.hpp"

#include <algorithm>

#include "tui/buffer.hpp"
#include "tui/width.hpp"

namespace nolva::panes::viewer::mermaid::seq {

namespace {

// Control characters (below 32 and 127 to 159) count as zero columns, so callers never draw them.
// Printable ASCII is one column, and anything else takes its width from tui::char_width.
std::uint64_t glyph_width(char32_t c) {
  if (c < 32 || (c >= 127 && c <= 159)) return 0;
  if (c <= 126) return 1;
  return std::uint64_t(tui::char_width(c));
}

void empty_cell(CanvasRow& row, std::uint64_t col) {
  row.cells[col] = StyledCell{};
  std::erase_if(row.marks, [col](const auto& m) { return m.first == col; });
}

}  // namespace

void put_cell(CanvasRow& row, std::uint64_t col, char32_t c, const tui::Style& style) {
  const std::uint64_t w = glyph_width(c);
  // A glyph that does not fit is dropped whole rather than cut. For example, a wide character at
  // column 9 of a 10-cell row needs 9 + 2 > 10 cells, so nothing is written.
  if (w == 0 || col + w > row.cells.size()) return;
  for (std::uint64_t k = col; k < col + w; ++k) {
    char32_t here = row.cells[k].code_point;
    // Overwriting either half of an existing wide character would orphan the other half, so that
    // neighbour is emptied as well. Every cleared cell also loses its marks.
    if (here == kContinuationCell && k > 0) empty_cell(row, k - 1);
    if (k + 1 < row.cells.size() && row.cells[k + 1].code_point == kContinuationCell &&
        here != kContinuationCell)
      empty_cell(row, k + 1);
    empty_cell(row, k);
  }
  row.cells[col] = {c, style};
  if (w == 2) row.cells[col + 1] = {kContinuationCell, style};
}

void put_text(CanvasRow& row, std::uint64_t col, std::string_view text, const tui::Style& style) {
  bool put_any = false;
  std::uint64_t last = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = tui::next_scalar(text, i);
    std::uint64_t w = glyph_width(c);
    // Only printable ASCII and non-control characters with width take cells. `last` remembers the
    // column of the latest one, so that following zero-width characters can attach to it.
    if ((c >= 32 && c <= 126) || (c >= 160 && w > 0)) {
      put_cell(row, col, c, style);
      put_any = true;
      last = col;
      col += w;
      continue;
    }
    // A control character would take a column on screen of its own; only
    // true zero-width characters ride along with the character before.
    if (tui::is_control(c)) continue;
    // The check on the held cell keeps a mark off a cell that a glyph too wide to fit left empty.
    if (put_any && last < row.cells.size()) {
      char32_t held = row.cells[last].code_point;
      if (held != kEmptyCell && held != kContinuationCell) row.marks.emplace_back(last, c);
    }
  }
}

tui::Line canvas_row_to_spans(const CanvasRow& row) {
  std::uint64_t len = row.cells.size();
  while (len > 0 && row.cells[len - 1].code_point == kEmptyCell) --len;
  tui::Line line;
  std::string text;
  tui::Style current;
  auto close = [&] {
    if (!text.empty()) line.spans.emplace_back(std::move(text), current);
    text.clear();
  };
  for (std::uint64_t c = 0; c < len; ++c) {
    const StyledCell& cell = row.cells[c];
    if (cell.code_point == kContinuationCell) continue;
    // Empty cells take the default style, so the blanks between styled glyphs form unstyled spans.
    tui::Style style = cell.code_point == kEmptyCell ? tui::Style{} : cell.style;
    if (!(style == current)) {
      close();
      current = style;
    }
    if (cell.code_point == kEmptyCell) {
      text += ' ';
      continue;
    }
    tui::append_utf8(text, cell.code_point);
    // Marks follow their glyph in the order they were added.
    for (const auto& [col, mark] : row.marks)
      if (col == c) tui::append_utf8(text, mark);
  }
  close();
  return line;
}

}  // namespace nolva::panes::viewer::mermaid::seq
