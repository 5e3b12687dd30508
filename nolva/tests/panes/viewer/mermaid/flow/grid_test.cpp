/*
 * These tests cover FlowGrid, a grid of characters where each cell also has a kind and can carry
 * extra text stored under the index row * columns + column. put_grid_text writes text into the
 * grid one cluster at a time, and grid_to_lines turns each row into styled spans. A wide character
 * takes two cells: the first holds the character and the second holds 0. Combining marks and the
 * rest of a cluster go into extras, attached to the cell of the base character.
 */
#include "panes/viewer/mermaid/flow/grid.hpp"

#include <gtest/gtest.h>

namespace nolva::panes::viewer::mermaid::flow {
namespace {

const MarkdownPalette& palette = kDarkPalette;

// Converts the whole grid on every call and keeps only the text of one row.
std::string row_text(const FlowGrid& g, std::size_t r) { return grid_to_lines(g, palette)[r].text(); }

TEST(PutGridText, WideCharactersTakeTwoCells) {
  FlowGrid g(1, 10);
  put_grid_text(g, 0, 1, "日本x");
  EXPECT_EQ(g.at(0, 1), U'日');
  // The cell that continues a wide character holds 0 and adds nothing to the output.
  EXPECT_EQ(g.at(0, 2), 0u);
  EXPECT_EQ(g.at(0, 3), U'本');
  EXPECT_EQ(g.at(0, 5), U'x');
  EXPECT_EQ(row_text(g, 0), " 日本x");
}

TEST(PutGridText, ClustersKeepCombinedCharactersTogether) {
  FlowGrid g(1, 10);
  put_grid_text(g, 0, 0, "e\u0301x");
  EXPECT_EQ(g.at(0, 0), U'e');
  EXPECT_EQ(g.extras.at(0), "\u0301");
  EXPECT_EQ(g.at(0, 1), U'x');
  EXPECT_EQ(row_text(g, 0), "e\u0301x");

  FlowGrid flags(1, 10);
  // A pair of regional indicators forms one wide cluster across cells 0 and 1. The third indicator
  // starts a new cluster at cell 2.
  put_grid_text(flags, 0, 0, "\U0001F1EF\U0001F1F5\U0001F1EB");
  EXPECT_EQ(flags.at(0, 0), U'\U0001F1EF');
  EXPECT_EQ(flags.extras.at(0), "\U0001F1F5");
  EXPECT_EQ(flags.at(0, 2), U'\U0001F1EB');

  FlowGrid zwj(1, 10);
  put_grid_text(zwj, 0, 0, "\U0001F468\u200D\U0001F469y");
  EXPECT_EQ(zwj.extras.at(0), "\u200D\U0001F469");
}

TEST(PutGridText, StopsAtTheEdgeWithoutSplittingAWideCharacter) {
  FlowGrid g(1, 4);
  // Placing 日 at column 3 would need columns 3 and 4 of a four-column grid, so it is dropped
  // rather than cut in half.
  put_grid_text(g, 0, 1, "ab日");
  EXPECT_EQ(row_text(g, 0), " ab");
  // Row 3 is outside a one-row grid.
  put_grid_text(g, 3, 0, "zz");  // a row outside writes nothing
  EXPECT_EQ(row_text(g, 0), " ab");
}

TEST(PutGridText, ControlCharactersAreNotDrawn) {
  FlowGrid g(1, 5);
  put_grid_text(g, 0, 0, "a\x07" "b\x1b");
  EXPECT_EQ(row_text(g, 0), "ab");
}

TEST(PutGridText, LeadingZeroWidthJoinsTheFirstCell) {
  FlowGrid g(1, 5);
  // A leading mark with no base character is attached to the first cell written. When the mark is
  // written alone, it sits on a blank cell, and that cell is kept when the row is printed.
  put_grid_text(g, 0, 1, "\u0301a");
  EXPECT_EQ(g.at(0, 1), U'a');
  EXPECT_EQ(g.extras.at(1), "\u0301");
  FlowGrid only(1, 5);
  put_grid_text(only, 0, 2, "\u0301");
  EXPECT_EQ(only.extras.at(2), "\u0301");
  EXPECT_EQ(row_text(only, 0), "   \u0301");
}

// Borders take the muted colour, label text takes the text colour, and crosses take the caution
// colour. A blank between drawn cells becomes an unstyled span. Trailing blanks are trimmed, so a
// blank row has no spans.
TEST(GridToLines, TrimsRowsAndColoursByKind) {
  FlowGrid g(3, 8);
  g.set(0, 0, U'┌', CellKind::Border);
  put_grid_text(g, 0, 1, "ab");
  g.set(0, 3, U'┐', CellKind::Border);
  g.set(0, 5, U'╳', CellKind::CrossMark);
  auto lines = grid_to_lines(g, palette);
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_EQ(lines[0].spans.size(), 5u);
  EXPECT_EQ(lines[0].spans[0], tui::Span("┌", tui::fg(palette.muted)));
  EXPECT_EQ(lines[0].spans[1], tui::Span("ab", tui::fg(palette.text)));
  EXPECT_EQ(lines[0].spans[2], tui::Span("┐", tui::fg(palette.muted)));
  EXPECT_EQ(lines[0].spans[3], tui::Span(" ", tui::Style{}));
  EXPECT_EQ(lines[0].spans[4], tui::Span("╳", tui::fg(palette.caution)));
  EXPECT_TRUE(lines[1].spans.empty());
  // Index 2 * 8 + 4 is row 2, column 4 of the eight-column grid.
  g.extras[2 * 8 + 4] = "\u0301";  // a space with extra text is kept
  EXPECT_EQ(grid_to_lines(g, palette)[2].text(), "     \u0301");
}

// Rows and columns at or past the grid size are ignored rather than written.
TEST(FlowGridSet, OutsideIsSkipped) {
  FlowGrid g(2, 2);
  g.set(2, 0, U'x', CellKind::Label);
  g.set(0, 2, U'x', CellKind::Label);
  EXPECT_EQ(grid_to_lines(g, palette)[0].text(), "");
}

}  // namespace
}  // namespace nolva::panes::viewer::mermaid::flow
