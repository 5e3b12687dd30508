#include "../src/vterm_widths.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nolva_pty/screen.hpp"
#include "tui/buffer.hpp"

namespace nolva::pty {
namespace {

std::string utf8(char32_t c) {
  std::string out;
  tui::append_utf8(out, c);
  return out;
}

// The cells of a row laid out as a terminal lays out `text`: each character
// on as many columns as its hosted width, a character of no width joined to the one
// before; covered columns and blanks give "".
std::vector<std::string> laid_out(std::u32string_view text, std::uint16_t cols) {
  std::vector<std::string> cells;
  for (char32_t c : text) {
    const int w = VtermWidths::width(c);
    if (w == 0 && !cells.empty()) {
      cells.back() += utf8(c);
      continue;
    }
    cells.push_back(utf8(c));
    if (w == 2) cells.emplace_back();
  }
  cells.resize(cols);
  return cells;
}

std::vector<std::string> cell_texts(const Screen& s, std::uint16_t row) {
  std::vector<std::string> cells;
  for (std::uint16_t c = 0; c < s.cols(); ++c) cells.emplace_back(s.cell(row, c)->text());
  return cells;
}

// Every character takes the columns of its hosted width: those the rest of
// nolva draws it on, but for the soft hyphen's one. Each is printed after a
// bar, so a wrong width moves what follows.
TEST(VtermWidths, EveryCharacterTakesTheColumnsOfItsHostedWidth) {
  constexpr std::uint16_t kCols = 240;
  Screen s(1, kCols, 0);
  std::u32string batch;  // the characters after the bars
  std::vector<char32_t> wrong;
  ScreenCell cell;
  auto shows = [&](std::uint16_t col, std::string_view text, int width) {
    return s.cell_into(0, col, cell) && cell.text() == text && cell.width == width;
  };
  auto check = [&] {
    std::string bytes = "\r\x1b[K";
    for (char32_t c : batch) bytes += "|" + utf8(c);
    s.feed(bytes);
    std::uint16_t col = 0;
    for (char32_t c : batch) {
      const int w = VtermWidths::width(c);
      const bool right = w == 0 ? shows(col, "|" + utf8(c), 1)
                                : shows(col, "|", 1) && shows(std::uint16_t(col + 1), utf8(c), w) &&
                                      (w == 1 || shows(std::uint16_t(col + 2), "", 0));
      if (!right) {
        wrong.push_back(c);
        break;
      }
      col = std::uint16_t(col + 1 + w);
    }
    batch.clear();
  };
  for (char32_t c = 0xA0; c < 0x110000; ++c) {
    // Surrogates and the noncharacters U+FFFE and U+FFFF are no text.
    if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) continue;
    // Planes 4 to 13 hold nothing; planes 15 and 16 are private use.
    if (c == 0x40000) c = 0xE0000;
    if (c == 0xE1000) c = 0x10FF00;
    batch += c;
    if (batch.size() == kCols / 3) check();
  }
  check();
  std::string listed;
  for (std::size_t i = 0; i < wrong.size() && i < 20; ++i) listed += fmt::format(" U+{:04X}", unsigned(wrong[i]));
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " characters measured otherwise, among them" << listed;
}

// Characters cut anywhere between two writes read as they do in one write
// (libvterm loses a character cut at the end of a write that began with
// ASCII), and so do the characters of a long write, which libvterm takes in
// pieces.
TEST(VtermWidths, TextCutBetweenWritesReadsAsInOneWrite) {
  const std::string texts[] = {
      "[🟢 ok] 🥲cd 中文 e\u0301 e\u0487 \u0600a 🏽x ➡\uFE0F",
      "🟢\x1b[2b|\U0001F7E2\uFE0F\x1b]0;title 🟢\x07g中",
      "ab\xC2\x85" "cd\xC2\x9B" "中🟢\xC2\x80",  // C1 controls, dropped
  };
  for (const std::string& text : texts) {
    Screen whole(3, 40, 0);
    whole.feed(text);
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
      Screen parted(3, 40, 0);
      parted.feed(text.substr(0, cut));
      parted.feed(text.substr(cut));
      for (std::uint16_t r = 0; r < 3; ++r) ASSERT_EQ(cell_texts(parted, r), cell_texts(whole, r)) << "cut at " << cut;
      ASSERT_EQ(parted.cursor(), whole.cursor()) << "cut at " << cut;
    }
  }
  Screen s(80, 80, 0);
  std::string long_text = "ab";
  for (int i = 0; i < 3000; ++i) long_text += "中";
  s.feed(long_text);
  for (std::uint16_t r = 0; r < 80; ++r) {
    ASSERT_EQ(s.row_text(r, 0, 80).find("\uFFFD"), std::string::npos) << "row " << r;
  }
}

