#include "nolva_pty/screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace nolva::pty {
namespace {

TEST(Screen, CellsKeepTextColoursAndAttributes) {
  Screen s(3, 10, 10);
  s.feed("\x1b[31mA\x1b[38;5;1mB\x1b[38;2;1;2;3;48;5;200mC\x1b[0m\x1b[1;3;4;7mD\x1b[0m\xe4\xb8\xad" "e\xcc\x81");
  auto a = s.cell(0, 0).value();
  EXPECT_EQ(a.text(), "A");
  EXPECT_EQ(a.fg, CellColor::indexed(1));
  EXPECT_EQ(s.cell(0, 1)->fg, CellColor::indexed(1));
  auto c = s.cell(0, 2).value();
  EXPECT_EQ(c.fg, CellColor::rgb(1, 2, 3));
  EXPECT_EQ(c.bg, CellColor::indexed(200));
  auto d = s.cell(0, 3).value();
  EXPECT_TRUE(d.bold && d.italic && d.underline && d.inverse);
  EXPECT_EQ(d.fg, CellColor{});
  auto wide = s.cell(0, 4).value();
  EXPECT_EQ(wide.text(), "\xe4\xb8\xad");
  EXPECT_EQ(wide.width, 2);
  auto covered = s.cell(0, 5).value();
  EXPECT_EQ(covered.text(), "");
  EXPECT_EQ(covered.width, 0);
  EXPECT_EQ(s.cell(0, 6)->text(), "e\xcc\x81");
  EXPECT_EQ(s.cell(0, 7)->text(), "");
  EXPECT_EQ(s.cell(3, 0), std::nullopt);
  EXPECT_EQ(s.cell(0, 10), std::nullopt);
}

TEST(Screen, FaintRenditionIsKept) {
  Screen s(2, 12, 0);
  s.feed("a\x1b[2mb\x1b[1mc\x1b[22md\x1b[2;31me\x1b[0mf\x1b[38;5;2mg\x1b[48;2;2;2;2mh\x1b[2");
  s.feed("mi\x1b[mj");
  const std::pair<int, bool> cases[] = {{0, false}, {1, true}, {2, true}, {3, false}, {4, true},
                                        {5, false}, {6, false}, {7, false}, {8, true}, {9, false}};
  for (const auto& [col, dim] : cases) EXPECT_EQ(s.cell(0, std::uint16_t(col))->dim, dim) << col;
  EXPECT_TRUE(s.cell(0, 2)->bold);
  EXPECT_FALSE(s.cell(0, 3)->bold);
  EXPECT_EQ(s.cell(0, 4)->fg, CellColor::indexed(1));
}

struct ModeCase {
  std::string bytes;
  bool app_cursor, bracketed, keypad;
  MouseProtocolMode mouse;
  MouseProtocolEncoding encoding;
};

TEST(Screen, TracksTheInputModes) {
  using P = MouseProtocolMode;
  using E = MouseProtocolEncoding;
  const ModeCase cases[] = {
      {"", false, false, false, P::None, E::Default},
      {"\x1b[?1h", true, false, false, P::None, E::Default},
      {"\x1b[?1h\x1b[?1l", false, false, false, P::None, E::Default},
      {"\x1b[?2004h", false, true, false, P::None, E::Default},
      {"\x1b=", false, false, true, P::None, E::Default},
      {"\x1b=\x1b>", false, false, false, P::None, E::Default},
      {"\x1b[?9h", false, false, false, P::Press, E::Default},
      {"\x1b[?1000h", false, false, false, P::PressRelease, E::Default},
      {"\x1b[?1000;1006h", false, false, false, P::PressRelease, E::Sgr},
      {"\x1b[?1002h\x1b[?1005h", false, false, false, P::ButtonMotion, E::Utf8},
      {"\x1b[?1003h\x1b[?1003l", false, false, false, P::None, E::Default},
      {"\x1b[?1006h\x1b[?1006l", false, false, false, P::None, E::Default},
      {"\x1b[?1;2004;1000h\x1b[!p", false, true, false, P::PressRelease, E::Default},
      {"\x1b[?1;2004;1003;1006h\x1b" "c", false, false, false, P::None, E::Default},
      // Cut between two feeds.
      {"\x1b[?20", false, false, false, P::None, E::Default},
  };
  for (const auto& c : cases) {
    Screen s(5, 10, 0);
    s.feed(c.bytes);
    EXPECT_EQ(s.application_cursor(), c.app_cursor) << c.bytes;
    EXPECT_EQ(s.bracketed_paste(), c.bracketed) << c.bytes;
    EXPECT_EQ(s.application_keypad(), c.keypad) << c.bytes;
    EXPECT_EQ(s.mouse_mode(), c.mouse) << c.bytes;
    EXPECT_EQ(s.mouse_encoding(), c.encoding) << c.bytes;
  }
  Screen cut(5, 10, 0);
  cut.feed("\x1b[?20");
  cut.feed("04h");
  EXPECT_TRUE(cut.bracketed_paste());
}

TEST(Screen, CursorVisibilityAndAlternateScreen) {
  Screen s(5, 10, 10);
  EXPECT_FALSE(s.cursor_hidden());
  s.feed("\x1b[?25l");
  EXPECT_TRUE(s.cursor_hidden());
  s.feed("main\x1b[?1049h\x1b[Halt");
  EXPECT_TRUE(s.alternate_screen());
  EXPECT_EQ(s.row_text(0, 0, 10), "alt");
  s.feed("\x1b[?1049l");
  EXPECT_FALSE(s.alternate_screen());
  EXPECT_EQ(s.row_text(0, 0, 10), "main");
}

std::string lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line" + std::to_string(i) + "\r\n";
  return out;
}

