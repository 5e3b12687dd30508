/*
 * Drives Editor through handle_editor_key, paste_as_edit, replace_all_as_edit and the undo and
 * redo calls. It checks the outcome each returns along with the buffer text, caret, goal column,
 * edit_count and undo entries. A second group draws with the editor's layout relayout and
 * scroll_caret_into_view. It then maps screen cells back to carets with caret_from_screen, which
 * works only against a layout made since the last edit. The draw helper has to run before any
 * mouse placement or cursor check, because both read the layout and view it leaves behind.
 */
#include "editor/editor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nolva::editor {
namespace {

using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyModifiers;
using Outcome = EditorKeyOutcome;

constexpr KeyModifiers kNone = KeyModifiers::None;
constexpr KeyModifiers kShift = KeyModifiers::Shift;
constexpr KeyModifiers kCtrl = KeyModifiers::Control;
constexpr KeyModifiers kAlt = KeyModifiers::Alt;

// Tab width 2, a one-byte separator and no extra bytes, so the stored size is plain bytes plus
// line breaks.
BufferConfig file_config(TabMode mode = TabMode::Spaces, std::uint64_t limit = kFileByteLimit) {
  return {mode, 2, limit, 1, 0};
}

KeyEvent key(KeyCode c, KeyModifiers m = kNone) { return KeyEvent::key(c, m); }
KeyEvent ch(char32_t c, KeyModifiers m = kNone) { return KeyEvent::character(c, m); }

// Lays out with no syntax, so without highlighting, at the given width, then scrolls for a view of
// the given height. This is what sets caret_cell and lets caret_from_screen work.
void draw(EditView& view, Editor& e, std::uint64_t width = 20, std::uint64_t height = 5) {
  e.layout.relayout(e.buffer.lines(), e.edit_count, width, nullptr, 0, e.highlight);
  scroll_caret_into_view(view, e, height);
}

TEST(EditorKeys, CaretKeys) {
  struct Case {
    Position from;
    std::uint64_t goal;
    KeyEvent key;
    Outcome outcome;
    Position to;
    std::uint64_t goal_after;
  } cases[] = {
      {{0, 0}, 5, key(KeyCode::Left), Outcome::NothingDone, {0, 0}, 0},
      {{1, 0}, 0, key(KeyCode::Left), Outcome::CaretMoved, {0, 3}, 3},
      {{2, 20}, 0, key(KeyCode::Right), Outcome::NothingDone, {2, 20}, 20},
      {{0, 3}, 3, key(KeyCode::Right), Outcome::CaretMoved, {1, 0}, 0},
      {{0, 1}, 1, key(KeyCode::Right, kShift), Outcome::CaretMoved, {0, 2}, 2},  // no selection
      {{0, 2}, 10, key(KeyCode::Up), Outcome::NothingDone, {0, 2}, 10},
      {{2, 10}, 10, key(KeyCode::Up), Outcome::CaretMoved, {1, 0}, 10},
      {{2, 10}, 10, key(KeyCode::Down), Outcome::NothingDone, {2, 10}, 10},
      {{0, 3}, 10, key(KeyCode::Down), Outcome::CaretMoved, {1, 0}, 10},
      {{0, 0}, 7, key(KeyCode::Home), Outcome::NothingDone, {0, 0}, 0},
      {{2, 5}, 5, key(KeyCode::Home), Outcome::CaretMoved, {2, 0}, 0},
      {{2, 20}, 1, key(KeyCode::End), Outcome::NothingDone, {2, 20}, 20},
      {{0, 1}, 1, key(KeyCode::End), Outcome::CaretMoved, {0, 3}, 3},
      {{0, 1}, 1, key(KeyCode::Left, kCtrl), Outcome::NotEditorKey, {0, 1}, 1},
      {{0, 1}, 1, key(KeyCode::Home, kCtrl), Outcome::NotEditorKey, {0, 1}, 1},
  };
  // The lines are "abc", an empty line and 20 x's. A key that cannot move still sets the goal:
  // Left at the start resets it to 0, and Right or End at a line's end set it to the column. Up
  // and Down keep the goal through short lines. Shift+Right moves like plain Right, Ctrl with a
  // caret key is left to others, and no caret key counts as an edit.
  for (const auto& c : cases) {
    Editor e(file_config(), "abc\n\n" + std::string(20, 'x'));
    e.buffer.set_caret(c.from.line, c.from.column);
    e.buffer.set_goal_column(c.goal);
    EXPECT_EQ(handle_editor_key(e, c.key), c.outcome) << int(c.key.code);
    EXPECT_EQ(e.buffer.caret(), c.to) << int(c.key.code);
    EXPECT_EQ(e.buffer.goal_column(), c.goal_after) << int(c.key.code);
    EXPECT_EQ(e.edit_count, 0u);
  }
}

// Left and Right at each end of a line and one character from it, on lines
// whose characters are wide or tabs: a column is one character whatever its
// width.
TEST(EditorKeys, LeftAndRightAtAndNextToEachEndOfALine) {
  // Lines of 4, 3 and 1 characters.
  const std::string text = "\u4e2d\u6587\tz\n\tb\u4e2d\nq";
  struct Case {
    Position from;
    KeyCode code;
    Outcome outcome;
    Position to;
  } cases[] = {
      {{0, 0}, KeyCode::Right, Outcome::CaretMoved, {0, 1}},
      {{0, 1}, KeyCode::Right, Outcome::CaretMoved, {0, 2}},
      {{0, 3}, KeyCode::Right, Outcome::CaretMoved, {0, 4}},
      {{0, 4}, KeyCode::Right, Outcome::CaretMoved, {1, 0}},
      {{1, 0}, KeyCode::Right, Outcome::CaretMoved, {1, 1}},
      {{1, 2}, KeyCode::Right, Outcome::CaretMoved, {1, 3}},
      {{1, 3}, KeyCode::Right, Outcome::CaretMoved, {2, 0}},
      {{2, 0}, KeyCode::Right, Outcome::CaretMoved, {2, 1}},
      {{2, 1}, KeyCode::Right, Outcome::NothingDone, {2, 1}},
      {{0, 0}, KeyCode::Left, Outcome::NothingDone, {0, 0}},
      {{0, 1}, KeyCode::Left, Outcome::CaretMoved, {0, 0}},
      {{0, 3}, KeyCode::Left, Outcome::CaretMoved, {0, 2}},
      {{0, 4}, KeyCode::Left, Outcome::CaretMoved, {0, 3}},
      {{1, 0}, KeyCode::Left, Outcome::CaretMoved, {0, 4}},
      {{1, 1}, KeyCode::Left, Outcome::CaretMoved, {1, 0}},
      {{1, 3}, KeyCode::Left, Outcome::CaretMoved, {1, 2}},
      {{2, 0}, KeyCode::Left, Outcome::CaretMoved, {1, 3}},
      {{2, 1}, KeyCode::Left, Outcome::CaretMoved, {2, 0}},
  };
  // The lines hold 4, 3 and 1 characters. Each step moves one character, whether a two-cell
  // ideograph or a tab, and crosses to the next or previous line at the ends; the goal follows the
  // new column.
  for (const auto& c : cases) {
    Editor e(file_config(TabMode::Tabs), text);
    e.buffer.set_caret(c.from.line, c.from.column);
    const auto label = testing::Message() << (c.code == KeyCode::Left ? "Left" : "Right") << " from " << c.from.line
                                          << "," << c.from.column;
    EXPECT_EQ(handle_editor_key(e, key(c.code)), c.outcome) << label;
    EXPECT_EQ(e.buffer.caret(), c.to) << label;
    EXPECT_EQ(e.buffer.goal_column(), c.to.column) << label;
  }
}

TEST(EditorKeys, UpAndDownAimForTheGoalColumn) {
  Editor e(file_config(), std::string(20, 'a') + "\nabc\n" + std::string(12, 'b'));
  e.buffer.set_caret(2, 10);
  // Up from column 10 meets "abc" and stops at its end, column 3, but the goal stays 10, so the
  // next Up lands on column 10 of the long first line.
  EXPECT_EQ(handle_editor_key(e, key(KeyCode::Up)), Outcome::CaretMoved);
  EXPECT_EQ(e.buffer.caret(), (Position{1, 3}));
  EXPECT_EQ(handle_editor_key(e, key(KeyCode::Up)), Outcome::CaretMoved);
  EXPECT_EQ(e.buffer.caret(), (Position{0, 10}));
}

TEST(EditorKeys, ModifiersDecideBetweenTextCommandsAndOtherKeys) {
  struct Case {
    KeyEvent key;
    Outcome outcome;
    std::string text;
  } cases[] = {
      {ch('q'), Outcome::Edited, "qab"},
      {ch('Q', kShift), Outcome::Edited, "Qab"},
      {ch('z', kCtrl | kAlt), Outcome::Edited, "zab"},  // AltGr types
      {ch('x', kAlt), Outcome::NotEditorKey, "ab"},
      {ch('d', kCtrl), Outcome::NotEditorKey, "ab"},
      {ch('u', kCtrl), Outcome::NotEditorKey, "ab"},
      {ch('s', kCtrl), Outcome::NotEditorKey, "ab"},
      {ch('z', kCtrl), Outcome::NothingDone, "ab"},  // nothing to undo
      {ch('y', kCtrl), Outcome::NothingDone, "ab"},
      {ch('Z', kCtrl | kShift), Outcome::NothingDone, "ab"},
      {ch('z', kCtrl | kAlt | kShift), Outcome::Edited, "zab"},
      {key(KeyCode::Backspace, kCtrl), Outcome::NotEditorKey, "ab"},
      {key(KeyCode::Enter, kAlt), Outcome::NotEditorKey, "ab"},
      {key(KeyCode::Backspace), Outcome::NothingDone, "ab"},
      {key(KeyCode::Delete), Outcome::Edited, "b"},
      {key(KeyCode::Enter), Outcome::Edited, "\nab"},
      {key(KeyCode::PageDown), Outcome::NotEditorKey, "ab"},
      {key(KeyCode::Esc), Outcome::NotEditorKey, "ab"},
      {key(KeyCode::BackTab), Outcome::NotEditorKey, "ab"},
      {key(KeyCode::Insert), Outcome::NotEditorKey, "ab"},
      {KeyEvent::function(2), Outcome::NotEditorKey, "ab"},
  };
  // Plain, Shift, Ctrl+Alt and Ctrl+Alt+Shift letters type. Alt alone and Ctrl with d, u or s fall
  // through. Ctrl+z, Ctrl+y and Ctrl+Shift+Z are history commands with nothing to do here. From
  // the start of "ab", Backspace finds nothing before it, Delete removes the a and Enter puts a
  // break in front. edit_count rises by one only on Edited.
  for (const auto& c : cases) {
    Editor e(file_config(), "ab");
    EXPECT_EQ(handle_editor_key(e, c.key), c.outcome) << int(c.key.code) << " " << char(c.key.ch);
    EXPECT_EQ(e.buffer.text(), c.text) << int(c.key.code) << " " << char(c.key.ch);
    EXPECT_EQ(e.edit_count, c.outcome == Outcome::Edited ? 1u : 0u);
  }
}

TEST(EditorKeys, TabFollowsTheBuffersMode) {
  struct Case {
    TabMode mode;
    std::string text;
  } cases[] = {{TabMode::Tabs, "\t"}, {TabMode::Spaces, "  "}, {TabMode::ExpandTabs, "  "}};
  for (const auto& c : cases) {
    Editor e(file_config(c.mode), "");
    // The Tab key in Spaces mode inserts two spaces, unlike a typed tab character, which that mode
    // keeps as a tab.
    EXPECT_EQ(handle_editor_key(e, key(KeyCode::Tab)), Outcome::Edited);
    EXPECT_EQ(e.buffer.text(), c.text);
  }
}

TEST(EditorKeys, UndoRedoAndTheirEditCount) {
  Editor e(file_config(), "");
  for (char c : std::string("hi yo")) handle_editor_key(e, ch(c));
  EXPECT_EQ(e.edit_count, 5u);
  // The five letters undo as more than one step: one undo takes back only "yo" and leaves "hi ".
  EXPECT_EQ(handle_editor_key(e, ch('z', kCtrl)), Outcome::Edited);
  EXPECT_EQ(e.buffer.text(), "hi ");
  EXPECT_EQ(handle_editor_key(e, ch('Z', kCtrl | kShift)), Outcome::Edited);
  EXPECT_EQ(e.buffer.text(), "hi yo");
  EXPECT_EQ(handle_editor_key(e, ch('z', kCtrl)), Outcome::Edited);
  EXPECT_EQ(handle_editor_key(e, ch('Y', kCtrl | kShift)), Outcome::Edited);
  EXPECT_EQ(e.buffer.text(), "hi yo");
  // Undos and redos count as edits too: five typed letters plus four history moves make 9.
  EXPECT_EQ(e.edit_count, 9u);
  EXPECT_EQ(handle_editor_key(e, ch('y', kCtrl)), Outcome::NothingDone);
}

TEST(EditorKeys, TooLargeChangesNothingAndBackspaceStillWorks) {
  Editor e(file_config(TabMode::Spaces, 3), "abc");
  // "abc" already fills the three-byte limit, so every growing edit is refused without an undo
  // entry or a count.
  EXPECT_EQ(handle_editor_key(e, ch('x')), Outcome::TooLarge);
  EXPECT_EQ(handle_editor_key(e, key(KeyCode::Enter)), Outcome::TooLarge);
  EXPECT_EQ(handle_editor_key(e, key(KeyCode::Tab)), Outcome::TooLarge);
  EXPECT_EQ(paste_as_edit(e, "x"), Outcome::TooLarge);
  EXPECT_EQ(e.undo.undo_entries().size(), 0u);
  EXPECT_EQ(e.edit_count, 0u);
  e.buffer.set_caret(0, 3);
  // Backspace shrinks the text, so it is still allowed at the limit.
  EXPECT_EQ(handle_editor_key(e, key(KeyCode::Backspace)), Outcome::Edited);
  EXPECT_EQ(e.buffer.text(), "ab");
}

TEST(Editor, ReplaceAllAsEditIsOneUndoStep) {
  Editor e(file_config(), "on disk");
  // An unchanged text is NothingDone and adds no undo entry.
  EXPECT_EQ(replace_all_as_edit(e, "on disk"), Outcome::NothingDone);
  EXPECT_TRUE(e.undo.undo_entries().empty());
  EXPECT_EQ(replace_all_as_edit(e, "recovered\ntext"), Outcome::Edited);
  EXPECT_FALSE(e.undo.is_clean());
  // Undoing the single step restores the loaded text, and the history counts as clean again.
  EXPECT_TRUE(undo_edit(e));
  EXPECT_EQ(e.buffer.text(), "on disk");
  EXPECT_TRUE(e.undo.is_clean());
  Editor small(file_config(TabMode::Spaces, 4), "ab");
  // Five bytes against a limit of 4; the text keeps its old content.
  EXPECT_EQ(replace_all_as_edit(small, "abcde"), Outcome::TooLarge);
  EXPECT_EQ(small.buffer.text(), "ab");
}

TEST(Editor, PasteIsItsOwnStep) {
  Editor e(file_config(), "");
  handle_editor_key(e, ch('a'));
  EXPECT_EQ(paste_as_edit(e, "bc"), Outcome::Edited);
  handle_editor_key(e, ch('d'));
  // The paste joins neither the 'a' before it nor the 'd' after it, so there are three entries.
  EXPECT_EQ(e.undo.undo_entries().size(), 3u);
  EXPECT_EQ(paste_as_edit(e, ""), Outcome::NothingDone);  // not a text that does not fit
}

TEST(Editor, HighlightSwitchTurnsOffForGood) {
  // The switch is set from the loaded size: 65536 bytes still highlights and 70000 does not.
  EXPECT_FALSE(Editor(file_config(), std::string(70000, 'x')).highlight);
  EXPECT_TRUE(Editor(file_config(), std::string(65536, 'x')).highlight);
  // Line feeds count one byte each, whatever the stored separator.
  EXPECT_TRUE(Editor(BufferConfig{TabMode::Spaces, 2, kFileByteLimit, 2, 3},
                     std::string(32767, 'x') + "\n" + std::string(32768, 'y')).highlight);

  // Typing one letter onto 65536 bytes turns highlighting off, and deleting back below that size
  // does not turn it on again.
  Editor e(file_config(), std::string(65536, 'x'));
  e.buffer.set_caret(0, 65536);
  handle_editor_key(e, ch('y'));
  EXPECT_FALSE(e.highlight);
  handle_editor_key(e, key(KeyCode::Backspace));
  handle_editor_key(e, key(KeyCode::Backspace));
  EXPECT_FALSE(e.highlight);
}

TEST(Editor, MousePlacesTheCaretOnlyOnACurrentLayout) {
  Editor e(file_config(), "abcdef\nxy");
  EditView view;
  EXPECT_EQ(caret_from_screen(view, e, 0, 1), CaretPlacement::Unusable);  // never laid out
  // At width 4 the first line wraps into "abcd" and "ef", so screen row 1, cell 1 lies between e
  // and f, at character column 5.
  draw(view, e, 4);
  EXPECT_EQ(caret_from_screen(view, e, 1, 1), CaretPlacement::Moved);  // "ef" row
  EXPECT_EQ(e.buffer.caret(), (Position{0, 5}));
  EXPECT_EQ(caret_from_screen(view, e, 1, 1), CaretPlacement::AlreadyThere);
  EXPECT_EQ(caret_from_screen(view, e, 0, 4), CaretPlacement::Unusable);  // right of the text area
  handle_editor_key(e, ch('!'));
  EXPECT_EQ(caret_from_screen(view, e, 0, 0), CaretPlacement::Unusable);  // changed since the draw
  draw(view, e, 4);
  EXPECT_EQ(caret_from_screen(view, e, 9, 0), CaretPlacement::Moved);  // below: the last row
  EXPECT_EQ(e.buffer.caret(), (Position{1, 0}));

  // Placing the caret breaks a typing run.
  handle_editor_key(e, ch('a'));
  // The click lands where typing left the caret, yet '!', 'a' and 'b' still end up as three
  // separate undo entries.
  draw(view, e, 4);
  caret_from_screen(view, e, 2, 1);
  handle_editor_key(e, ch('b'));
  EXPECT_EQ(e.undo.undo_entries().size(), 3u);
}

TEST(Editor, ScrollFollowsTheCaretAndJumpsWin) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line\n";
  Editor e(file_config(), text);
  EditView view;
  draw(view, e);
  // ScrollState holds the top, the total rows and the height. Thirty "line" rows plus the empty
  // line after the last feed make 31 rows. caret_cell is the column, then the row, within the
  // view.
  EXPECT_EQ(view.view_scroll, (ScrollState{0, 31, 5}));
  EXPECT_EQ(view.caret_cell, (std::pair<std::uint64_t, std::uint64_t>{0, 0}));

