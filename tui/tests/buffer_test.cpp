#include "tui/buffer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tui/width.hpp"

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
  // A cluster three columns wide (a letter joined to a keycap) goes whole.
  buf.reset();
  buf.set_string(0, 0, "a\u200D1\u20E3b", {});
  EXPECT_EQ(row(buf, 0), "a\u200D1\u20E3__b  ");
  buf.set_string(2, 0, "x", {});
  EXPECT_EQ(row(buf, 0), "  xb  ");
  buf.set_string(2, 0, "\u6f22", {});
  buf.set_string(0, 0, "a\u200D1\u20E3", {});  // over the start of 漢
  EXPECT_EQ(row(buf, 0), "a\u200D1\u20E3__   ");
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

TEST(Buffer, HostileLongClusterIsCutAtACharacterBoundary) {
  Cell c;
  std::string many = "e";
  for (int i = 0; i < 1000; ++i) many += "\u0301";
  c.set_symbol(many);
  EXPECT_LE(c.symbol().size(), Cell::kLongSymbolCap);
  EXPECT_GT(c.symbol().size(), Cell::kSymbolCap);
  EXPECT_EQ(c.symbol().size() % 2, 1u);  // "e" and whole two-byte marks
  // Nor is a joiner left at the cut, nor a control let in past the room.
  std::string joined = "\U0001F468";
  while (joined.size() < Cell::kLongSymbolCap + 8) joined += "\u200D\U0001F468";
  c.set_symbol(joined);
  EXPECT_FALSE(c.symbol().ends_with("\u200D"));
  EXPECT_LE(c.symbol().size(), Cell::kLongSymbolCap);
  c.set_symbol(std::string(30, '\x1b'));
  EXPECT_EQ(c.symbol().find('\x1b'), std::string_view::npos);
}

TEST(Buffer, LongSymbolsCopyAndCompareAsTheirText) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
  Cell a, b;
  a.set_symbol(family);
  b.set_symbol(std::string(family));  // another copy of the same text
  EXPECT_EQ(a, b);
  Cell c = a;
  EXPECT_EQ(c.symbol(), family);
  b.set_symbol("\U0001F468\u200D\U0001F469\u200D\U0001F466\u200D\U0001F466");
  EXPECT_NE(a, b);
  b.set_symbol("x");
  EXPECT_EQ(b.symbol(), "x");
}