TEST(Screen, ScrollbackIsKeptCappedAndShownAtAnOffset) {
  Screen s(3, 10, 5);
  s.feed(lines(1, 9));  // lines 1..7 scrolled off, the last 5 kept
  EXPECT_EQ(s.scrollback_len(), 5u);
  EXPECT_EQ(s.row_text(0, 0, 10), "line8");
  s.set_scrollback_offset(2);
  EXPECT_EQ(s.scrollback_offset(), 2u);
  EXPECT_EQ(s.row_text(0, 0, 10), "line6");
  EXPECT_EQ(s.row_text(1, 0, 10), "line7");
  EXPECT_EQ(s.row_text(2, 0, 10), "line8");
  s.set_scrollback_offset(99);
  EXPECT_EQ(s.scrollback_offset(), 5u);
  EXPECT_EQ(s.row_text(0, 0, 10), "line3");
  // The alternate screen has no scrollback.
  s.feed("\x1b[?1049h");
  EXPECT_EQ(s.scrollback_offset(), 0u);
  s.set_scrollback_offset(3);
  EXPECT_EQ(s.scrollback_offset(), 0u);
}

TEST(Screen, ScrollbackLinesComeBackWhenTheScreenGrows) {
  Screen s(3, 10, 5);
  s.feed("\x1b[32m" + lines(1, 4));
  ASSERT_EQ(s.scrollback_len(), 2u);
  s.resize(5, 10);
  EXPECT_EQ(s.scrollback_len(), 0u);
  EXPECT_EQ(s.row_text(0, 0, 10), "line1");
  EXPECT_EQ(s.cell(0, 0)->fg, CellColor::indexed(2));
  s.resize(0, 0);
  EXPECT_EQ(s.rows(), 1);
  EXPECT_EQ(s.cols(), 1);
}

TEST(Screen, AScrollingRegionThatNoLongerFitsIsReset) {
  Screen s(8, 4, 0);
  s.feed("\x1b[6r\x1b[3;2H");
  s.resize(2, 4);
  EXPECT_EQ(s.cursor(), (CellPos{1, 1}));
  s.feed("a\r\n\xe4\xb8\xad\xe4\xb8\xad\r\nb");
  EXPECT_EQ(s.row_text(1, 0, 4), "b");
}

TEST(Screen, ASavedCursorThatNoLongerFitsIsRestoredAtTheEdge) {
  Screen s(8, 40, 0);
  s.feed("\x1b[6;30H\x1b" "7\x1b[1;1H");
  s.resize(2, 4);
  s.feed("\x1b" "8x");
  // Restored inside the screen, in its last row and column, as xterm does.
  EXPECT_EQ(s.row_text(1, 0, 4), "   x");
  // A line attribute is written for the row the cursor stands on.
  s.feed("\x1b" "8\x1b#6\x1b#5y\x1b" "8\x1b[1;1H\x1b" "8\x1b[2K");
  EXPECT_EQ(s.cursor(), (CellPos{1, 3}));
}

