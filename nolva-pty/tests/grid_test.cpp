#include "../src/grid.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace nolva::pty {
namespace {

GridCell cell(char32_t ch, CellColor fg = {}, CellColor bg = {}, std::uint8_t attrs = 0, std::uint8_t width = 1) {
  return GridCell{ch, fg, bg, width, attrs};
}

GridRow row_of(std::vector<GridCell> cells, std::vector<GridMark> marks = {}, bool wraps = false) {
  GridRow row;
  row.used = cells.size();
  row.cells = std::move(cells);
  row.cells.resize(12, GridCell{});
  row.marks = std::move(marks);
  row.wraps = wraps;
  return row;
}

GridRow text_row(std::u32string_view text) {
  std::vector<GridCell> cells;
  for (char32_t c : text) cells.push_back(cell(c));
  return row_of(std::move(cells));
}

// Rows of every kind the small form has: ASCII and wider characters, style
// runs, combining marks, the covered half of a wide character, blanks.
std::vector<GridRow> sample_rows() {
  const CellColor red = CellColor::indexed(1), rgb = CellColor::rgb(1, 2, 3);
  return {
      text_row(U"plain text"),
      row_of({cell(U'a', red), cell(U'b', red), cell(U'c', rgb, red, GridCell::kBold), cell(U' '),
              cell(U'd', {}, rgb, GridCell::kInverse | GridCell::kDim)}),
      row_of({cell(U'\u4e2d', {}, {}, 0, 2), cell(kCoveredCell, {}, {}, 0, 0), cell(U'e'), cell(U'x')},
             {{2, U"\u0301\u0302"}, {3, U"\u0308"}}),
      row_of({cell(0), cell(0, {}, red)}),
      row_of({}, {}, true),
      row_of({}),
  };
}

TEST(ScrollbackRow, KeepsEveryCellMarkAndWrapOfItsRow) {
  for (const GridRow& row : sample_rows()) {
    const ScrollbackRow kept(row, row.used);
    SCOPED_TRACE(testing::Message() << "row of " << row.used << " cells");
    EXPECT_EQ(kept.used(), row.used);
    EXPECT_EQ(kept.wraps(), row.wraps);
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      EXPECT_EQ(kept.cell(c), row.cells[c]) << "cell " << c;
      const std::u32string* marks = row.marks_at(c);
      EXPECT_EQ(kept.marks_at(c), marks != nullptr ? std::u32string_view(*marks) : std::u32string_view()) << c;
    }
    const GridRow back = kept.unpack();
    EXPECT_EQ(back.used, row.used);
    EXPECT_EQ(back.wraps, row.wraps);
    ASSERT_EQ(back.cells.size(), row.used);
    for (std::size_t c = 0; c < row.used; ++c) EXPECT_EQ(back.cells[c], row.cells[c]);
    ASSERT_EQ(back.marks.size(), row.marks.size());
    for (std::size_t i = 0; i < row.marks.size(); ++i) EXPECT_EQ(back.marks[i].more, row.marks[i].more);
    EXPECT_TRUE(kept.same_as(row, row.used));
    // Copies are one row.
    const ScrollbackRow copy = kept;
    EXPECT_TRUE(copy.shares_with(kept));
    EXPECT_EQ(copy.cell(0), kept.cell(0));
  }
}

// A row is taken for another only when every cell, mark and the wrap agree:
// one that differs anywhere would show the other's cells.
TEST(ScrollbackRow, IsTheSameAsNoRowThatDiffersInAnything) {
  const GridRow base = sample_rows()[2];
  const ScrollbackRow kept(base, base.used);
  struct Change {
    const char* name;
    void (*apply)(GridRow&);
  };
  const Change changes[] = {
      {"a character", [](GridRow& r) { r.cells[3].ch = U'y'; }},
      {"a foreground", [](GridRow& r) { r.cells[3].fg = CellColor::indexed(2); }},
      {"a background", [](GridRow& r) { r.cells[0].bg = CellColor::rgb(0, 0, 0); }},
      {"an attribute", [](GridRow& r) { r.cells[2].attrs = GridCell::kUnderline; }},
      {"a width", [](GridRow& r) { r.cells[2].width = 2; }},
      {"one cell more", [](GridRow& r) { r.cells[4].ch = U'z', ++r.used; }},
      {"the wrap", [](GridRow& r) { r.wraps = true; }},
      {"a mark's text", [](GridRow& r) { r.marks[1].more = U"\u0309"; }},
      {"a mark's column", [](GridRow& r) { r.marks[1].col = 0; }},
      {"a mark less", [](GridRow& r) { r.marks.pop_back(); }},
      {"a mark more", [](GridRow& r) { r.marks.push_back({0, U"\u0300"}); }},
  };
  for (const Change& change : changes) {
    GridRow other = base;
    change.apply(other);
    EXPECT_FALSE(kept.same_as(other, other.used)) << change.name;
  }
  EXPECT_FALSE(ScrollbackRow().same_as(text_row(U"x"), 1));
  EXPECT_FALSE(ScrollbackRow(text_row(U"x"), 1).same_as(row_of({}), 0));
}

// Two grids fed alike keep one copy of each row they both scrolled off; a
// row the follower scrolls off differently is its own.
TEST(Grid, KeepsOneCopyOfARowBothScrolledOffAndItsOwnOfOneThatDiffers) {
  Grid leader(2, 12, 4), follower(2, 12, 4);
  auto offers = std::make_shared<ScrollbackOffers>();
  offers->cap = 4;
  leader.share_scrollback(offers, false);
  follower.share_scrollback(offers, true);
  auto print = [](Grid& g, std::u32string_view text) {
    for (std::size_t c = 0; c < text.size(); ++c) {
      const std::uint32_t chars[2] = {text[c], 0};
      g.put(0, int(c), chars, 1);
    }
    g.scroll(0, 2, 0, 12, 1, 0);
  };
  for (const auto* text : {U"one", U"two", U"three"}) print(leader, text);
  EXPECT_EQ(offers->rows.size(), 3u);
  print(follower, U"one");
  print(follower, U"TWO");  // parted ways here
  print(follower, U"three");
  EXPECT_TRUE(offers->rows.empty());
  ASSERT_EQ(follower.scrollback().size(), 3u);
  EXPECT_TRUE(follower.scrollback()[0].shares_with(leader.scrollback()[0]));
  EXPECT_FALSE(follower.scrollback()[1].shares_with(leader.scrollback()[1]));
  EXPECT_EQ(follower.scrollback()[1].cell(0).ch, U'T');
  EXPECT_EQ(leader.scrollback()[1].cell(0).ch, U't');
  EXPECT_TRUE(follower.scrollback()[2].shares_with(leader.scrollback()[2]));

  // No more are held than the scrollback keeps; a row the leader takes back
  // is offered no longer.
  for (const auto* text : {U"4", U"5", U"6", U"7", U"8"}) print(leader, text);
  ASSERT_EQ(offers->rows.size(), 4u);
  EXPECT_EQ(offers->rows.front().cell(0).ch, U'5');
  GridRow back;
  ASSERT_TRUE(leader.pop_scrollback(back));
  EXPECT_EQ(back.cells[0].ch, U'8');
  ASSERT_EQ(offers->rows.size(), 3u);
  EXPECT_EQ(offers->rows.back().cell(0).ch, U'7');
}

}  // namespace
}  // namespace nolva::pty
