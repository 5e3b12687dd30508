/*
 * Unit tests for the tui widgets: block borders and titles, constraint-based layout splitting,
 * paragraph wrapping and scrolling, and scrollbar thumb placement. Each test renders into a Buffer
 * and compares the text read back row by row, or checks computed Rects and sizes against tables of
 * expected values.
 */
#include <gtest/gtest.h>

#include <string>

#include "tui/block.hpp"
#include "tui/layout.hpp"
#include "tui/paragraph.hpp"
#include "tui/scrollbar.hpp"

namespace tui {
namespace {

// Reads the buffer back as one string per row, skipping cells flagged covered, so expectations can
// be written as plain text.
std::vector<std::string> rows(const Buffer& buf) {
  std::vector<std::string> out;
  for (std::uint16_t y = buf.area().y; y < buf.area().bottom(); ++y) {
    std::string r;
    for (std::uint16_t x = buf.area().x; x < buf.area().right(); ++x)
      if (!buf.at(x, y).covered) r += buf.at(x, y).symbol();
    out.push_back(r);
  }
  return out;
}

TEST(Block, TitleAlignmentsAndInner) {
  Buffer buf(Rect{0, 0, 9, 3});
  Block b = Block::bordered();
  Line title("ab");
  title.alignment = Alignment::Right;
  b.title = title;
  b.render(buf.area(), buf);
  // Nine columns leave seven between the corners, so a right-aligned two-character title ends
  // against the right corner after five dashes.
  EXPECT_EQ(rows(buf), (std::vector<std::string>{"┌─────ab┐", "│       │", "└───────┘"}));
  title.alignment = Alignment::Center;
  b.title = title;
  b.border_set = border::rounded;
  b.render(buf.area(), buf);
  // Centred, the five spare columns split as two before the title and three after.
  EXPECT_EQ(rows(buf)[0], "╭──ab───╮");
  // A title longer than the border is cut before the corner.
  b.title = Line("abcdefghijk");
  b.render(buf.area(), buf);
  EXPECT_EQ(rows(buf)[0], "╭abcdefg╮");
  b.padding = Padding{1, 1, 0, 0};
  // With this padding, x gains one for the border and one for padding, so width is 9 minus 4,
  // which is 5; height keeps only the middle row.
  EXPECT_EQ(b.inner(Rect{0, 0, 9, 3}), (Rect{2, 1, 5, 1}));
  // A rect too small for its border collapses to zero size instead of wrapping around.
  EXPECT_EQ(Block::bordered().inner(Rect{0, 0, 1, 1}), (Rect{1, 1, 0, 0}));
}

// Rows show how space is shared: percentages round down and leave the spare cell unused, fill
// weights 1:2 split 9 as 3 and 6, and oversized lengths shrink evenly (6+6 in 8 gives 4 and 4). A
// min beats a length when room is short, and spare fill space goes to the first piece (10 as
// 4,3,3).
TEST(Layout, ConstraintsTable) {
  using C = Constraint;
  struct Case {
    std::vector<Constraint> c;
    std::uint16_t room;
    std::vector<std::uint16_t> sizes;
  } cases[] = {
      {{C::length(3), C::fill(), C::length(2)}, 10, {3, 5, 2}},
      {{C::percentage(50), C::percentage(50)}, 11, {5, 5}},
      {{C::ratio(1, 3), C::fill()}, 9, {3, 6}},
      {{C::fill(1), C::fill(2)}, 9, {3, 6}},
      {{C::min(2), C::length(3)}, 10, {7, 3}},
      {{C::max(4), C::length(3)}, 5, {2, 3}},
      {{C::length(6), C::length(6)}, 8, {4, 4}},
      {{C::min(5), C::length(5)}, 6, {5, 1}},
      {{C::length(2), C::length(2)}, 10, {2, 2}},
      {{C::fill(), C::fill(), C::fill()}, 10, {4, 3, 3}},
  };
  // Each case splits a rect starting at x=5 and checks that the pieces touch end to end and keep
  // the full height.
  for (const auto& c : cases) {
    Layout l{Direction::Horizontal, c.c};
    auto rects = l.split(Rect{5, 1, c.room, 2});
    std::vector<std::uint16_t> sizes;
    std::uint16_t x = 5;
    for (const auto& r : rects) {
      sizes.push_back(r.width);
      EXPECT_EQ(r.x, x);
      EXPECT_EQ(r.height, 2);
      x = std::uint16_t(x + r.width);
    }
    EXPECT_EQ(sizes, c.sizes) << c.room;
  }
  // The extra arguments leave one cell of margin on every side and one row between pieces, so the
  // inner height of 8 is 1, plus a gap of 1, plus 6.
  auto v = Layout{Direction::Vertical, {C::length(1), C::fill()}, 1, 1}.split(Rect{0, 0, 10, 10});
  EXPECT_EQ(v[0], (Rect{1, 1, 8, 1}));
  EXPECT_EQ(v[1], (Rect{1, 3, 8, 6}));
}

TEST(Paragraph, WrapsScrollsAndAligns) {
  Buffer buf(Rect{0, 0, 6, 3});
  Paragraph p;
  p.lines = {Line("the quick brown fox"), Line("end")};
  p.wrap = Wrap{};
  // At width 6 the first line wraps into the, quick, brown and fox, which is four rows, plus one
  // row for end.
  EXPECT_EQ(p.line_count(6), 5u);
  p.render(buf.area(), buf);
  EXPECT_EQ(rows(buf), (std::vector<std::string>{"the   ", "quick ", "brown "}));
  buf.reset();
  // Scrolling by three wrapped rows starts the view at fox.
  p.scroll_y = 3;
  p.alignment = Alignment::Right;
  p.render(buf.area(), buf);
  EXPECT_EQ(rows(buf), (std::vector<std::string>{"   fox", "   end", "      "}));

  buf.reset();
  Paragraph cut;
  cut.lines = {Line("abcdefghij")};
  cut.scroll_x = 2;
  cut.block = Block{.borders = Borders::Left};
  cut.render(buf.area(), buf);
  // The left border takes column 0 and the horizontal scroll drops ab, leaving five columns for
  // cdefg.
  EXPECT_EQ(rows(buf)[0], "│cdefg");

  buf.reset();
  Paragraph longword;
  longword.lines = {Line("abcdefghijklm")};
  longword.wrap = Wrap{};
  longword.render(buf.area(), buf);
  // A word wider than the area is broken at the width instead of overflowing.
  EXPECT_EQ(rows(buf), (std::vector<std::string>{"abcdef", "ghijkl", "m     "}));

  // A space with a mark over it is part of the word, not a break that drops
  // the mark, whether the mark stands in its span or opens the next.
  for (const Line& line : {Line("abcde \u0301xy"), Line({Span("abcde "), Span("\u0301xy")})}) {
    buf.reset();
    Paragraph marked;
    marked.lines = {line};
    marked.wrap = Wrap{};
    marked.render(buf.area(), buf);
    EXPECT_EQ(rows(buf), (std::vector<std::string>{"abcde \u0301", "xy    ", "      "}));
  }
}

TEST(Scrollbar, ThumbPlacement) {
  struct Case {
    ScrollbarState s;
    std::size_t track;
    ThumbPlace thumb;
  } cases[] = {
      {{81, 0, 20}, 20, {0, 4}},
      {{81, 80, 20}, 20, {16, 4}},
      {{81, 40, 20}, 20, {8, 4}},
      {{2, 1, 1}, 10, {5, 5}},
      {{1000, 999, 1}, 10, {9, 1}},
      {{0, 0, 0}, 5, {0, 5}},
  };
  // Expected thumbs are a start and a length on the track. A thumb that would be under one cell is
  // held at one, and empty content fills the whole track.
  for (const auto& c : cases) EXPECT_EQ(thumb_place(c.s, c.track), c.thumb) << c.s.position;

  Buffer buf(Rect{0, 0, 3, 6});
  Scrollbar bar;
  bar.render(buf.area(), buf, ScrollbarState{3, 2, 2});
  std::string col;
  for (std::uint16_t y = 0; y < 6; ++y) col += buf.at(2, y).symbol();
  // The bar takes the rightmost column, with arrows at both ends and a four-cell track whose thumb
  // covers its third and fourth cells.
  EXPECT_EQ(col, "↑││██↓");
}

}  // namespace
}  // namespace tui