TEST(Screen, AResizeInsideASequenceCutsItOff) {
  Screen s(8, 4, 0);
  s.feed("\x1b[6r\x1b[3;2H\x1b[");
  s.resize(2, 4);
  // The rest of the interrupted sequence, a line feed inside it included,
  // is dropped.
  s.feed("1\n2Sa\r\n\xe4\xb8\xad\xe4\xb8\xad\r\nb");
  EXPECT_EQ(s.row_text(1, 0, 4), "b");
  Screen t(8, 4, 0);
  t.feed("\x1b[6r\x1b]0;tit");
  t.resize(2, 4);
  t.feed("le\x07x\r\n\r\n\r\ny");
  EXPECT_EQ(t.row_text(1, 0, 4), "y");
  // Margins cut off never stop the cursor: libvterm has none.
  Screen m(50, 10, 0);
  m.feed("\x1b[26;4");
  m.resize(45, 10);
  m.feed("0r\x1b[30;1H\x1b[20AX");
  EXPECT_EQ(m.row_text(9, 0, 10), "X");
}

TEST(Screen, ScrollingRegionsAndInsertions) {
  Screen s(4, 6, 10);
  s.feed("top\r\nr1\r\nr2\r\nbottom\x1b[2;3r\x1b[3;1H\n\nx");
  // Only rows 2 and 3 scrolled, and nothing reached the scrollback.
  EXPECT_EQ(s.row_text(0, 0, 6), "top");
  EXPECT_EQ(s.row_text(1, 0, 6), "");
  EXPECT_EQ(s.row_text(2, 0, 6), "x");
  EXPECT_EQ(s.row_text(3, 0, 6), "bottom");
  EXPECT_EQ(s.scrollback_len(), 0u);
  // A region from the first row sends its lines to the scrollback.
  s.feed("\x1b[1;2r\x1b[2;1H\n");
  EXPECT_EQ(s.scrollback_len(), 1u);
  s.set_scrollback_offset(1);
  EXPECT_EQ(s.row_text(0, 0, 6), "top");
  s.set_scrollback_offset(0);
  // Characters inserted and deleted keep their combining marks with them.
  s.feed("\x1b[r\x1b[4;1Habe\xcc\x81" "d\x1b[4;2H\x1b[2@\x1b[4;1H\x1b[1P");
  EXPECT_EQ(s.row_text(3, 0, 6), "  be\xcc\x81" "d");
  // Lines inserted and deleted.
  s.feed("\x1b[1;1H\x1b[L");
  EXPECT_EQ(s.row_text(3, 0, 6), "x");
  s.feed("\x1b[2M");
  EXPECT_EQ(s.row_text(1, 0, 6), "x");
  EXPECT_EQ(s.row_text(3, 0, 6), "");
}

// The scrollback trims a row's trailing default blanks only: cells coloured
// by an erasure, text moved right by an insertion, and text after an erased
// start all go along with the row.
TEST(Screen, ScrollbackKeepsEveryShownCellOfARow) {
  struct Case {
    const char* bytes;
    std::uint16_t col;
    const char* text;
    CellColor bg;
  };
  const Case cases[] = {
      {"ab\x1b[44m\x1b[K\x1b[m", 7, "", CellColor::indexed(4)},
      {"abcdefg\x1b[1;4H\x1b[1K", 6, "g", CellColor{}},
      {"abc\x1b[1;1H\x1b[4@", 6, "c", CellColor{}},
      {"abcdefgh\x1b[1;3H\x1b[K", 1, "b", CellColor{}},
  };
  for (const Case& c : cases) {
    Screen s(2, 8, 10);
    s.feed(std::string(c.bytes) + "\x1b[2;1H\n");
    ASSERT_EQ(s.scrollback_len(), 1u) << c.bytes;
    s.set_scrollback_offset(1);
    const auto cell = s.cell(0, c.col).value();
    EXPECT_EQ(cell.text(), c.text) << c.bytes;
    EXPECT_EQ(cell.bg, c.bg) << c.bytes;
  }
  Screen s(2, 8, 10);
  s.feed("abcdefgh\x1b[1;3H\x1b[K\x1b[2;1H\n");
  s.set_scrollback_offset(1);
  EXPECT_EQ(s.row_text(0, 0, 8), "ab");
}

