/*
 * Tests the selection caret's key and wheel moves, which stay within the visible rows, along with
 * anchor toggling, row counting and trailing white space trimming. Every caret key clears the
 * note, even when the caret cannot move, while any other key leaves the caret and the note
 * untouched. The functions are called on plain SelectionCaret values, with no App around them.
 */
#include "app/selection.hpp"

#include <gtest/gtest.h>

namespace nolva::app {
namespace {

using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyModifiers;

// One case: the visible row count, the starting row, the key, and the expected row and result.
struct CaretCase {
  const char* name;
  std::uint16_t visible;
  std::uint16_t from;
  KeyEvent key;
  std::uint16_t to;
  ScrollMove move;
};

// Page and end keys jump to row 0 or the last visible row. Ctrl+D moves half of the visible rows,
// 5 for 10 rows, and 0 for a single row, which is why that case reports Unchanged.
TEST(SelectionCaret, KeysMoveTheCaretWithinTheVisibleRows) {
  const CaretCase cases[] = {
      {"down", 10, 3, KeyEvent::key(KeyCode::Down), 4, ScrollMove::Moved},
      {"j", 10, 3, KeyEvent::character('j'), 4, ScrollMove::Moved},
      {"down at the last row", 10, 9, KeyEvent::key(KeyCode::Down), 9, ScrollMove::Unchanged},
      {"up at the top", 10, 0, KeyEvent::key(KeyCode::Up), 0, ScrollMove::Unchanged},
      {"page up from any row goes to 0", 10, 7, KeyEvent::key(KeyCode::PageUp), 0, ScrollMove::Moved},
      {"b pages up", 10, 9, KeyEvent::character('b'), 0, ScrollMove::Moved},
      {"page down goes to the last visible row", 10, 2, KeyEvent::key(KeyCode::PageDown), 9, ScrollMove::Moved},
      {"space", 10, 2, KeyEvent::character(' '), 9, ScrollMove::Moved},
      {"G", 10, 2, KeyEvent::character('G'), 9, ScrollMove::Moved},
      {"end with a modifier", 10, 2, KeyEvent::key(KeyCode::End, KeyModifiers::Control), 9, ScrollMove::Moved},
      {"home", 10, 5, KeyEvent::key(KeyCode::Home), 0, ScrollMove::Moved},
      {"ctrl+d on one row stays", 1, 0, KeyEvent::character('d', KeyModifiers::Control), 0, ScrollMove::Unchanged},
      {"ctrl+d half page", 10, 0, KeyEvent::character('d', KeyModifiers::Control), 5, ScrollMove::Moved},
      {"ctrl+u at 0", 10, 0, KeyEvent::character('u', KeyModifiers::Control), 0, ScrollMove::Unchanged},
  };
  for (const auto& c : cases) {
    // The note starts as "old" so each case can show that it gets cleared.
    SelectionCaret s{.note = "old", .anchor = {}, .caret_row = c.from, .visible_rows = c.visible};
    EXPECT_EQ(move_selection_caret(s, c.key), c.move) << c.name;
    EXPECT_EQ(s.caret_row, c.to) << c.name;
    EXPECT_FALSE(s.note) << c.name;
  }
}

TEST(SelectionCaret, OtherKeysAreNoCaretKeysAndChangeNothing) {
  // Plain d and u, Ctrl+J, Enter, v and Esc are not caret keys, so the result is NotAScrollKey and
  // the note stays as it was.
  const KeyEvent keys[] = {KeyEvent::character('d'), KeyEvent::character('u'),
                           KeyEvent::character('j', KeyModifiers::Control), KeyEvent::key(KeyCode::Enter),
                           KeyEvent::character('v'), KeyEvent::key(KeyCode::Esc)};
  for (const auto& key : keys) {
    SelectionCaret s{.note = "kept", .anchor = {}, .caret_row = 2, .visible_rows = 10};
    EXPECT_EQ(move_selection_caret(s, key), ScrollMove::NotAScrollKey);
    EXPECT_EQ(s.caret_row, 2);
    EXPECT_EQ(s.note, "kept");
  }
}

TEST(SelectionCaret, AnchorTogglesAndCountsRows) {
  // With no anchor, the count is one row. Toggling sets the anchor to caret row 4, so moving the
  // caret to row 1 selects rows 1 to 4, four in all.
  SelectionCaret s{.note = "x", .anchor = {}, .caret_row = 4, .visible_rows = 10};
  EXPECT_EQ(selected_row_count(s), 1u);
  toggle_selection_anchor(s);
  EXPECT_EQ(s.anchor, 4);
  EXPECT_FALSE(s.note);
  s.caret_row = 1;
  EXPECT_EQ(selected_row_count(s), 4u);
  toggle_selection_anchor(s);
  EXPECT_FALSE(s.anchor);
}

TEST(SelectionCaret, WheelMovesThreeRowsWithinRange) {
  // With 6 rows visible the last row is 5: 2 + 3 reaches 5, and a second step down stays there.
  // Going up, 5 becomes 2, and 2 is clamped to 0, which still counts as Moved.
  SelectionCaret s{.note = {}, .anchor = {}, .caret_row = 2, .visible_rows = 6};
  EXPECT_EQ(wheel_selection_caret(s, false), ScrollMove::Moved);
  EXPECT_EQ(s.caret_row, 5);
  EXPECT_EQ(wheel_selection_caret(s, false), ScrollMove::Unchanged);
  EXPECT_EQ(wheel_selection_caret(s, true), ScrollMove::Moved);
  EXPECT_EQ(s.caret_row, 2);
  EXPECT_EQ(wheel_selection_caret(s, true), ScrollMove::Moved);
  EXPECT_EQ(s.caret_row, 0);
}

// Rows and the whole text lose their trailing white space by Unicode's
// measure, never a character that is not white space.
TEST(SelectedText, TrailingWhiteSpaceIsUnicodes) {
  struct Case {
    std::string in, out;
  };
  // No-break space and ideographic space at the end are trimmed, but a no-break space inside the
  // text, a CJK character and an incomplete UTF-8 sequence at the end are all kept.
  for (const Case& c : {Case{"row  \t", "row"}, Case{"a b", "a b"}, Case{"   ", ""}, Case{"", ""},
                        Case{"x\u00A0\u3000 ", "x"}, Case{"keep\u00A0end", "keep\u00A0end"},
                        Case{"one\n\n", "one"}, Case{"wide\u4E16", "wide\u4E16"}, Case{"cut\xC3", "cut\xC3"}})
    EXPECT_EQ(trim_trailing_white_space(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace nolva::app
