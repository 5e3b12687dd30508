#include "tui/buffer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tui {
namespace {

std::string row(const Buffer& buf, std::uint16_t y) {
  std::string out;
  for (std::uint16_t x = buf.area().x; x < buf.area().right(); ++x) {
    const Cell& c = buf.at(x, y);
    out += c.covered ? std::string("_") : std::string(c.symbol());
  }
  return out;
}

TEST(Buffer, SetStringClipsToWidthAndEdge) {
  Buffer buf(Rect{0, 0, 6, 2});
  EXPECT_EQ(buf.set_stringn(1, 0, "abcdefgh", 3, {}), (Position{4, 0}));
  EXPECT_EQ(row(buf, 0), " abc  ");
  EXPECT_EQ(buf.set_string(3, 1, "wxyz", {}), (Position{6, 1}));
  EXPECT_EQ(row(buf, 1), "   wxy");
  // Outside the buffer nothing is written.
  EXPECT_EQ(buf.set_string(0, 5, "zz", {}), (Position{0, 5}));
}

TEST(Buffer, WideAndZeroWidthCharacters) {
  Buffer buf(Rect{0, 0, 5, 1});
  buf.set_string(0, 0, "漢e\u0301字", {});
  EXPECT_EQ(row(buf, 0), "漢_e\u0301字_");
  // A wide character that would pass the edge is not written.
  buf.reset();
  buf.set_string(0, 0, "abcd漢", {});
  EXPECT_EQ(row(buf, 0), "abcd ");
}

TEST(Buffer, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
  Buffer buf(Rect{0, 0, 6, 1});
  buf.set_string(0, 0, "漢字", {});
  buf.set_string(1, 0, "x", {});  // over the covered half of 漢
  EXPECT_EQ(row(buf, 0), " x字_  ");
  buf.set_string(1, 0, "\u6f22", {});  // a wide character over the start of 字
  EXPECT_EQ(row(buf, 0), " 漢_   ");
}

TEST(Buffer, PutKeepsWideCharactersWhole) {
  Buffer buf(Rect{0, 0, 4, 1});
  buf.set_string(0, 0, "漢字", {});
  buf.put(3, 0, "│", fg(colors::Cyan));  // over the covered half of 字
  EXPECT_EQ(row(buf, 0), "漢_ │");
  EXPECT_EQ(buf.at(3, 0).fg, colors::Cyan);
  buf.put(9, 0, "x", {});  // outside: nothing
}

TEST(Buffer, ControlCharactersBecomeTheStandIn) {
  Buffer buf(Rect{0, 0, 12, 1});
  buf.set_string(0, 0, std::string("a\x1b[2J\x07\x7f\xc2\x9b\xff", 10), {});
  EXPECT_EQ(row(buf, 0), "a\uFFFD[2J\uFFFD\uFFFD\uFFFD\uFFFD   ");
  Cell c;
  c.set_symbol("x\x1b]52;c;QQ==\x07");
  EXPECT_EQ(c.symbol(), "x\uFFFD]52;c;QQ==\uFFFD");
  c.set_char(U'\u009b');
  EXPECT_EQ(c.symbol(), "\uFFFD");
}

TEST(Buffer, LongClusterIsCutAtACharacterBoundary) {
  Cell c;
  std::string many = "e";
  for (int i = 0; i < 20; ++i) many += "\u0301";
  c.set_symbol(many);
  EXPECT_LE(c.symbol().size(), Cell::kSymbolCap);
  EXPECT_EQ(c.symbol().size() % 2, 1u);  // "e" and whole two-byte marks
}

TEST(Buffer, LinesAndStyles) {
  Buffer buf(Rect{0, 0, 6, 1});
  Line line({Span("ab", fg(colors::Red)), Span("cd")}, bg(colors::Blue));
  EXPECT_EQ(buf.set_line(0, 0, line, 3), (Position{3, 0}));
  EXPECT_EQ(row(buf, 0), "abc   ");
  EXPECT_EQ(buf.at(0, 0).fg, colors::Red);
  EXPECT_EQ(buf.at(0, 0).bg, colors::Blue);
  EXPECT_EQ(buf.at(2, 0).fg, Color::reset());
  EXPECT_EQ(buf.at(2, 0).bg, colors::Blue);
  buf.set_style(Rect{0, 0, 2, 1}, Style{}.add(Modifier::Bold).remove(Modifier::Italic));
  EXPECT_TRUE(has(buf.at(1, 0).modifier, Modifier::Bold));
  EXPECT_FALSE(has(buf.at(2, 0).modifier, Modifier::Bold));
}

TEST(Style, PatchTable) {
  Style a = fg(colors::Red).add(Modifier::Bold).remove(Modifier::Italic);
  Style b = bg(colors::Blue).add(Modifier::Italic).remove(Modifier::Bold);
  Style p = a.patch(b);
  EXPECT_EQ(p.fg, colors::Red);
  EXPECT_EQ(p.bg, colors::Blue);
  EXPECT_EQ(p.add_modifier, Modifier::Italic);
  EXPECT_EQ(p.sub_modifier, Modifier::Bold);
}

}  // namespace
}  // namespace tui