// Erased cells take the background of the erasure, whatever the row held
// before, also in rows that scrolled in and in the part of a row never
// written; the pen's foreground stays with what it writes.
TEST(Screen, ErasedCellsTakeTheBackgroundOfTheirErasure) {
  struct Case {
    const char* bytes;
    CellColor fg;
    CellColor bg;
  };
  const Case cases[] = {
      {"\x1b[44m\x1b[2K\x1b[m\x1b[2K", CellColor{}, CellColor{}},
      {"\x1b[31;44m\x1b[2K", CellColor{}, CellColor::indexed(4)},
      {"\x1b[31m\x1b[2K\x1b[m\x1b[1;1Hab\x1b[K", CellColor{}, CellColor{}},
      {"\x1b[44m\x1b[2K\x1b[m\r\n\r\n\r\n\x1b[1;1H", CellColor{}, CellColor{}},
      {"\x1b[44m\x1b[2K\x1b[m\x1b[1;3Hx\x1b[1;7H\x1b[1K", CellColor{}, CellColor{}},
      {"xyz\x1b[2;1H\x1b[45m\n", CellColor{}, CellColor::indexed(5)},
  };
  for (const Case& c : cases) {
    Screen s(2, 8, 10);
    s.feed(c.bytes);
    const auto cell = s.cell(s.cursor().row, 5).value();
    EXPECT_EQ(cell.text(), "") << c.bytes;
    EXPECT_EQ(cell.fg, c.fg) << c.bytes;
    EXPECT_EQ(cell.bg, c.bg) << c.bytes;
  }
}

// Whole-screen scrolls turn the rows in place; regions, reverse scrolls and
// resizes that follow must still see the rows in their order.
TEST(Screen, RowsKeepTheirOrderThroughEveryKindOfScroll) {
  Screen s(4, 6, 10);
  s.feed(lines(1, 6));  // four lines through the top already
  EXPECT_EQ(s.row_text(0, 0, 6), "line4");
  EXPECT_EQ(s.row_text(2, 0, 6), "line6");
  s.feed("\x1b[2;3r\x1b[3;1H\nx\x1b[r");
  EXPECT_EQ(s.row_text(0, 0, 6), "line4");
  EXPECT_EQ(s.row_text(1, 0, 6), "line6");
  EXPECT_EQ(s.row_text(2, 0, 6), "x");
  s.feed("\x1b[1;1H\x1bM\x1bMy");  // reverse index at the top, twice
  EXPECT_EQ(s.row_text(0, 0, 6), "y");
  EXPECT_EQ(s.row_text(2, 0, 6), "line4");
  EXPECT_EQ(s.row_text(3, 0, 6), "line6");
  s.feed("\x1b[4;1H\n\n\n");
  s.resize(6, 6);  // lines come back from the scrollback above the rows
  EXPECT_EQ(s.row_text(1, 0, 6), "line4");
  EXPECT_EQ(s.row_text(2, 0, 6), "line6");
  s.set_scrollback_offset(1);
  EXPECT_EQ(s.row_text(0, 0, 6), "y");
  s.set_scrollback_offset(0);
  s.feed("\x1b[?1049h1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8");
  EXPECT_EQ(s.row_text(0, 0, 6), "3");
  EXPECT_EQ(s.row_text(5, 0, 6), "8");
  s.feed("\x1b[?1049l");
  EXPECT_EQ(s.row_text(1, 0, 6), "line4");
}

// What a drawer keeps of a row under its stamp must be what the row still
// shows while the stamp stays: every kind of change gives the rows it
// touches new stamps, and no two rows share one.
std::string cell_attributes(const Screen& s, std::uint16_t r) {
  std::string out;
  for (std::uint16_t c = 0; c < s.cols(); ++c) {
    const auto cell = s.cell(r, c);
    auto colour = [](const CellColor& k) {
      return std::to_string(int(k.kind)) + "." + std::to_string(k.index) + "." + std::to_string(k.r) + "." +
             std::to_string(k.g) + "." + std::to_string(k.b);
    };
    out += std::string(cell->text()) + "|" + colour(cell->fg) + "/" + colour(cell->bg) + (cell->bold ? "b" : "") +
           (cell->dim ? "d" : "") + (cell->italic ? "i" : "") + (cell->underline ? "u" : "") +
           (cell->inverse ? "r" : "") + std::to_string(cell->width) + ";";
  }
  return out;
}

