// What a hosted program's output leaves on the screen, case by case, as an
// xterm-compatible terminal of the same size shows it (each row was checked
// against a plain tmux pane): the bytes a shell command writes, with the
// terminal's line discipline already applied (LF as CR LF), and resizes of
// the pane between them.
#include "nolva_pty/input.hpp"
#include "nolva_pty/screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// One cell: its text ("" for a blank) and its whole style. `attrs` holds the
// letters of its attributes: b bold, d dim, i italic, u underline, r reverse.
struct CellWant {
  std::uint16_t row, col;
  std::string_view text;
  std::string_view attrs = "";
  CellColor fg{};
  CellColor bg{};
};

struct FidelityCase {
  const char* name;
  std::uint16_t rows, cols;
  std::vector<Step> steps;
  std::vector<RowWant> texts;
  std::vector<CellWant> cells;
  std::optional<CellPos> cursor;
  bool cursor_shown = true;
  std::optional<std::size_t> scrollback;  // lines the scrollback holds
  std::optional<std::string_view> answers;  // what the screen writes back, in order
  // What a move with no button held at column 4, row 2 sends ("" nothing).
  std::optional<std::string_view> move;
};

void PrintTo(const FidelityCase& c, std::ostream* os) { *os << c.name; }

std::string attrs_of(const ScreenCell& c) {
  std::string out;
  if (c.bold) out += 'b';
  if (c.dim) out += 'd';
  if (c.italic) out += 'i';
  if (c.underline) out += 'u';
  if (c.inverse) out += 'r';
  return out;
}

std::string sorted(std::string_view s) {
  std::string out(s);
  std::sort(out.begin(), out.end());
  return out;
}

std::string describe(const CellColor& c) {
  switch (c.kind) {
    case CellColor::Kind::Default: return "default";
    case CellColor::Kind::Indexed: return "index " + std::to_string(c.index);
    case CellColor::Kind::Rgb:
      return "rgb " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
  }
  return "?";
}

// The output of `seq 1 10` on a screen of six rows: five lines scroll off.
constexpr std::string_view kTenLines = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n";

// The screen a shell leaves before the command: its output on rows 0 and 1,
// the cursor at the start of row 2.
constexpr std::string_view kTwoRows = "$ one\r\n$ two\r\n";

class Fidelity : public testing::TestWithParam<FidelityCase> {};