// Bytes that are no character reach libvterm as replacement characters, one
// a byte no character starts with and one a character cut short, wherever
// the writes are cut (libvterm would finish a character a control cut with
// the bytes after a later sequence); only a character cut off at the end
// waits for the rest.
TEST(VtermWidths, MalformedTextReachesLibvtermAsReplacementCharacters) {
  const std::string text = "a\xF0\x9F\x9F" "b\xE0\x80\xAF" "c\xED\xA0\x80" "d\xF4\x90\x80\x80" "e\xC3" "\xF0\x9F"
                           "\x1b[31m\x80\xBF" "f\xC3\xA9\xF8\x88\x80\x80\x80\xFF";
  const std::string r = "\xEF\xBF\xBD";
  const std::string want = "a" + r + "b" + r + r + r + "c" + r + r + r + "d" + r + r + r + r + "e" + r + r +
                           "\x1b[31m" + r + r + "f\xC3\xA9" + r + r + r + r + r + r;
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    VtermWidths widths;
    std::string out(widths.rewrite(text.substr(0, cut)));
    out += widths.rewrite(text.substr(cut));
    EXPECT_EQ(out, want) << "cut at " << cut;
  }
  VtermWidths widths;
  EXPECT_EQ(widths.rewrite("x\xE4\xB8"), "x");
  EXPECT_EQ(widths.rewrite("\xAD"), "中");
}

// A mark joined to a mended glyph in a later write, and a mended glyph
// repeated, keep its character and its width.
TEST(VtermWidths, AMendedGlyphKeepsItsCharacterWhenJoinedOrRepeated) {
  Screen s(2, 20, 0);
  s.feed("🟢");
  s.feed("\uFE0F");
  s.feed("x\u0487");
  s.feed("\u0301|\r\n🥲\x1b[2b|");
  EXPECT_EQ(s.cell(0, 0)->text(), "🟢\uFE0F");
  EXPECT_EQ(s.cell(0, 0)->width, 2);
  EXPECT_EQ(s.cell(0, 2)->text(), "x\u0487\u0301");
  EXPECT_EQ(s.cell(0, 3)->text(), "|");
  EXPECT_EQ(cell_texts(s, 1), laid_out(U"🥲🥲🥲|", 20));
  EXPECT_EQ(s.cursor(), (CellPos{1, 7}));
}

// Rows that scroll off keep the widths the screen gave them.
TEST(VtermWidths, ScrolledOffRowsKeepTheirWidths) {
  Screen s(2, 20, 10);
  s.feed("🟢x🧠y\r\n\r\n\r\n");
  s.set_scrollback_offset(2);
  EXPECT_EQ(cell_texts(s, 0), laid_out(U"🟢x🧠y", 20));
  EXPECT_EQ(s.cell(0, 0)->width, 2);
  EXPECT_EQ(s.cell(0, 1)->width, 0);
}

// What a child prints that looks like a stand-in is shown as it stands: only
// what this side made is read back, and never as a control character.
TEST(VtermWidths, LookalikesOfStandInsAreShownAsTheyStand) {
  const std::u32string lookalikes[] = {
      // A base and a marker carrying ESC, then one carrying a character
      // libvterm measures alike.
      U"\U0010FFFD\U000E0001\U000E0100\U000E0100\U000E011B",
      U"\U0003FFFD\U000E0001\U000E0100\U000E0100\U000E0161",
      // A marker of no width carrying a spacing character.
      U"a\U000E007F\U000E0100\U000E0100\U000E0161",
      // Digits out of range.
      U"b\U000E007F\U000E01EF\U000E01EF\U000E01EF",
  };
  for (const std::u32string& text : lookalikes) {
    Screen s(1, 20, 0);
    std::string bytes;
    for (char32_t c : text) bytes += utf8(c);
    s.feed(bytes);
    std::string shown;
    for (std::uint16_t c = 0; c < s.cols(); ++c) shown += s.cell(0, c)->text();
    EXPECT_EQ(shown, bytes);
  }
}

}  // namespace
}  // namespace nolva::pty