  e.buffer.set_caret(12, 2);
  view.follow_caret = true;
  draw(view, e);
  // Following puts the caret on the bottom row: top 12 - 5 + 1 = 8 and row 4. The flag is cleared
  // once this is done.
  EXPECT_EQ(view.view_scroll.top, 8u);
  EXPECT_EQ(view.caret_cell, (std::pair<std::uint64_t, std::uint64_t>{2, 4}));
  EXPECT_FALSE(view.follow_caret);

  e.buffer.set_caret(3, 0);  // out of view without following: no cursor
  draw(view, e);
  EXPECT_EQ(view.view_scroll.top, 8u);
  EXPECT_FALSE(view.caret_cell);

  view.follow_caret = true;  // above the top
  draw(view, e);
  // A caret above the view becomes its top row.
  EXPECT_EQ(view.view_scroll.top, 3u);

  view.scroll_to_line = 20;
  view.follow_caret = true;
  draw(view, e);
  // scroll_to_line is applied instead of following the caret, and both requests are cleared.
  EXPECT_EQ(view.view_scroll.top, 20u);
  EXPECT_FALSE(view.scroll_to_line);
  EXPECT_FALSE(view.follow_caret);

  view.scroll_to_line = 29;  // clamped to the largest top
  draw(view, e);
  // The largest top is 31 rows minus a height of 5, which gives 26.
  EXPECT_EQ(view.view_scroll.top, 26u);