// The case's steps fed, each write whole or a byte at a time, and the screen
// checked.
void check(const FidelityCase& c, bool bytewise) {
  Screen s(c.rows, c.cols, 100, /*answers=*/true);
  for (const Step& step : c.steps) {
    if (const auto* bytes = std::get_if<std::string_view>(&step)) {
      if (bytewise) {
        for (std::size_t i = 0; i < bytes->size(); ++i) s.feed(bytes->substr(i, 1));
      } else {
        s.feed(*bytes);
      }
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
    const std::string where = "cell " + std::to_string(want.row) + "," + std::to_string(want.col);
    EXPECT_EQ(got->text(), want.text) << where;
    EXPECT_EQ(sorted(attrs_of(*got)), sorted(want.attrs)) << where;
    EXPECT_EQ(describe(got->fg), describe(want.fg)) << where << " foreground";
    EXPECT_EQ(describe(got->bg), describe(want.bg)) << where << " background";
  }
  if (c.cursor) {
    EXPECT_EQ(s.cursor().row, c.cursor->row) << "cursor row";
    EXPECT_EQ(s.cursor().col, c.cursor->col) << "cursor column";
  }
  EXPECT_EQ(!s.cursor_hidden(), c.cursor_shown) << "cursor shown";
  if (c.scrollback) {
    EXPECT_EQ(s.scrollback_len(), *c.scrollback) << "scrollback lines";
  }
  if (c.move) {
    const MouseEvent move{MouseEventKind::Moved, MouseButton::Left, 4, 2, KeyModifiers::None};
    EXPECT_EQ(testing::PrintToString(encode_mouse(move, 4, 2, s.mouse_mode(), s.mouse_encoding()).value_or("")),
              testing::PrintToString(std::string(*c.move)))
        << "move";
  }
  if (c.answers) {
    EXPECT_EQ(testing::PrintToString(s.take_answers()), testing::PrintToString(std::string(*c.answers)))
        << "answers";
  }
}

TEST_P(Fidelity, ShowsWhatATerminalShows) {
  check(GetParam(), false);
  SCOPED_TRACE("fed a byte at a time");
  check(GetParam(), true);
}

// Each row: a name, the screen's rows and columns, the steps, then the row
// texts, cells, cursor position and cursor visibility a terminal shows, the
// scrollback's length, the answers it writes back and the report of a move.
const FidelityCase kCases[] = {
    // A resize while an alternate-screen program runs leaves the cursor it
    // saved, and the pen saved with it, for its exit.
    {"ResizeKeepsTheCursorSavedByTheAlternateScreen",
     40, 80,
     {kTwoRows, "\x1b[?1049h\x1b[1;7m\x1b[10;20HALT", Resize{30, 70}, "\x1b[0m\x1b[?1049l", "after\r\n"},
     {{2, "after"}, {9, ""}},
     {{2, 0, "a"}, {2, 4, "r"}, {3, 0, ""}},
     CellPos{3, 0}},
    {"ResizeKeepsThePenSavedWithTheCursor",
     40, 80,
     {"\x1b[4;31m\x1b" "7\x1b[0m\x1b[5;5H", Resize{30, 70}, "\x1b" "8u\x1b[0m"},
     {},
     {{0, 0, "u", "u", CellColor::indexed(1)}},
     CellPos{0, 1}},
    {"RestoringAfterAResizeLeavesTheCursorShown",
     40, 80,
     {"\x1b[?1049h\x1b[?25l", Resize{30, 70}, "\x1b[?25h\x1b[?1049l"},
     {},
     {},
     CellPos{0, 0}},
    {"RestoringAfterAResizeLeavesTheCursorHidden",
     40, 80,
     {"\x1b[?1049h", Resize{30, 70}, "\x1b[?25l\x1b[?1049l"},
     {},
     {},
     CellPos{0, 0},
     false},
    {"ASavedCursorSurvivesAShrinkAndAGrowth",
     40, 80,
     {"\x1b[30;5H\x1b" "7\x1b[H", Resize{20, 80}, Resize{40, 80}, "\x1b" "8x"},
     {{29, "    x"}},
     {},
     CellPos{29, 5}},
    {"RestoringWithNothingSavedGoesHomeWithThePlainPen",
     10, 20,
     {"\x1b[1;44mabc\x1b" "8X"},
     {{0, "Xbc"}},
     {{0, 0, "X"}, {0, 1, "b", "b", {}, CellColor::indexed(4)}},
     CellPos{0, 1}},
    {"RestoringLeavesTheCursorShown",
     10, 20,
     {"\x1b[?25l\x1b" "7\x1b[?25h\x1b" "8"},
     {},
     {},
     CellPos{0, 0}},
    {"RestoringLeavesTheCursorHidden",
     10, 20,
     {"\x1b" "7\x1b[?25l\x1b" "8"},
     {},
     {},
     CellPos{0, 0},
     false},
    {"ResetForgetsTheSavedCursor",
     10, 20,
     {"\x1b[5;5H\x1b[1;44m\x1b" "7\x1b[m\x1b" "c\x1b" "8X"},
     {{0, "X"}, {4, ""}},
     {{0, 0, "X"}},
     CellPos{0, 1}},
    // CSI s and CSI u save and restore the cursor as ESC 7 and ESC 8 do,
    // the pen with it; while left and right margins are allowed (mode 69)
    // CSI s sets them and puts the cursor home instead.
    {"CsiSSavesTheCursorWhereItStands",  // printf 'hello\e[sX'
     10, 20,
     {"hello\x1b[sX"},
     {{0, "helloX"}},
     {},
     CellPos{0, 6}},
    {"CsiURestoresTheCursorCsiSSaved",  // printf 'hello\e[s\e[3;10H\e[uX'
     10, 20,
     {"hello\x1b[s\x1b[3;10H\x1b[uX"},
     {{0, "helloX"}, {2, ""}},
     {},
     CellPos{0, 6}},
    {"CsiUWithNothingSavedGoesHome",  // printf 'ab\e[u'
     10, 20,
     {"ab\x1b[u"},
     {{0, "ab"}},
     {},
     CellPos{0, 0}},
    {"CsiSAndUKeepThePen",  // printf '\e[1;31m\e[s\e[0m\e[5;5H\e[uX\e[0m'
     10, 20,
     {"\x1b[1;31m\x1b[s\x1b[0m\x1b[5;5H\x1b[uX\x1b[0m"},
     {{0, "X"}, {4, ""}},
     {{0, 0, "X", "b", CellColor::indexed(1)}},
     CellPos{0, 1}},
    {"OriginModeIsSavedWithTheCursor",
     // printf '\e[3;6r\e[?6h\e[s\e[?6l\e[u\e[1;1HO\e7\e[?6l\e[8;1H\e8\e[2;1HQ\e[?6l\e[rZ'
     10, 20,
     {"\x1b[3;6r\x1b[?6h\x1b[s\x1b[?6l\x1b[u\x1b[1;1HO\x1b" "7\x1b[?6l\x1b[8;1H\x1b" "8\x1b[2;1HQ\x1b[?6l\x1b[rZ"},
     {{0, "Z"}, {2, "O"}, {3, "Q"}, {7, ""}},
     {},
     CellPos{0, 1}},
    {"CsiSWithSideMarginsAllowedSetsThemAndGoesHome",  // printf 'hello\e[?69h\e[2;9sX\e[?69l'
     10, 20,
     {"hello\x1b[?69h\x1b[2;9sX\x1b[?69l"},
     {{0, "Xello"}},
     {},
     CellPos{0, 1}},
    // ICH and DCH act on any row, a status row below or above the scrolling
    // region too; only the left and right margins bound them.
    {"InsertedCharactersBelowTheScrollingRegion",  // printf '\e[1;5r\e[8;1Hstatus\e[1G\e[2@'
     10, 20,
     {"\x1b[1;5r\x1b[8;1Hstatus\x1b[1G\x1b[2@"},
     {{7, "  status"}},
     {},
     CellPos{7, 0}},
    {"DeletedCharactersAboveTheScrollingRegion",  // printf '\e[7;10rabc\e[1G\e[P'
     10, 20,
     {"\x1b[7;10rabc\x1b[1G\x1b[P"},
     {{0, "bc"}},
     {},
     CellPos{0, 0}},
    {"TheSideMarginsBoundInsertionsOutsideTheScrollingRegion",
     // printf '\e[1;3r\e[?69h\e[3;6s\e[5;1Habcdefgh\e[5;4H\e[2@\e[5;8H\e[P\e[5;1H\e[P\e[?69l'
     10, 20,
     {"\x1b[1;3r\x1b[?69h\x1b[3;6s\x1b[5;1Habcdefgh\x1b[5;4H\x1b[2@\x1b[5;8H\x1b[P\x1b[5;1H\x1b[P\x1b[?69l"},
     {{4, "abc  dgh"}},
     {},
     CellPos{4, 0}},
    // A control inside an escape sequence is carried out and the sequence
    // goes on; inside an OSC or DCS string it is ignored, and a DCS string
    // ends at ST, never at BEL.
    {"ACarriageReturnInsideAnEscapeIsCarriedOut",  // printf 'abc\e\r\e[mX'
     3, 10,
     {"abc\x1b\r\x1b[mX"},
     {{0, "Xbc"}},
     {},
     CellPos{0, 1}},
    {"AControlInsideADesignationIsCarriedOut",  // printf 'abc\e(\r0q\e(B'
     3, 10,
     {"abc\x1b(\r0q\x1b(B"},
     {{0, "\xe2\x94\x80" "bc"}},
     {},
     CellPos{0, 1}},
    {"ABackspaceInsideAnEscapeIsCarriedOut",  // printf 'abc\e\b\e[mX'
     3, 10,
     {"abc\x1b\b\x1b[mX"},
     {{0, "abX"}},
     {},
     CellPos{0, 3}},
    {"ADcsStringEndsAtStNotBel",  // printf 'A\ePab\aB\e\\C'
     3, 10,
     {"A\x1bPab\x07" "B\x1b\\C"},
     {{0, "AC"}},
     {},
     CellPos{0, 2}},
    {"ControlsInsideStringsAreIgnored",  // printf 'A\eP1;2|x\ny\e\\B\e]0;t\rq\x0eq\aC\n'
     3, 10,
     {"A\x1bP1;2|x\ny\x1b\\B\x1b]0;t\rq\x0eq\x07" "C\r\n"},
     {{0, "ABC"}, {1, ""}},
     {},
     CellPos{1, 0}},
    // Insert mode shifts a row whose only glyph the cursor came back to.
    {"InsertModeShiftsALoneGlyphTheCursorCameBackTo",  // printf 'n\r\e[4hoql\e[4l'
     3, 10,
     {"n\r\x1b[4hoql\x1b[4l"},
     {{0, "oqln"}},
     {},
     CellPos{0, 3}},
    // Erasing and scrolling leave blanks of the pen's background alone.
    {"ErasedCellsTakeOnlyTheBackground",
     10, 20,
     {"A\x1b[4mB\x1b[K\x1b[0m\r\nC\x1b[7mD\x1b[K\x1b[0m\r\nE\x1b[1;3;7mF\x1b[5X\x1b[0mG\r\n"
      "\x1b[1;4;31;44mH\x1b[K\x1b[0m\r\n"},
     {{0, "AB"}, {1, "CD"}, {2, "EFG"}, {3, "H"}},
     {{0, 1, "B", "u"}, {0, 2, ""}, {0, 19, ""},
      {1, 1, "D", "r"}, {1, 2, ""}, {1, 19, ""},
      {2, 1, "F", "bir"}, {2, 2, "G"}, {2, 3, ""}, {2, 6, ""},
      {3, 0, "H", "bu", CellColor::indexed(1), CellColor::indexed(4)},
      {3, 1, "", "", {}, CellColor::indexed(4)}, {3, 19, "", "", {}, CellColor::indexed(4)}},
     CellPos{4, 0}},
    {"ClearingTheScreenInReverseLeavesItPlain",
     10, 20,
     {"\x1b[7m\x1b[2J"},
     {},
     {{0, 0, ""}, {5, 10, ""}, {9, 19, ""}},
     CellPos{0, 0}},
    {"ALineScrolledInAfterAnUnderlinedOneIsPlain",
     3, 10,
     {"\x1b[3;1H\x1b[4;44mx\r\n"},
     {{1, "x"}, {2, ""}},
     {{1, 0, "x", "u", {}, CellColor::indexed(4)}, {2, 0, "", "", {}, CellColor::indexed(4)},
      {2, 9, "", "", {}, CellColor::indexed(4)}},
     CellPos{2, 0}},
    {"InsertedCharactersAndLinesArePlain",
     3, 10,
     {"abc\x1b[1;1H\x1b[1;7m\x1b[2@\x1b[2;1H\x1b[L"},
     {{0, "  abc"}},
     {{0, 0, ""}, {0, 1, ""}, {1, 0, ""}},
     CellPos{1, 0}},
    // The faint rendition is saved and restored with the cursor.
    {"FaintIsSavedWithTheCursor",
     10, 20,
     {"\x1b[2m\x1b" "7\x1b[0m\x1b" "8dim\x1b[0m\r\n"},
     {{0, "dim"}},
     {{0, 0, "d", "d"}, {0, 2, "m", "d"}},
     CellPos{1, 0}},
    {"PlainIsSavedWithTheCursor",
     10, 20,
     {"\x1b" "7\x1b[2m\x1b" "8x\x1b[?1049h\x1b[2m\x1b[?1049ly"},
     {{0, "xy"}},
     {{0, 0, "x"}, {0, 1, "y"}},
     CellPos{0, 2}},
    {"FaintIsSavedByTheAlternateScreen",
     10, 20,
     {"\x1b[2m\x1b[?1049h\x1b[0mA\x1b[?1049lz"},
     {{0, "z"}},
     {{0, 0, "z", "d"}},
     CellPos{0, 1}},
    // Cursor up and down stop at the scroll margins they start inside.
    {"CursorUpStopsAtTheTopMargin",
     50, 80,
     {"\x1b[2J\x1b[26;40r\x1b[27;1H\x1b[5AX\x1b[r"},
     {{21, ""}, {25, "X"}},
     {},
     CellPos{0, 0}},
    {"CursorDownStopsAtTheBottomMargin",
     50, 80,
     {"\x1b[2J\x1b[26;40r\x1b[38;1H\x1b[5BY"},
     {{39, "Y"}, {42, ""}},
     {},
     CellPos{39, 1}},
    {"CursorUpFromBelowTheRegionStopsAtItsTop",
     50, 80,
     {"\x1b[26;40r\x1b[45;3H\x1b[30AZ"},
     {{25, "  Z"}},
     {},
     CellPos{25, 3}},
    {"CursorMovesOutsideTheRegionStopAtTheScreen",
     50, 80,
     {"\x1b[26;40r\x1b[10;1H\x1b[20BV\x1b[5;2H\x1b[30AU\x1b[45;1H\x1b[30BW"},
     {{0, " U"}, {29, "V"}, {49, "W"}},
     {},
     CellPos{49, 1}},
    {"MarginsAResizeClearedStopNothing",
     50, 80,
     {"\x1b[26;40r", Resize{45, 80}, "\x1b[30;1H\x1b[20AX"},
     {{9, "X"}},
     {},
     CellPos{9, 1}},
    {"MarginsAResetClearedStopNothing",
     50, 80,
     {"\x1b[26;40r\x1b" "c\x1b[30;1H\x1b[20AX"},
     {{9, "X"}},
     {},
     CellPos{9, 1}},
    {"NextAndPreviousLineStopAtTheMargins",
     50, 80,
     {"\x1b[26;40r\x1b[27;5H\x1b[5FP\x1b[38;5H\x1b[5EN"},
     {{25, "P"}, {39, "N"}},
     {},
     CellPos{39, 1}},
    {"CursorUpInOriginModeStaysInTheRegion",
     50, 80,
     {"\x1b[26;40r\x1b[?6h\x1b[3;1H\x1b[9AO\x1b[?6l"},
     {{25, "O"}},
     {},
     CellPos{0, 0}},
    // Mode 47 is the alternate screen as well.
    {"Mode47SwitchesToTheAlternateScreen",
     10, 20,
     {"main\r\n\x1b[?47hALT\x1b[?47l\r\n"},
     {{0, "main"}, {1, ""}},
     {},
     CellPos{2, 0}},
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
    // The soft hyphen takes a column, as the programs' own wcwidth gives it.
    {"ASoftHyphenTakesAColumn",  // printf 'a\u00adb|XYZ'
     6, 20,
     {"a\u00adb|XYZ"},
     {{0, "a\u00adb|XYZ"}},
     {{0, 1, "\u00ad"}, {0, 2, "b"}, {0, 6, "Z"}},
     CellPos{0, 7}},
    {"TwoSoftHyphensTakeAColumnEachWhenTheCursorGoesBackOverThem",  // printf 'a\u00ad\u00adb|\e[4DX\n'
     6, 20,
     {"a\u00ad\u00adb|\x1b[4DX\r\n"},
     {{0, "aX\u00adb|"}},
     {{0, 1, "X"}, {0, 2, "\u00ad"}, {0, 3, "b"}, {0, 4, "|"}},
     CellPos{1, 0}},
    {"TheAlternateScreenMeasuresAlike",  // printf '\e[?1049h🥰🥳🥺x'
     6, 20,
     {"\x1b[?1049h🥰🥳🥺x"},
     {{0, "🥰🥳🥺x"}},
     {{0, 2, "🥳"}, {0, 6, "x"}},
     CellPos{0, 7}},
    // DECALN fills the screen with plain E's, whatever the pen, which stays
    // for what follows; it resets the margins and puts the cursor home.
    {"AlignmentFillsWithPlainEsAndKeepsThePen",  // printf '\e[31;44;7m\e[3;3H\e#8X'
     4, 10,
     {"\x1b[31;44;7m\x1b[3;3H\x1b#8X"},
     {{0, "XEEEEEEEEE"}, {3, "EEEEEEEEEE"}},
     {{0, 0, "X", "r", CellColor::indexed(1), CellColor::indexed(4)}, {0, 1, "E"}, {2, 2, "E"}, {3, 9, "E"}},
     CellPos{0, 1}},
    {"AlignmentAfterBoldUnderlineAnd256ColoursIsPlain",  // printf '\e[1;4;38;5;202;48;5;17m\e#8\e[0m'
     4, 10,
     {"\x1b[1;4;38;5;202;48;5;17m\x1b#8\x1b[0m"},
     {{1, "EEEEEEEEEE"}},
     {{0, 0, "E"}, {1, 5, "E"}, {3, 9, "E"}},
     CellPos{0, 0}},
    {"AlignmentResetsTheMargins",  // printf '\e[2;3r\e#8\e[4;1HZ\n'
     4, 10,
     {"\x1b[2;3r\x1b#8\x1b[4;1HZ\r\n"},
     {{0, "EEEEEEEEEE"}, {2, "ZEEEEEEEEE"}, {3, ""}},
     {},
     CellPos{3, 0}},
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
     CellPos{1, 0},
     true,
     0},
    {"TheScrollbackKeepsWhatScrollsOffAfterItWasCleared",
     6, 20,
     {std::string_view("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n\x1b[3J8\r\n9\r\n")},
     {{0, "5"}, {3, "8"}},
     {},
     CellPos{5, 0},
     true,
     2},
    // Underline colours (SGR 58, 59), which nolva does not draw, change
    // nothing else; the codes after them still apply.
    {"AnUnderlineColourKeepsBoldAndColour",  // printf '\e[1;32mA\e[58;2;255;255;0mB\e[0m\n'
     6, 40,
     {"\x1b[1;32mA\x1b[58;2;255;255;0mB\x1b[0m\r\n"},
     {{0, "AB"}},
     {{0, 1, "B", "b", CellColor::indexed(2)}},
     CellPos{1, 0}},
    {"CodesAfterAnUnderlineColourApply",
     // printf '\e[4mA\e[58;2;7;100;3mB\e[0m \e[58;5;1mC\e[58;5;1;1;7mE\e[58:2:1:2:3;9;3mF\e[0m\n'
     6, 40,
     {"\x1b[4mA\x1b[58;2;7;100;3mB\x1b[0m \x1b[58;5;1mC\x1b[58;5;1;1;7mE\x1b[58:2:1:2:3;9;3mF\x1b[0m\r\n"},
     {{0, "AB CEF"}},
     {{0, 1, "B", "u"}, {0, 3, "C"}, {0, 4, "E", "br"}, {0, 5, "F", "bir"}},
     CellPos{1, 0}},
    {"ColonUnderlineColoursAndTheirResetChangeNothingElse",
     // printf '\e[3;58:2::1:2:3;4mU\e[59;1mV\e[58:5:3;7mY\e[0m\n'
     6, 40,
     {"\x1b[3;58:2::1:2:3;4mU\x1b[59;1mV\x1b[58:5:3;7mY\x1b[0m\r\n"},
     {{0, "UVY"}},
     {{0, 0, "U", "iu"}, {0, 1, "V", "biu"}, {0, 2, "Y", "biur"}},
     CellPos{1, 0}},
    // Colours in the colon form, with or without a colour space.
    {"ColonColoursWithAColourSpaceGiveTheColourNamed",
     // printf '\e[38:2::10:20:30mA\e[48:2::1:2:3mB\e[0m\e[38:2:0:10:20:30mD\e[0m\n'
     6, 40,
     {"\x1b[38:2::10:20:30mA\x1b[48:2::1:2:3mB\x1b[0m\x1b[38:2:0:10:20:30mD\x1b[0m\r\n"},
     {{0, "ABD"}},
     {{0, 0, "A", "", CellColor::rgb(10, 20, 30)},
      {0, 1, "B", "", CellColor::rgb(10, 20, 30), CellColor::rgb(1, 2, 3)},
      {0, 2, "D", "", CellColor::rgb(10, 20, 30)}},
     CellPos{1, 0}},
    {"ColonColoursWithoutAColourSpaceAndIndexed",
     // printf '\e[38:2:10:20:30mA\e[38:5:9;48:5:4mB\e[48:2:7:1:2:3mC\e[0m\n'
     6, 40,
     {"\x1b[38:2:10:20:30mA\x1b[38:5:9;48:5:4mB\x1b[48:2:7:1:2:3mC\x1b[0m\r\n"},
     {{0, "ABC"}},
     {{0, 0, "A", "", CellColor::rgb(10, 20, 30)},
      {0, 1, "B", "", CellColor::indexed(9), CellColor::indexed(4)},
      {0, 2, "C", "", CellColor::indexed(9), CellColor::rgb(1, 2, 3)}},
     CellPos{1, 0}},
    // A sequence of more than sixteen parameters is taken, not dropped.
    {"ALongSgrIsTakenWhole",  // printf '\e[0;1;3;4;38;2;255;100;0;48;2;0;0;128;7;23;3;1mX\e[0m|\n'
     6, 40,
     {"\x1b[0;1;3;4;38;2;255;100;0;48;2;0;0;128;7;23;3;1mX\x1b[0m|\r\n"},
     {{0, "X|"}},
     {{0, 0, "X", "biur", CellColor::rgb(255, 100, 0), CellColor::rgb(0, 0, 128)}, {0, 1, "|"}},
     CellPos{1, 0}},
    {"ATwentyParameterSgrIsTakenWhole",
     // printf '\e[31;32;33;34;35;36;37;41;42;43;44;45;46;47;1;22;4;24;3;7mZ\e[0m|\n'
     6, 40,
     {"\x1b[31;32;33;34;35;36;37;41;42;43;44;45;46;47;1;22;4;24;3;7mZ\x1b[0m|\r\n"},
     {{0, "Z|"}},
     {{0, 0, "Z", "ir", CellColor::indexed(7), CellColor::indexed(7)}},
     CellPos{1, 0}},
    {"ALongSgrSplitBetweenReadsIsTakenWhole",
     // printf '\e[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;1'; printf ';4mX\e[0m|\e[1;\t'; printf '58;5;1;7mY\e[0m\n'
     6, 40,
     {"\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;1", ";4mX\x1b[0m|\x1b[1;\t", "58;5;1;7mY\x1b[0m\r\n"},
     {{0, "X|      Y"}},
     {{0, 0, "X", "bu"}, {0, 1, "|"}, {0, 8, "Y", "br"}},
     CellPos{1, 0}},
    {"ACursorMoveWithTwentyParametersIsTaken",  // printf '\e[3;5;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1HX'
     6, 40,
     {"\x1b[3;5;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1HX"},
     {{0, ""}, {2, "    X"}},
     {},
     CellPos{2, 5}},
    {"EveryModeOfAListIsSet",  // printf '\e[?12;7labcdefghijkl': autowrap off second
     6, 10,
     {"\x1b[?12;7labcdefghijkl"},
     {{0, "abcdefghil"}, {1, ""}},
     {},
     CellPos{0, 9}},
    {"AModeListOfTwentyIsTakenWhole",  // printf '\e[?12;...;12;7labcdefghijkl': autowrap off last
     6, 10,
     {"\x1b[?12;12;12;12;12;12;12;12;12;12;12;12;12;12;12;12;12;12;12;7labcdefghijkl"},
     {{0, "abcdefghil"}, {1, ""}},
     {},
     CellPos{0, 9}},
    // C1 controls written as UTF-8 are ignored.
    {"AC1ControlAsUtf8ErasesNothing",  // printf 'ab\xc2\x85cd|\n'
     6, 40,
     {"ab\xc2\x85" "cd|\r\n"},
     {{0, "abcd|"}},
     {},
     CellPos{1, 0}},
    {"EveryC1ControlAsUtf8IsIgnored",  // printf 'a\xc2\x80b\xc2\x9bc\xc2\x9fd\xc2\x90e\xc2\x9c|\n'
     6, 40,
     {"a\xc2\x80" "b\xc2\x9b" "c\xc2\x9f" "d\xc2\x90" "e\xc2\x9c|\r\n"},
     {{0, "abcde|"}},
     {},
     CellPos{1, 0}},
    {"AC1ControlAtTheLineEndLeavesItsText",  // printf '\e[35Gab\xc2\x85\n'
     6, 40,
     {"\x1b[35Gab\xc2\x85\r\n"},
     {{0, "                                  ab"}},
     {{0, 35, "b"}, {0, 36, ""}},
     CellPos{1, 0}},
    // Insert mode shifts the line by the width of the glyph typed.
    {"AWideCharacterInInsertModeShiftsByTwo",  // printf 'abcdef\e[1G\e[4h漢\e[4l|\n'
     6, 20,
     {"abcdef\x1b[1G\x1b[4h漢\x1b[4l|\r\n"},
     {{0, "漢|bcdef"}},
     {{0, 0, "漢"}, {0, 2, "|"}, {0, 3, "b"}},
     CellPos{1, 0}},
    {"AnEmojiInInsertModeShiftsByTwo",
     // printf 'abcdef\e[1G\e[4h\U0001F7E2\e[4l|\n'; printf 'abcdef\e[3G\e[4h\U0001F600x\e[4l|\n'
     6, 20,
     {"abcdef\x1b[1G\x1b[4h🟢\x1b[4l|\r\n", "abcdef\x1b[3G\x1b[4h😀x\x1b[4l|\r\n"},
     {{0, "🟢|bcdef"}, {1, "ab😀x|def"}},
     {{0, 0, "🟢"}, {0, 3, "b"}, {1, 2, "😀"}, {1, 4, "x"}},
     CellPos{2, 0}},
    // The text area's size is reported in characters, as rows and columns
    // (tmux 3.3a gives them the other way round); the other window reports
    // stay unanswered.
    {"TheTextAreaSizeIsReported",  // printf '\e[18t'
     6, 20,
     {"\x1b[18t"},
     {},
     {},
     CellPos{0, 0},
     true,
     std::nullopt,
     "\x1b[8;6;20t"},
    {"TheSizeReportAndTheQueryAfterItAreAnsweredInOrder",  // printf '\e[18t\e[14t\e[c'
     6, 20,
     {Resize{5, 30}, "ab\x1b[18t\x1b[14t\x1b[19t\x1b[c", "\x1b[", "18t"},
     {{0, "ab"}},
     {},
     CellPos{0, 2},
     true,
     std::nullopt,
     "\x1b[8;5;30t\x1b[?1;2c\x1b[8;5;30t"},
    // A mark after a character in the last column joins it and leaves the
    // cursor on the row, also where libvterm 0.1.4 starts a new run of text
    // at the mark: after G0 was designated (`tput sgr0` sends ESC ( B), after
    // a sequence, in a later write, after a wide character.
    {"AMarkAtTheRightEdgeJoinsAfterADesignation",  // printf '\e(B%*se\u301\e[6n\rA\n' 9 ''
     3, 10,
     {"\x1b(B         e\xcc\x81\x1b[6n\rA\r\n"},
     {{0, "A        e\xcc\x81"}, {1, ""}},
     {{0, 9, "e\xcc\x81"}},
     CellPos{1, 0},
     true,
     std::nullopt,
     "\x1b[1;10R"},
    {"AMarkAtTheRightEdgeJoinsInALaterWrite",  // printf '%*se' 9 ''; sleep 1; printf '\u301\e[6n\rA\n'
     3, 10,
     {"         e", "\xcc\x81\x1b[6n", "\rA\r\n"},
     {{0, "A        e\xcc\x81"}, {1, ""}},
     {},
     CellPos{1, 0},
     true,
     std::nullopt,
     "\x1b[1;10R"},
    {"AMarkAtTheRightEdgeJoinsAfterASequence",  // printf '\e(B%*se\e[1m\u301\u302\e[m\rA\n' 9 ''
     3, 10,
     {"\x1b(B         e\x1b[1m\xcc\x81\xcc\x82\x1b[m\rA\r\n"},
     {{0, "A        e\xcc\x81\xcc\x82"}, {1, ""}},
     {{0, 9, "e\xcc\x81\xcc\x82"}},
     CellPos{1, 0}},
    {"AMarkAtTheRightEdgeJoinsAWideCharacter",  // printf '%*s中' 8 ''; sleep 1; printf '\u301\rA\n'
     3, 10,
     {"        \xe4\xb8\xad", "\xcc\x81\rA\r\n"},
     {{0, "A       \xe4\xb8\xad\xcc\x81"}, {1, ""}},
     {{0, 8, "\xe4\xb8\xad\xcc\x81"}},
     CellPos{1, 0}},
    // A mark inside a string is no text; one after it joins the edge's glyph.
    {"AMarkInATitleIsNotJoined",  // printf '%*se\e]0;t\u301\a\u302\rB\n' 9 ''
     3, 10,
     {"         e\x1b]0;t\xcc\x81\x07\xcc\x82\rB\r\n"},
     {{0, "B        e\xcc\x82"}, {1, ""}},
     {},
     CellPos{1, 0}},
    // A mark with nothing before the cursor is dropped; after the cursor
    // moved back it joins the character before the cursor, once, however
    // the marks come.
    {"AMarkWithNoGlyphBeforeItJoinsTheCharacterBeforeTheCursor",  // printf 'ab\r\u301\nab\e[D\u301'
     3, 10,
     {"ab\r\xcc\x81\r\nab\x1b[D\xcc\x81", "\xcc\x82x"},
     {{0, "ab"}, {1, "a\xcc\x81\xcc\x82x"}},
     {{0, 0, "a"}, {1, 0, "a\xcc\x81\xcc\x82"}},
     CellPos{1, 2}},
    // A lone mark joins the character before the cursor, never the marks of
    // an earlier lone mark where the cursor stood before (nor what lay past
    // them in libvterm's array).
    {"ALoneMarkJoinsTheCharacterBeforeTheCursorOnly",
     // printf 'abcdefgY\e[1G█\t\e]8;;http://e.x/\e\\\ufe0e\u200b\ec\e[H\e[2J'; printf 'abcdefgY\e[1G█\t\e]8;;http://e.x/\e\\\u301'
     3, 20,
     {"abcdefgY\x1b[1G\xe2\x96\x88\t\x1b]8;;http://e.x/\x1b\\\xef\xb8\x8e\xe2\x80\x8b\x1b" "c\x1b[H\x1b[2J",
      "abcdefgY\x1b[1G\xe2\x96\x88\t\x1b]8;;http://e.x/\x1b\\\xcc\x81"},
     {{0, "\xe2\x96\x88" "bcdefgY\xcc\x81"}},
     {{0, 7, "Y\xcc\x81"}, {0, 8, ""}},
     CellPos{0, 8}},
    // A mark after an erase, a deletion or a scroll joins what the cell
    // before the cursor holds now: a blank takes it on a space.
    {"AMarkAfterAnEraseJoinsWhatTheCellHoldsNow",
     // printf 'abc\e[2K\u301|\nabc\e[1K\u301|\nabc\e[3D\e[3X\e[3C\u301|\nabc\e[3D\e[P\e[3C\u301|\nabc\e[D\e[K\e[C\u301|'
     6, 10,
     {"abc\x1b[2K\xcc\x81|\r\nabc\x1b[1K\xcc\x81|\r\nabc\x1b[3D\x1b[3X\x1b[3C\xcc\x81|\r\n"
      "abc\x1b[3D\x1b[P\x1b[3C\xcc\x81|\r\nabc\x1b[D\x1b[K\x1b[C\xcc\x81|"},
     {{0, "   \xcc\x81|"}, {1, "   \xcc\x81|"}, {2, "   \xcc\x81|"}, {3, "bc \xcc\x81|"}, {4, "ab \xcc\x81|"}},
     {{0, 2, " \xcc\x81"}, {3, 1, "c"}}},
    {"AMarkAfterAScrollJoinsWhatTheCellHoldsNow",  // printf 'abc\e[S\u301|'
     3, 10,
     {"abc\x1b[S\xcc\x81|"},
     {{0, "   \xcc\x81|"}, {1, ""}},
     {}},
    {"AMarkAfterInsertedLinesLeavesNoSecondEmoji",  // printf '😀\e[3L\u308|'
     4, 10,
     {"\xf0\x9f\x98\x80\x1b[3L\xcc\x88|"},
     {{0, "  \xcc\x88|"}, {1, ""}, {2, ""}, {3, "\xf0\x9f\x98\x80"}},
     {{3, 0, "\xf0\x9f\x98\x80"}}},
    // A character written over one whose mark moved with it (inserted or
    // deleted characters, lines scrolled back) takes the mark away.
    {"ACharacterWrittenOverAMovedMarkTakesItAway",  // printf 'abcde\u301\e[1G\e[3@\e[8GX\nabcd\u301\e[1G\e[P\e[3GX'
     3, 10,
     {"abcde\xcc\x81\x1b[1G\x1b[3@\x1b[8GX\r\nabcd\xcc\x81\x1b[1G\x1b[P\x1b[3GX"},
     {{0, "   abcdX"}, {1, "bcX"}},
     {{0, 7, "X"}, {1, 2, "X"}}},
    // A mark keeps its base's colours, whatever the pen when it comes.
    {"AMarkTakesItsBasesColours",  // printf '\e[32me\e[31m\u301x'
     3, 10,
     {"\x1b[32me\x1b[31m\xcc\x81x"},
     {{0, "e\xcc\x81x"}},
     {{0, 0, "e\xcc\x81", "", CellColor::indexed(2)}, {0, 1, "x", "", CellColor::indexed(1)}}},
    // A move in place ends the wait for a wrap at the right edge: a mark then
    // joins the character before the cursor.
    {"AMarkAfterAMoveToTheLastColumnJoinsTheCharacterBefore",
     // printf '%*sXY\e[10G\u301\n%*sXY\e[C\u301\n%*sXY' 8 '' 8 '' 8 ''; sleep 1; printf '\e[3;10H'; sleep 1; printf '\u301'
     4, 10,
     {"        XY\x1b[10G\xcc\x81\r\n        XY\x1b[C\xcc\x81\r\n        XY", "\x1b[3;10H", "\xcc\x81"},
     {{0, "        X\xcc\x81Y"}, {1, "        X\xcc\x81Y"}, {2, "        X\xcc\x81Y"}, {3, ""}},
     {},
     CellPos{2, 9}},
    // DEC line drawing holds across characters that are not ASCII.
    {"LineDrawingHoldsPastCharactersThatAreNotAscii",  // printf '\e(0qélqqk\nq中lqk\nq\u00adlqk\nq\u301lqk'
     4, 10,
     {"\x1b(0q\xc3\xa9lqqk\r\nq\xe4\xb8\xadlqk\r\nq\xc2\xadlqk\r\nq\xcc\x81lqk"},
     {{0, "\xe2\x94\x80\xc3\xa9\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\x90"},
      {1, "\xe2\x94\x80\xe4\xb8\xad\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90"},
      {2, "\xe2\x94\x80\xc2\xad\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90"},
      {3, "\xe2\x94\x80\xcc\x81\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90"}},
     {}},
    // ... also when the designation that ends it comes in the same write,
    // in G0 or in G1 shifted in.
    {"LineDrawingEndedInTheSameWriteHoldsPastCharactersThatAreNotAscii",
     // printf '\e(0q\u00e9lqqk x\e(B\n\e)0\x0eq\u4e2dlqk\x0f\e)B\n\e(0q\u301lqk\e(B'
     4, 10,
     {"\x1b(0q\xc3\xa9lqqk x\x1b(B\r\n\x1b)0\x0eq\xe4\xb8\xadlqk\x0f\x1b)B\r\n\x1b(0q\xcc\x81lqk\x1b(B"},
     {{0, "\xe2\x94\x80\xc3\xa9\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\x90 \xe2\x94\x82"},
      {1, "\xe2\x94\x80\xe4\xb8\xad\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90"},
      {2, "\xe2\x94\x80\xcc\x81\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90"}},
     {}},
    // y and z in line drawing are the less-than-or-equal and
    // greater-than-or-equal signs, as DEC's terminals draw them; the slanted
    // signs written as themselves stay.
    {"LineDrawingGivesLessAndGreaterOrEqual",  // printf '\e(0yzx\u2a7d\e(By\u2a7e\n'
     3, 10,
     {"\x1b(0yzx\xe2\xa9\xbd\x1b(By\xe2\xa9\xbe\r\n"},
     {{0, "\xe2\x89\xa4\xe2\x89\xa5\xe2\x94\x82\xe2\xa9\xbdy\xe2\xa9\xbe"}},
     {}},
    // With autowrap off a wide character that does not fit before the right
    // edge is dropped: the next row is left alone.
    {"AWideCharacterPastTheEdgeWithAutowrapOffIsDropped",  // printf 'zzz\e[?7l\e[1;20H中Q\e[?7h'
     3, 20,
     {"zzz\x1b[?7l\x1b[1;20H\xe4\xb8\xadQ\x1b[?7h"},
     {{0, "zzz                Q"}, {1, ""}},
     {},
     CellPos{0, 19}},
    // Autowrap turned off while a wrap is pending: what follows takes the
    // last column, as in xterm (tmux 3.3a drops it), and the next row is
    // left alone.
    {"TurningAutowrapOffWhileAWrapIsPendingKeepsTheRow",  // printf 'abcdefghij\e[?7lXY\e[?7h'
     3, 10,
     {"abcdefghij\x1b[?7lXY\x1b[?7h"},
     {{0, "abcdefghiY"}, {1, ""}},
     {},
     CellPos{0, 9}},
    // In insert mode a glyph that wraps is written over the start of the
    // next row, not inserted there.
    // printf '\e[4hq한q\e7%s\e8%s' AAAAAAAAAAAAAAAAA AAAAAAAAAAAAAAAAA
    {"AGlyphWrappingInInsertModeIsWrittenOverTheNextRow",
     3, 20,
     {"\x1b[4hq\xed\x95\x9cq\x1b" "7AAAAAAAAAAAAAAAAA\x1b" "8AAAAAAAAAAAAAAAAA"},
     {{0, "q\xed\x95\x9cqAAAAAAAAAAAAAAAA"}, {1, "A"}},
     {},
     CellPos{1, 1}},
    // Any-motion tracking, also set in a list with other modes, reports a
    // move with no button held as button 35.
    {"AnyMotionSetInAListWithOtherModesReportsMoves",  // printf '\e[?25;1003;1006;2004h'
     6, 20,
     {"\x1b[?25;1003;1006;2004h"},
     {},
     {},
     std::nullopt,
     true,
     std::nullopt,
     std::nullopt,
     "\x1b[<35;5;3M"},
    {"AnyMotionInTheDefaultEncodingReportsMoves",  // printf '\e[?1003h'
     6, 20,
     {"\x1b[?1003h"},
     {},
     {},
     std::nullopt,
     true,
     std::nullopt,
     std::nullopt,
     "\x1b[MC%#"},
    {"ButtonMotionAfterAnyMotionReportsNoMoves",  // printf '\e[?1003;1006h\e[?1002h'
     6, 20,
     {"\x1b[?1003;1006h\x1b[?1002h"},
     {},
     {},
     std::nullopt,
     true,
     std::nullopt,
     std::nullopt,
     ""},
    {"AnyMotionResetInAListReportsNoMoves",  // printf '\e[?1003;1006h\e[?2004;1003l'
     6, 20,
     {"\x1b[?1003;1006h\x1b[?2004;1003l"},
     {},
     {},
     std::nullopt,
     true,
     std::nullopt,
     std::nullopt,
     ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, Fidelity, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FidelityCase>& info) { return info.param.name; });

}  // namespace
}  // namespace nolva::pty
