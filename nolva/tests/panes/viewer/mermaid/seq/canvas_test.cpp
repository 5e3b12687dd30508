/*
 * Exercises the cell canvas behind sequence pictures. A wide character fills its cell plus a
 * continuation cell, and overwriting either half empties both. Combining marks ride with the cell
 * before them, and control characters are not drawn. A row becomes spans, with runs of equal style
 * merged. Writes past the right edge or outside the row are clipped.
 */
#include "panes/viewer/mermaid/seq/canvas.hpp"

#include <gtest/gtest.h>

namespace nolva::panes::viewer::mermaid::seq {
namespace {

const tui::Style red = tui::fg(tui::colors::Red);
const tui::Style blue = tui::fg(tui::colors::Blue);

TEST(Canvas, WideCharactersStayWhole) {
  CanvasRow row(8);
  put_cell(row, 3, U'日', red);
  EXPECT_EQ(row.cells[3].code_point, U'日');
  EXPECT_EQ(row.cells[4].code_point, kContinuationCell);
  put_cell(row, 4, U'│', red);  // the right half empties the left one too
  EXPECT_EQ(row.cells[3].code_point, kEmptyCell);
  EXPECT_EQ(row.cells[4].code_point, U'│');

  put_cell(row, 3, U'日', red);
  put_cell(row, 3, U'│', red);  // the left half empties the right one too
  EXPECT_EQ(row.cells[4].code_point, kEmptyCell);

  put_cell(row, 7, U'日', red);  // the last column has no room for it
  EXPECT_EQ(row.cells[7].code_point, kEmptyCell);
  put_cell(row, 8, U'x', red);  // outside: nothing
  // Only the │ at column 3 is left: empty cells before it come out as spaces, and trailing empty
  // cells give no text.
  EXPECT_EQ(canvas_row_to_spans(row).text(), "   │");
}

TEST(Canvas, MarksRideWithTheirCharacter) {
  CanvasRow row(6);
  put_text(row, 0, "e\u0301x", red);
  auto line = canvas_row_to_spans(row);
  ASSERT_EQ(line.spans.size(), 1u);
  EXPECT_EQ(line.spans[0], tui::Span("e\u0301x", red));

  CanvasRow lead(6);
  put_text(lead, 0, "\u0301a", red);  // nothing before it: dropped
  EXPECT_EQ(canvas_row_to_spans(lead).text(), "a");

  put_cell(row, 0, U'z', red);  // overwriting the letter drops its accent
  EXPECT_EQ(canvas_row_to_spans(row).text(), "zx");
}

TEST(Canvas, ControlCharactersAreNotDrawn) {
  CanvasRow row(6);
  put_text(row, 0, "a\x07" "b", red);
  put_cell(row, 4, U'\x1b', red);
  put_cell(row, 5, U'\u0085', red);
  EXPECT_EQ(canvas_row_to_spans(row).text(), "ab");
}

// Empty cells between drawn ones become a default-style space span, so "ab c d" gives five spans:
// "ab", space, "c", space, "d".
TEST(Canvas, RowsToSpans) {
  CanvasRow empty(5);
  EXPECT_TRUE(canvas_row_to_spans(empty).spans.empty());

  CanvasRow row(10);
  put_cell(row, 0, U'a', red);
  put_cell(row, 1, U'b', red);
  put_cell(row, 3, U'c', red);
  put_cell(row, 5, U'd', blue);
  auto line = canvas_row_to_spans(row);
  EXPECT_EQ(line.text(), "ab c d");
  ASSERT_EQ(line.spans.size(), 5u);
  EXPECT_EQ(line.spans[0], tui::Span("ab", red));
  EXPECT_EQ(line.spans[1], tui::Span(" ", tui::Style{}));
  EXPECT_EQ(line.spans[2], tui::Span("c", red));
  EXPECT_EQ(line.spans[4], tui::Span("d", blue));
}

TEST(Canvas, TextClipsAtTheRightEdge) {
  CanvasRow row(4);
  // "ab" fills columns 1 and 2; 日 would need columns 3 and 4 but the row ends at 3, so nothing
  // after "ab" is drawn.
  put_text(row, 1, "ab日c", red);
  EXPECT_EQ(canvas_row_to_spans(row).text(), " ab");
}

}  // namespace
}  // namespace nolva::panes::viewer::mermaid::seq
