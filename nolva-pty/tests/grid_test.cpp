/*
 * Checks the packed scrollback row and one grid following another. Sample rows are packed,
 * compared cell by cell and mark by mark, then unpacked and copied. Then a leader grid writes and
 * scrolls lines while a follower catches up after each stage. At each stage the follower must
 * share every scrollback row and match the leader's screen rows and stamps.
 */
#include "../src/grid.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nolva::pty {
namespace {

// Takes attrs before width, while the GridCell aggregate lists width before attrs, so the two are
// swapped here.
GridCell cell(char32_t ch, CellColor fg = {}, CellColor bg = {}, std::uint8_t attrs = 0, std::uint8_t width = 1) {
  return GridCell{ch, fg, bg, width, attrs};
}

// used counts only the cells passed in. The rest, up to 12, are default cells, so tests can read
// all twelve columns of any row.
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
    // The loop below reads all 12 columns, so cells past used must come back as default cells, and
    // columns without marks as an empty view.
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
    // Unpacking gives back only the used cells, not the padding.
    ASSERT_EQ(back.cells.size(), row.used);
    for (std::size_t c = 0; c < row.used; ++c) EXPECT_EQ(back.cells[c], row.cells[c]);
    ASSERT_EQ(back.marks.size(), row.marks.size());
    for (std::size_t i = 0; i < row.marks.size(); ++i) EXPECT_EQ(back.marks[i].more, row.marks[i].more);
    // Copies are one row.
    const ScrollbackRow copy = kept;
    EXPECT_TRUE(copy.shares_with(kept));
    EXPECT_EQ(copy.cell(0), kept.cell(0));
  }
}

// A follower shares the rows its leader scrolled off, also after the leader
// dropped its oldest past the cap or took rows back, and shows the leader's
// screen rows.
TEST(Grid, AFollowerSharesTheScrolledOffRowsAndCatchesUpWithDropsAndTakeBacks) {
  // As used here, there are screen rows 0 and 1 and 12 columns. The expected oldest lines show
  // four scrolled-off rows kept: after eight lines, one to four are gone and 5 is oldest.
  Grid leader(2, 12, 4), follower(2, 12, 4);
  auto print = [&](std::u32string_view text) {
    for (std::size_t c = 0; c < text.size(); ++c) {
      const std::uint32_t chars[2] = {text[c], 0};
      leader.put(0, int(c), chars, 1);
    }
    // Scrolling by one after writing row 0 is what adds one row to the leader's scrollback per
    // call.
    leader.scroll(0, 2, 0, 12, 1, 0);
  };
  auto expect_following = [&](std::u32string_view oldest) {
    follower.follow(leader);
    ASSERT_EQ(follower.scrollback().size(), leader.scrollback().size());
    for (std::size_t i = 0; i < leader.scrollback().size(); ++i) {
      EXPECT_TRUE(follower.scrollback()[i].shares_with(leader.scrollback()[i])) << "line " << i;
    }
    EXPECT_EQ(follower.scrollback().front().cell(0).ch, oldest.front());
    for (int r = 0; r < 2; ++r) {
      EXPECT_EQ(follower.row(r).cells, leader.row(r).cells) << "row " << r;
      EXPECT_EQ(follower.row_stamp(r), leader.row_stamp(r)) << "row " << r;
    }
  };
  for (const auto* text : {U"one", U"two", U"three"}) print(text);
  expect_following(U"one");
  for (const auto* text : {U"4", U"5", U"6", U"7", U"8"}) print(text);
  expect_following(U"5");
  // Taking one row back leaves three, and printing 9 makes four again, so nothing is dropped and 5
  // stays oldest.
  GridRow back;
  ASSERT_TRUE(leader.pop_scrollback(back));
  print(U"9");
  expect_following(U"5");
  // Nine lines against a cap of four push out every earlier line.
  for (int i = 0; i < 9; ++i) print(U"many");  // more than the scrollback keeps
  expect_following(U"many");
}

}  // namespace
}  // namespace nolva::pty