// A row kept in the scrollback in its small form shows every cell as it
// was shown on the screen, and comes back whole when the screen grows.
TEST(Screen, ScrolledOffRowsShowTheirCellsAsTheScreenDid) {
  const std::string rows[] = {
      "plain ascii text",
      "\x1b[1;31mred\x1b[0m \x1b[38;2;1;2;3;48;5;200mrgb\x1b[0m  \x1b[7minv\x1b[0m gap",
      "\xe4\xb8\xad\xe6\x96\x87 wide e\xcc\x81 mark",
      "\x1b[44m\x1b[K\x1b[0mblue to the edge",
      "",
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row);
    Screen s(2, 20, 10);
    s.feed(row);
    const std::string shown = cell_attributes(s, 0);
    s.feed("\r\n\r\n");
    ASSERT_EQ(s.scrollback_len(), 1u);
    s.set_scrollback_offset(1);
    EXPECT_EQ(cell_attributes(s, 0), shown);
    s.set_scrollback_offset(0);
    s.resize(3, 20);
    ASSERT_EQ(s.scrollback_len(), 0u);
    EXPECT_EQ(cell_attributes(s, 0), shown);
  }
}

// libvterm decodes a run of text into an array on its stack: one feed of
// megabytes (a drawn model catching up) must not take a stack that deep.
TEST(Screen, TakesMegabytesOfTextInOneFeed) {
  Screen s(3, 80, 10);
  // 2.2 MB, 8.8 MB of stack if decoded at once: combining marks, so that the
  // glyphs are few (a cell keeps the first few marks).
  std::string text = "ab";
  for (int i = 0; i < 1100000; ++i) text += "\xcc\x81";
  s.feed(text + "end");
  EXPECT_EQ(s.row_text(0, 0, 80), "ab\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81" "end");
}