  // After an edit and before the next relayout, no cursor is placed.
  handle_editor_key(e, ch('x'));
  scroll_caret_into_view(view, e, 5);
  EXPECT_FALSE(view.caret_cell);
}

TEST(Editor, ALongLineWithoutSpacesWrapsAndEdits) {
  Editor e(file_config(), std::string(100000, 'x'));
  EditView view;
  e.buffer.set_caret(0, 50000);
  view.follow_caret = true;
  draw(view, e, 200, 60);
  // 100000 characters at 200 per row make 500 rows. The caret at 50000 starts row 250, which
  // following puts on the bottom row, 59, of a 60-row view.
  EXPECT_EQ(e.layout.total_rows(), 500u);
  EXPECT_EQ(view.caret_cell, (std::pair<std::uint64_t, std::uint64_t>{0, 59}));
  EXPECT_EQ(handle_editor_key(e, ch(U'\u4e2d')), Outcome::Edited);
  view.follow_caret = true;
  draw(view, e, 200, 60);
  EXPECT_EQ(e.layout.total_rows(), 501u);  // the wide character pushes one x to the next row
  // The caret now sits after the two-cell ideograph, at cell 2 of the same row.
  EXPECT_EQ(view.caret_cell, (std::pair<std::uint64_t, std::uint64_t>{2, 59}));
  EXPECT_EQ(caret_from_screen(view, e, 59, 1), CaretPlacement::Moved);  // the right half of the ideograph
  // A click on the right half puts the caret before the ideograph, not after it.
  EXPECT_EQ(e.buffer.caret(), (Position{0, 50000}));
}