// The table of long symbols is bounded: past it, a new long cluster is cut
// to the cell's room, and those kept before still come whole. Run apart, as
// it fills the process's table.
TEST(BufferDeathTest, LongSymbolTableIsBounded) {
  EXPECT_EXIT(
      {
        const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
        Cell c;
        c.set_symbol(family);
        std::string marks;
        for (int i = 0; i < 10; ++i) marks += "\u0301";
        std::size_t cut = 0;
        for (char32_t base = 0x4E00; base < 0x4E00 + 5000; ++base) {
          std::string s;
          append_utf8(s, base);
          c.set_symbol(s + marks);  // 23 bytes
          if (c.symbol().size() <= Cell::kSymbolCap) ++cut;
        }
        c.set_symbol(family);
        if (cut == 0 || cut == 5000 || c.symbol() != family) {
          std::fprintf(stderr, "cut %zu of 5000, family kept as %zu bytes\n", cut, c.symbol().size());
          std::_Exit(1);
        }
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// A cluster is drawn as one cell group of the width the layout measures:
// the whole of it where it fits, none of it where it does not.
TEST(Buffer, ClustersAreDrawnWholeAtTheMeasuredWidth) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";  // 25 bytes
  struct Case {
    const char* name;
    std::vector<Span> cluster;  // its pieces, in styles of their own
    std::string kept;           // what its cell holds
  } cases[] = {
      {"ZWJ sequence", {Span("\U0001F468\u200D\U0001F4BB")}, "\U0001F468\u200D\U0001F4BB"},
      {"skin tone", {Span("\U0001F44D\U0001F3FD")}, "\U0001F44D\U0001F3FD"},
      {"flag", {Span("\U0001F1E9\U0001F1EA")}, "\U0001F1E9\U0001F1EA"},
      {"keycap", {Span("1\uFE0F\u20E3")}, "1\uFE0F\u20E3"},
      {"VS16", {Span("\u2764\uFE0F")}, "\u2764\uFE0F"},
      {"VS16 opening a span", {Span("\u2764", fg(colors::Red)), Span("\uFE0F")}, "\u2764\uFE0F"},
      {"tone opening a span", {Span("\U0001F44D", fg(colors::Red)), Span("\U0001F3FD")}, "\U0001F44D\U0001F3FD"},
      {"mark opening a span", {Span("e", fg(colors::Red)), Span("\u0301")}, "e\u0301"},
      // Longer than the cell's inline room: kept whole all the same.
      {"family of four", {Span(family)}, family},
      {"family opening a span", {Span("\U0001F468\u200D\U0001F469", fg(colors::Red)), Span("\u200D\U0001F467\u200D\U0001F466")}, family},
  };
  for (const auto& c : cases) {
    Line line({Span("ab")});
    std::string text = "ab";
    for (const auto& piece : c.cluster) {
      line.spans.push_back(piece);
      text += piece.content;
    }
    line.spans.push_back(Span("z"));
    text += "z";
    const auto width = std::uint16_t(str_width(text));  // "ab", the cluster, "z"
    const int w = int(width) - 3;
    // At the edge: drawn whole, the cluster's first style on its cell.
    Buffer buf(Rect{0, 0, std::uint16_t(width - 1), 1});
    EXPECT_EQ(buf.set_line(0, 0, line, 0xFFFF), (Position{std::uint16_t(width - 1), 0})) << c.name;
    EXPECT_EQ(buf.at(2, 0).symbol(), c.kept) << c.name;
    EXPECT_EQ(buf.at(2, 0).fg, line.spans[1].style.fg.value_or(Color::reset())) << c.name;
    for (int k = 1; k < w; ++k) EXPECT_TRUE(buf.at(std::uint16_t(2 + k), 0).covered) << c.name;
    // One column short: none of it, nor what follows.
    buf.resize(Rect{0, 0, std::uint16_t(width - 2), 1});
    EXPECT_EQ(buf.set_line(0, 0, line, 0xFFFF), (Position{2, 0})) << c.name;
    EXPECT_EQ(row(buf, 0), "ab" + std::string(std::size_t(w - 1), ' ')) << c.name;
    // The same in one span, written by set_stringn.
    buf.resize(Rect{0, 0, width, 1});
    EXPECT_EQ(buf.set_string(0, 0, text, {}), (Position{width, 0})) << c.name;
    EXPECT_EQ(buf.at(2, 0).symbol(), c.kept) << c.name;
    EXPECT_EQ(buf.at(std::uint16_t(width - 1), 0).symbol(), "z") << c.name;
  }
}

TEST(Buffer, JoiningCharactersStayInTheirLine) {
  // A mark opening a later write joins nothing that write did not draw: a
  // border piece or another call's text before it keeps its cell.
  Buffer buf(Rect{0, 0, 4, 1});
  buf.put(0, 0, "│", {});
  buf.set_string(1, 0, "\u0301x", {});
  EXPECT_EQ(row(buf, 0), "│x  ");
  // A selector that widens a cluster takes the cell after it, and a wide
  // character there loses its other half.
  buf.reset();
  buf.set_string(0, 0, "a\u6f22", {});
  buf.set_line(0, 0, Line({Span("\u2764"), Span("\uFE0F")}), 4);
  EXPECT_EQ(row(buf, 0), "\u2764\uFE0F_  ");
  // A text selector that narrows one frees the cell after it.
  buf.reset();
  EXPECT_EQ(buf.set_line(0, 0, Line({Span("\U0001F600"), Span("\uFE0Ex")}), 4), (Position{2, 0}));
  EXPECT_EQ(row(buf, 0), "\U0001F600\uFE0Ex  ");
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