TEST(Screen, ARowKeepsItsStampOnlyWhileItsCellsStayTheSame) {
  struct Case {
    const char* name;
    std::string bytes;
    std::pair<std::uint16_t, std::uint16_t> size{0, 0};  // resize instead, when set
  };
  const std::vector<Case> cases = {
      {"a glyph", "\x1b[2;3HX"},
      {"a colour change over the same text", "\x1b[1;1H\x1b[31mrow0"},
      {"an erased line", "\x1b[3;1H\x1b[2K"},
      {"an erased screen with a coloured pen", "\x1b[44m\x1b[2J\x1b[0m"},
      {"a scroll of the whole screen", "\x1b[4;1H\n\n"},
      {"a scroll inside a region", "\x1b[2;3r\x1b[3;1H\n\x1b[r"},
      {"inserted lines", "\x1b[2;1H\x1b[L"},
      {"deleted characters", "\x1b[1;1H\x1b[2P"},
      {"inserted characters", "\x1b[2;1H\x1b[3@"},
      {"a wide character over half of another", "\x1b[4;1H\xe4\xb8\xad\xe4\xb8\xad\x1b[4;2Hx"},
      {"a combining mark", "\x1b[1;1He\xcc\x81"},
      {"the alternate screen", "\x1b[?1049hALT"},
      {"back from the alternate screen", "\x1b[?1049h\x1b[?1049l"},
      {"a narrower screen", "", {4, 3}},
      {"a shorter screen", "", {2, 8}},
      {"a taller screen", "", {6, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s(4, 8, 10);
    s.feed("old0\r\nold1\r\n\x1b[1mrow0\x1b[0m\r\nrow1\r\nrow2\r\n\x1b[7mrow3\x1b[0m");
    std::vector<std::uint64_t> stamps;
    std::vector<std::string> cells;
    for (std::uint16_t r = 0; r < s.rows(); ++r) {
      stamps.push_back(s.row_stamp(r));
      cells.push_back(cell_attributes(s, r));
    }
    if (c.size.first != 0) {
      s.resize(c.size.first, c.size.second);
    } else {
      s.feed(c.bytes);
    }
    std::vector<std::uint64_t> now;
    for (std::uint16_t r = 0; r < s.rows(); ++r) {
      const std::uint64_t stamp = s.row_stamp(r);
      EXPECT_NE(stamp, 0u);
      now.push_back(stamp);
      // A stamp seen before at this row vouches for the same cells.
      if (r < stamps.size() && stamp == stamps[r]) { EXPECT_EQ(cell_attributes(s, r), cells[r]) << "row " << r; }
    }
    std::sort(now.begin(), now.end());
    EXPECT_EQ(std::adjacent_find(now.begin(), now.end()), now.end()) << "two rows share a stamp";
  }
}

TEST(Screen, RowStampsAreNotSharedBetweenScreensNorKeptWhileScrolledBack) {
  Screen a(2, 6, 10), b(2, 6, 10);
  EXPECT_NE(a.row_stamp(0), b.row_stamp(0));
  a.feed("1\r\n2\r\n3\r\n4");
  ASSERT_GT(a.scrollback_len(), 0u);
  a.set_scrollback_offset(1);
  EXPECT_EQ(a.row_stamp(0), 0u);
  EXPECT_EQ(a.row_stamp(1), 0u);
  a.set_scrollback_offset(0);
  EXPECT_NE(a.row_stamp(0), 0u);
  EXPECT_EQ(a.row_stamp(2), 0u);  // outside the screen
}

TEST(Screen, RowAndRegionText) {
  Screen s(4, 6, 0);
  s.feed("a  b\r\n\xe4\xb8\xad" "x\r\nabcdefgh");
  EXPECT_EQ(s.row_text(0, 0, 6), "a  b");
  EXPECT_EQ(s.row_text(0, 1, 2), "");
  EXPECT_EQ(s.row_text(0, 1, 3), "  b");
  EXPECT_EQ(s.row_text(1, 0, 6), "\xe4\xb8\xad" "x");
  // Row 2 ran on into row 3: no line feed between them.
  EXPECT_EQ(s.region_text({0, 0}, {3, 6}), "a  b\n\xe4\xb8\xad" "x\nabcdefgh");
  EXPECT_EQ(s.region_text({0, 2}, {1, 2}), " b\n\xe4\xb8\xad");
}

TEST(Screen, AWideCharacterPartlyOverwrittenErasedOrMovedLeavesABlank) {
  const std::string wide = "\xe4\xb8\xad";
  // (what is printed, the shown cells' text, the row's text)
  const struct {
    std::string bytes;
    std::vector<std::string> cells;
    std::string row;
  } cases[] = {
      {"a" + wide + "b\x1b[1;3Hx", {"a", "", "x", "b"}, "a xb"},     // its right half
      {"a" + wide + "b\x1b[1;2Hx", {"a", "x", "", "b"}, "ax b"},     // its left half
      {"a" + wide + wide + "\x1b[1;3H" + wide, {"a", "", wide, "", ""}, "a " + wide},  // straddling two
      {"a" + wide + "\x1b[1;2H" + wide, {"a", wide, ""}, "a" + wide},  // the same place again
      {"a" + wide + "b\x1b[1;3H\x1b[K", {"a", ""}, "a"},                       // erased from its right half
      {"a" + wide + "b\x1b[1;2H\x1b[X", {"a", "", "", "b"}, "a  b"},           // its left half erased
      {"a" + wide + "b\x1b[1;2H\x1b[P", {"a", "", "b"}, "a b"},                // its left half deleted
      {"a" + wide + "b\x1b[1;3H\x1b[@", {"a", "", "", "", "b"}, "a   b"},       // a blank inserted inside
      {"abcd" + wide + "\x1b[1;1H\x1b[@", {"", "a", "b", "c", "d", ""}, " abcd"},  // pushed half off the row
  };
  for (const auto& c : cases) {
    Screen s(1, 6, 0);
    s.feed(c.bytes);
    for (std::size_t col = 0; col < c.cells.size(); ++col) {
      EXPECT_EQ(s.cell(0, std::uint16_t(col))->text(), c.cells[col]) << c.bytes << " column " << col;
    }
    EXPECT_EQ(s.row_text(0, 0, 6), c.row) << c.bytes;
  }
}

TEST(Screen, OneColumnTakesAWideCharacter) {
  Screen s(2, 1, 5);
  s.feed("\xe4\xb8\xad\r\nx");
  EXPECT_EQ(s.cols(), 1);
  EXPECT_EQ(s.cell(0, 1), std::nullopt);
  EXPECT_EQ(s.cursor().col, 0);
  s.resize(3, 0);
  s.feed("\xe4\xb8\xad\xe4\xb8\xad");
  EXPECT_EQ(s.cols(), 1);
}

TEST(Screen, RepeatsOnlyAGlyphPrintedRightBeforeIt) {
  struct Case {
    const char* in;
    const char* row;
  } cases[] = {
      {"+\x1b[3b", "++++"},
      {"+\x1b[1;5H\x1b[3b", "+"},  // as vttest draws it: a move comes between
      {"+\x1b[1m\x1b[3b", "+"},
      {"+\r\x1b[C\x1b[3b", "+"},
      {"+\x1b[2b\x1b[2b", "+++"},
      {"\x1b(0q\x1b[2b", "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"},
      {"abcdefgh\x1b[2b", "abcdefgh"},  // at the right edge: no room, and never another glyph
  };
  for (const auto& c : cases) {
    Screen s(3, 8, 0);
    s.feed(c.in);
    EXPECT_EQ(s.row_text(0, 0, 8), c.row) << c.in;
    EXPECT_EQ(s.row_text(1, 0, 8), "") << c.in;
  }
}

TEST(Screen, RepeatsThePrecedingGlyphAndNeverHangs) {
  Screen s(3, 8, 0);
  s.feed("\x1b[b\x00\x1b[5b");  // nothing to repeat yet
  EXPECT_EQ(s.row_text(0, 0, 8), "");
  s.feed("\x1b[31mab\x1b[3");
  s.feed("bc\r\n\xe4\xb8\xad\x1b[9b\r\n\xe2\x80\x8b\x1b[2b");
  EXPECT_EQ(s.row_text(0, 0, 8), "abbbbc");
  EXPECT_EQ(s.cell(0, 3)->fg, CellColor::indexed(1));
  EXPECT_EQ(s.row_text(1, 0, 8), "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad");
  EXPECT_EQ(s.cursor().row, 2);
}

TEST(Screen, SequencesWithManyParametersAreHarmless) {
  std::string many = "\x1b[?";
  for (int i = 0; i < 40; ++i) many += "1;";
  many += "2004h";
  std::string colons = "\x1b[38";
  for (int i = 0; i < 20; ++i) colons += ":1";
  colons += "m";
  // Sequences the DEC parser ignores still reach libvterm's argument array.
  const std::string ignored = "\x1b[?<<<1049" + std::string(30, ';') + "j" + "\x1b*\x10[\x7f?" +
                              std::string(30, ';') + "j";
  Screen s(3, 20, 0);
  s.feed("a" + many + "b" + colons + ignored + "c");
  EXPECT_EQ(s.row_text(0, 0, 20), "abc");
  // Cut between feeds, the rest of the sequence is still kept out.
  s.feed(many.substr(0, 50));
  s.feed(many.substr(50) + "d");
  EXPECT_EQ(s.row_text(0, 0, 20), "abcd");
  EXPECT_EQ(s.cell(0, 3)->fg, CellColor{});
}

TEST(Screen, OnlyAutowrapJoinsRows) {
  const std::string bar = "\xe2\x94\x82";
  Screen s(5, 4, 10);
  // A full row ended by a line break, a row that ran on, and a full row
  // whose next glyph came after the cursor moved.
  s.feed(bar + "ab" + bar + "\r\nwxyzv\r\n1234\x1b[5;1H5");
  EXPECT_FALSE(s.row_wraps(0));
  EXPECT_TRUE(s.row_wraps(1));
  EXPECT_FALSE(s.row_wraps(2));
  EXPECT_FALSE(s.row_wraps(3));
  EXPECT_EQ(s.region_text({0, 0}, {4, 4}), bar + "ab" + bar + "\nwxyzv\n1234\n5");
  // Wrapping at the bottom scrolls; the flag goes along, into the scrollback.
  s.feed("\x1b[5;1Hpqrstu");
  EXPECT_TRUE(s.row_wraps(3));
  s.feed("\r\n\r\n\r\n");
  s.set_scrollback_offset(s.scrollback_len());
  bool found = false;
  for (std::uint16_t r = 0; r < s.rows(); ++r) {
    if (s.row_text(r, 0, 4) == "wxyz") {
      found = true;
      EXPECT_TRUE(s.row_wraps(r));
    }
  }
  EXPECT_TRUE(found);
  // A wide character that ends at the edge wraps too; erasing the row's end
  // takes the flag away.
  Screen w(3, 4, 0);
  w.feed("ab\xe4\xb8\xad" "c");
  EXPECT_TRUE(w.row_wraps(0));
  w.feed("\x1b[1;3H\x1b[K");
  EXPECT_FALSE(w.row_wraps(0));
}

TEST(Screen, RestoringTheCursorBringsBackItsCharacterSets) {
  const std::string lines = "\xe2\x94\x80\xe2\x94\x80";  // qq in DEC graphics
  struct Case {
    const char* in;
    std::string row;
  } cases[] = {
      {"\x1b(0\x1b" "7\x1b(B\x1b" "8qq", lines},
      {"\x1b)0\x0e\x1b" "7\x0f\x1b" "8qq", lines},
      {"\x1b*0\x1bn\x1b" "7\x0f\x1b" "8qq", lines},
      {"\x1b(0\x1b[s\x1b(B\x1b[uqq", lines},
      {"\x1b(0\x1b[?1049h\x1b(B\x1b[?1049lqq", lines},
      {"\x1b" "7\x1b(0\x1b" "8qq", "qq"},
      {"\x1b)0\x1b" "7\x0e\x1b" "8qq", "qq"},
      {"\x1b(0\x1b" "8qq", "qq"},                       // nothing saved: the defaults
      {"\x1b(0\x1b" "7\x1b" "c\x1b" "8qq", "qq"},      // a reset forgets what was saved
      {"\x1b(0\x1b" "7\x1b[!p\x1b" "8qq", "qq"},
  };
  for (const auto& c : cases) {
    Screen s(3, 8, 0);
    s.feed(c.in);
    EXPECT_EQ(s.row_text(0, 0, 8), c.row) << c.in;
    // Fed a byte at a time, the same.
    Screen bytewise(3, 8, 0);
    for (const char* p = c.in; *p != 0; ++p) bytewise.feed(std::string_view(p, 1));
    EXPECT_EQ(bytewise.row_text(0, 0, 8), c.row) << "bytewise " << c.in;
  }
}

// Each write from a heap block of its own size, so that a read past it is
// caught.
void feed_exactly(Screen& s, std::string_view bytes) {
  auto block = std::make_unique<char[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), block.get());
  s.feed(std::string_view(block.get(), bytes.size()));
}

TEST(Screen, StringsEndedAcrossWritesAreReadWithinThem) {
  const std::string inputs[] = {
      std::string("\x1bP`\x00\x1b\\", 6),
      "\x1b]0\x01\x1b\\",
      "\x1b]0;title\x1b\\",
      "\x1bP$qm\x1b\\",
      "\x1b]0;x\x1b\x7f\\",
      "\x1b]0;x\x1b\x01\\",
  };
  for (const auto& in : inputs) {
    for (std::size_t cut = 1; cut < in.size(); ++cut) {
      Screen s(2, 10, 0, true);
      feed_exactly(s, std::string_view(in).substr(0, cut));
      feed_exactly(s, std::string_view(in).substr(cut));
      feed_exactly(s, "ok");
      EXPECT_EQ(s.row_text(0, 0, 10), "ok") << in << " cut at " << cut;
    }
  }
}

TEST(Screen, AStatusRequestForAnUnknownSettingIsAnsweredAsXtermDoes) {
  struct Case {
    std::vector<std::string> writes;
    std::string answer;
  } cases[] = {
      {{"\x1bP$q\"p\x1b\\"}, "\x1bP0$r\x1b\\"},
      {{"\x1bP$q\"p\x1b", "\\"}, "\x1bP0$r\x1b\\"},
      {{"\x1bP$", "q", "x\x07\x1b", "\\"}, "\x1bP0$r\x1b\\"},
      {{"\x1bP$q" + std::string(80, 'x') + "\x1b\\"}, "\x1bP0$r\x1b\\"},
      // libvterm's own answers for the settings it knows are kept, however
      // the request comes.
      {{"\x1bP$qm\x1b\\"}, "\x1bP1$rm\x1b\\"},
      {{"\x1bP$q q\x1b", "\\"}, "\x1bP1$r1 q\x1b\\"},
      {{"\x1bP$", "qm\x1b\\"}, "\x1bP1$rm\x1b\\"},
      {{"\x1bP$qr\x1b\\"}, "\x1bP1$r1;3r\x1b\\"},
  };
  for (const auto& c : cases) {
    Screen s(3, 10, 0, true);
    for (const auto& w : c.writes) feed_exactly(s, w);
    EXPECT_EQ(s.take_answers(), c.answer) << c.writes.front();
    // The screen goes on as before.
    s.feed("ok");
    EXPECT_EQ(s.row_text(0, 0, 10), "ok");
  }
}

TEST(Screen, AnswersOnlyWhenAsked) {
  Screen live(3, 10, 0, true);
  Screen drawn(3, 10, 0, false);
  live.feed("\x1b[c");
  drawn.feed("\x1b[c");
  EXPECT_FALSE(live.take_answers().empty());
  EXPECT_TRUE(live.take_answers().empty());
  EXPECT_TRUE(drawn.take_answers().empty());
  live.feed("\x1b[c\x1b[6n");
  live.drop_cursor_report();
  const std::string answers = live.take_answers();
  EXPECT_EQ(answers.find('R'), std::string::npos) << answers;
  EXPECT_FALSE(answers.empty());
}

}  // namespace
}  // namespace nolva::pty