TEST(Editor, CaretStaysOffTheInsideOfACombinedCharacterWhenClicked) {
  Editor e(file_config(), "ae\u0301x");
  EditView view;
  draw(view, e);
  // Cell 2 holds the x, since the accent shares cell 1 with its e, so the click sets character
  // column 3 after a, e and the accent.
  EXPECT_EQ(caret_from_screen(view, e, 0, 2), CaretPlacement::Moved);
  EXPECT_EQ(e.buffer.caret(), (Position{0, 3}));  // before "x", after the accent
  scroll_caret_into_view(view, e, 5);
  EXPECT_EQ(view.caret_cell, (std::pair<std::uint64_t, std::uint64_t>{2, 0}));
}

TEST(Editor, ControlCharactersSurviveByteForByte) {
  const std::string bytes("a\x01\x1b[31m\x7f\xc2\x9b\x00z\t", 12);
  Editor e(file_config(TabMode::Tabs), bytes);
  EditView view;
  draw(view, e);
  e.buffer.set_caret(0, e.buffer.line_chars(0));
  // Typing a letter after these twelve bytes, which include a NUL and several control characters,
  // and deleting it again must leave exactly the same bytes.
  handle_editor_key(e, ch('!'));
  handle_editor_key(e, key(KeyCode::Backspace));
  EXPECT_EQ(e.buffer.text(), bytes);
}

}  // namespace
}  // namespace nolva::editor
