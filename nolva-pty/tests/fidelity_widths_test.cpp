// What a hosted program's output leaves on the screen, case by case, as an
// xterm-compatible terminal of the same size shows it (each row was checked
// against a plain tmux pane): the bytes a shell command writes, with the
// terminal's line discipline already applied (LF as CR LF), and resizes of
// the pane between them.
#include "nolva_pty/screen.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nolva::pty {
namespace {

struct Resize {
  std::uint16_t rows, cols;
};
using Step = std::variant<std::string_view, Resize>;

// A row's text from column 0 (trailing blanks give nothing).
struct RowWant {
  std::uint16_t row;
  std::string_view text;
};

// One cell's text: "" for a blank and for the column a wide character covers.
struct CellWant {
  std::uint16_t row, col;
  std::string_view text;
};

struct FidelityCase {
  const char* name;
  std::uint16_t rows, cols;
  std::vector<Step> steps;
  std::vector<RowWant> texts;
  std::vector<CellWant> cells;
  std::optional<CellPos> cursor;
  std::size_t scrollback = 0;
};

void PrintTo(const FidelityCase& c, std::ostream* os) { *os << c.name; }

class FidelityWidths : public testing::TestWithParam<FidelityCase> {};

TEST_P(FidelityWidths, ShowsWhatATerminalShows) {
  const FidelityCase& c = GetParam();
  Screen s(c.rows, c.cols, 100);
  for (const Step& step : c.steps) {
    if (const auto* bytes = std::get_if<std::string_view>(&step)) {
      s.feed(*bytes);
    } else {
      const Resize r = std::get<Resize>(step);
      s.resize(r.rows, r.cols);
    }
  }
  for (const RowWant& want : c.texts) {
    EXPECT_EQ(s.row_text(want.row, 0, s.cols()), want.text) << "row " << want.row;
  }
  for (const CellWant& want : c.cells) {
    const auto got = s.cell(want.row, want.col);
    ASSERT_TRUE(got.has_value()) << "cell " << want.row << "," << want.col;
    EXPECT_EQ(got->text(), want.text) << "cell " << want.row << "," << want.col;
  }
  if (c.cursor) {
    EXPECT_EQ(s.cursor().row, c.cursor->row) << "cursor row";
    EXPECT_EQ(s.cursor().col, c.cursor->col) << "cursor column";
  }
  EXPECT_EQ(s.scrollback_len(), c.scrollback) << "scrollback lines";
}

// The output of `seq 1 10` on a screen of six rows: five lines scroll off.
constexpr std::string_view kTenLines = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n";

const FidelityCase kCases[] = {
    // Characters take the columns the system gives them, emoji newer than
    // libvterm's tables among them.
    {"ANewerEmojiTakesTwoColumns",  // printf '[\U0001F7E2 ok]\n'
     6, 20,
     {"[🟢 ok]\r\n"},
     {{0, "[🟢 ok]"}},
     {{0, 1, "🟢"}, {0, 2, ""}, {0, 3, " "}, {0, 4, "o"}, {0, 6, "]"}},
     CellPos{1, 0}},
    {"CursorMovesCountAWideEmojiAsTwoColumns",  // printf '🥲cd\r\e[2CX\n'
     6, 20,
     {"🥲cd\r\x1b[2CX\r\n"},
     {{0, "🥲Xd"}},
     {{0, 0, "🥲"}, {0, 2, "X"}, {0, 3, "d"}},
     CellPos{1, 0}},
    {"ABoxAroundAnEmojiKeepsItsRightBorder",  // printf '┌──────┐\n│🧠 ok │\n└──────┘\n'
     6, 20,
     {"┌──────┐\r\n│🧠 ok │\r\n└──────┘\r\n"},
     {{0, "┌──────┐"}, {1, "│🧠 ok │"}, {2, "└──────┘"}},
     {{0, 7, "┐"}, {1, 7, "│"}, {2, 7, "┘"}},
     CellPos{3, 0}},
    {"ALineRewrittenInPlaceOverEmoji",  // printf '🟠🟡🟢🟣\r\e[4Cxy\n'
     6, 20,
     {"🟠🟡🟢🟣\r\x1b[4Cxy\r\n"},
     {{0, "🟠🟡xy🟣"}},
     {{0, 4, "x"}, {0, 5, "y"}, {0, 6, "🟣"}, {0, 8, ""}},
     CellPos{1, 0}},
    {"AWideEmojiInTheLastColumnWrapsWhole",  // printf '\e[20G\U0001F7E2x\n'
     6, 20,
     {"\x1b[20G🟢x\r\n"},
     {{0, ""}, {1, "🟢x"}},
     {{0, 19, ""}, {1, 0, "🟢"}, {1, 2, "x"}},
     CellPos{2, 0}},
    {"NewerMarksJoinTheCharacterBefore",  // printf 'e\u0487z|\u0600a|\n'
     6, 20,
     {"e\u0487z|\u0600a|\r\n"},
     {{0, "e\u0487z|\u0600a|"}},
     {{0, 0, "e\u0487"}, {0, 1, "z"}, {0, 3, "\u0600"}, {0, 4, "a"}, {0, 5, "|"}},
     CellPos{1, 0}},
    {"TheAlternateScreenMeasuresAlike",  // printf '\e[?1049h🥰🥳🥺x'
     6, 20,
     {"\x1b[?1049h🥰🥳🥺x"},
     {{0, "🥰🥳🥺x"}},
     {{0, 2, "🥳"}, {0, 6, "x"}},
     CellPos{0, 7}},
    // Strings a terminal drops: APC (the probe for inline images), PM, SOS.
    {"AnApcStringIsDropped",  // printf 'before\e_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\e\\after\n'
     6, 40,
     {"before\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\after\r\n"},
     {{0, "beforeafter"}},
     {},
     CellPos{1, 0}},
    {"APmStringIsDropped",  // printf 'p\e^privacy\e\\q\n'
     6, 20,
     {"p\x1b^privacy\x1b\\q\r\n"},
     {{0, "pq"}},
     {},
     CellPos{1, 0}},
    {"AnSosStringIsDropped",  // printf 's\eXsos\e\\t\n'
     6, 20,
     {"s\x1bXsos\x1b\\t\r\n"},
     {{0, "st"}},
     {},
     CellPos{1, 0}},
    {"ControlsInsideAnApcStringAreDropped",  // printf 'a\e_x\ny\a\e\\b\n'
     6, 20,
     {"a\x1b_x\r\ny\x07\x1b\\b\r\n"},
     {{0, "ab"}, {1, ""}},
     {},
     CellPos{1, 0}},
    {"CancelEndsAnApcString",  // printf 'f\e_x\x18g\n'
     6, 20,
     {"f\x1b_x\x18g\r\n"},
     {{0, "fg"}},
     {},
     CellPos{1, 0}},
    {"AnApcStringSplitAcrossWritesIsDropped",
     6, 20,
     {"x\x1b_Ga=q;", "AAAA\x1b", "\\y\r\n"},
     {{0, "xy"}},
     {},
     CellPos{1, 0}},
    // ESC[3J, which bash's `clear` sends after ESC[H ESC[2J, empties the
    // scrollback: a pane made shorter and taller again pulls nothing back.
    {"ClearingTheScrollbackLeavesNothingToPullBack",  // seq 1 10; clear; echo after
     6, 20,
     {kTenLines, "\x1b[H\x1b[2J\x1b[3J", "after\r\n", Resize{3, 20}, Resize{6, 20}},
     {{0, "after"}, {1, ""}, {2, ""}, {5, ""}},
     {},
     CellPos{1, 0}},
    {"TheScrollbackKeepsWhatScrollsOffAfterItWasCleared",
     6, 20,
     {std::string_view("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n\x1b[3J8\r\n9\r\n")},
     {{0, "5"}, {3, "8"}},
     {},
     CellPos{5, 0},
     2},
};

INSTANTIATE_TEST_SUITE_P(Cases, FidelityWidths, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FidelityCase>& info) { return info.param.name; });

}  // namespace
}  // namespace nolva::pty
