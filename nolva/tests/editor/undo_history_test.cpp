/*
 * Drives an EditBuffer and its UndoHistory the way the editor does, and checks which edits merge
 * into one undo step. Each edit records the buffer's last edit together with the caret before and
 * after it. Typing merges up to word starts. Caret keys, saves, pastes, a change of delete
 * direction and an edit at another place each begin a new step. Caps on the number of entries and
 * on stored bytes drop the oldest steps, and a new edit clears the redo list.
 */
#include "editor/undo_history.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nolva::editor {
namespace {

// A buffer and its history driven the way the editor drives them.
struct Session {
  EditBuffer buffer;
  UndoHistory history;

  // The history's byte cap comes from history_limit: a limit of 4 gives max_bytes 16, and an
  // all-ones limit stays all-ones.
  explicit Session(std::string_view text = "", std::uint64_t history_limit = kFileByteLimit)
      : buffer(EditBuffer::set_text({TabMode::Spaces, 2, kFileByteLimit, 1, 0}, text)),
        history(kMaxUndoEntries, history_limit) {}

  template <typename Op>
  void edit(EditKind kind, Op op) {
    // The caret is read before the edit because undo puts it back there, not where the edit left
    // it.
    const Position before = buffer.caret();
    // A failed ASSERT returns from this void function, so a failing op never reaches record_edit;
    // a successful op must leave a last edit to take.
    ASSERT_TRUE(op(buffer));
    history.record_edit(kind, *buffer.take_last_edit(), before, buffer.caret());
  }
  void type(std::string_view text) {
    // One Typing edit per byte, so merging into runs is left entirely to the history.
    for (char c : text) edit(EditKind::Typing, [c](EditBuffer& b) { return b.type_char(c); });
  }
  void backspace() { edit(EditKind::DeleteBackward, [](EditBuffer& b) { return b.delete_backward(); }); }
  void del() { edit(EditKind::DeleteForward, [](EditBuffer& b) { return b.delete_forward(); }); }
  void paste(std::string_view text) {
    edit(EditKind::Other, [text](EditBuffer& b) { return b.insert_text(text); });
  }
  // The number of undo steps currently available; redo entries are not counted.
  std::size_t steps() const { return history.undo_entries().size(); }
};

TEST(UndoHistory, TypingMergesPerWord) {
  Session s;
  // "hello world" becomes two steps, "hello " and "world": the space stays with the word before
  // it.
  s.type("hello world");
  EXPECT_EQ(s.steps(), 2u);
  ASSERT_TRUE(s.history.undo(s.buffer));
  EXPECT_EQ(s.buffer.text(), "hello ");
  ASSERT_TRUE(s.history.undo(s.buffer));
  EXPECT_EQ(s.buffer.text(), "");
  EXPECT_FALSE(s.history.undo(s.buffer));

  Session enter;  // Enter after a word stays with it
  enter.type("abc");
  enter.edit(EditKind::Typing, [](EditBuffer& b) { return b.insert_newline(); });
  EXPECT_EQ(enter.steps(), 1u);
  // "_" after the newline continues the run; "x1 (" stays with it, and only "y" after "(" starts a
  // word.
  enter.type("_x1 (y");  // "_x1 (" is one run, "y" begins the next word
  ASSERT_EQ(enter.steps(), 3u);
  EXPECT_EQ(enter.history.undo_entries()[1].record.inserted, "_x1 (");
  EXPECT_EQ(enter.history.undo_entries()[2].record.inserted, "y");
}

TEST(UndoHistory, BeginsNewWord) {
  struct Case {
    std::string previous, next;
    bool breaks;
  } cases[] = {
      {"a ", "b", true},   {"a", "b", false},      {"a ", " ", false}, {"", "b", false},
      {"a.", "_", true},   {"a.", "7", true},      {"x\n", "\u00e9", true},
      {"\u4e2d", "\u6587", false}, {"(", "\u4e2d", true}, {"a ", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(begins_new_word(c.previous, c.next), c.breaks) << c.previous << c.next;
}

TEST(UndoHistory, CaretMovesSavesAndPastesBreakRuns) {
  Session moved;
  moved.type("ab");
  moved.history.break_run();  // what every caret key does
  moved.type("c");
  EXPECT_EQ(moved.steps(), 2u);

  Session pasted;
  pasted.type("ab");
  pasted.paste("cd");
  pasted.type("e");
  EXPECT_EQ(pasted.steps(), 3u);
  ASSERT_TRUE(pasted.history.undo(pasted.buffer));
  ASSERT_TRUE(pasted.history.undo(pasted.buffer));
  EXPECT_EQ(pasted.buffer.text(), "ab");

  // Typing across a save: the saved step is never extended, so the saved text stays reachable.
  Session saved;
  saved.type("ab");
  saved.history.mark_saved();
  EXPECT_TRUE(saved.history.is_clean());
  saved.type("c");
  EXPECT_EQ(saved.steps(), 2u);
  EXPECT_FALSE(saved.history.is_clean());
  ASSERT_TRUE(saved.history.undo(saved.buffer));
  EXPECT_TRUE(saved.history.is_clean());
  ASSERT_TRUE(saved.history.undo(saved.buffer));
  EXPECT_FALSE(saved.history.is_clean());
  ASSERT_TRUE(saved.history.redo(saved.buffer));
  EXPECT_TRUE(saved.history.is_clean());
}

TEST(UndoHistory, DeletionRunsMergeAndUndoRestoresTheCaret) {
  Session back("x\nabc");
  back.buffer.set_caret(1, 3);
  // Four backspaces, one of them over the line break, merge into one step. Undo puts the caret
  // back at (1, 3), where the run began.
  for (int i = 0; i < 4; ++i) back.backspace();  // three letters and the line break
  EXPECT_EQ(back.buffer.text(), "x");
  EXPECT_EQ(back.steps(), 1u);
  EXPECT_EQ(back.history.undo_entries().back().record, (EditRecord{"\nabc", "", 0, 1}));
  ASSERT_TRUE(back.history.undo(back.buffer));
  EXPECT_EQ(back.buffer.text(), "x\nabc");
  EXPECT_EQ(back.buffer.caret(), (Position{1, 3}));

  Session fwd("abc\nd");
  for (int i = 0; i < 4; ++i) fwd.del();
  EXPECT_EQ(fwd.steps(), 1u);
  EXPECT_EQ(fwd.history.undo_entries().back().record, (EditRecord{"abc\n", "", 0, 0}));
  fwd.buffer.set_caret(0, 1);
  // Backspace after a run of Deletes has the other direction, so it cannot extend that run.
  fwd.backspace();  // a Backspace after Deletes is a new step
  EXPECT_EQ(fwd.steps(), 2u);
  ASSERT_TRUE(fwd.history.undo(fwd.buffer));
  ASSERT_TRUE(fwd.history.undo(fwd.buffer));
  EXPECT_EQ(fwd.buffer.text(), "abc\nd");
  EXPECT_EQ(fwd.buffer.caret(), (Position{0, 0}));
  ASSERT_TRUE(fwd.history.redo(fwd.buffer));
  EXPECT_EQ(fwd.buffer.text(), "d");
  EXPECT_EQ(fwd.buffer.caret(), (Position{0, 0}));
}


// Nothing breaks the run between the two edits here: the history alone must
// see that the second does not continue the first.
TEST(UndoHistory, RunsMergeOnlyWhereEachEditContinuesTheLast) {
  struct Case {
    const char* name;
    const char* text;
    // A pointer to a Session member, so one table can drive both del and backspace.
    void (Session::*op)();
    Position first, second;
    std::size_t steps;
    const char* after;
  } cases[] = {
      {"deletes at one place", "abcdef", &Session::del, {0, 1}, {0, 1}, 1, "adef"},
      {"deletes at two places", "abcdef", &Session::del, {0, 1}, {0, 3}, 2, "acdf"},
      {"deletes at one column of two lines", "abc\nabc", &Session::del, {0, 1}, {1, 1}, 2, "ac\nac"},
      {"backspaces one after another", "abcdef", &Session::backspace, {0, 3}, {0, 2}, 1, "adef"},
      {"backspaces at two places", "abcdef", &Session::backspace, {0, 3}, {0, 5}, 2, "abde"},
  };
  for (const auto& c : cases) {
    Session s(c.text);
    s.buffer.set_caret(c.first.line, c.first.column);
    (s.*c.op)();
    s.buffer.set_caret(c.second.line, c.second.column);
    (s.*c.op)();
    EXPECT_EQ(s.buffer.text(), c.after) << c.name;
    EXPECT_EQ(s.steps(), c.steps) << c.name;
    // Each undo takes back exactly what its step removed.
    ASSERT_TRUE(s.history.undo(s.buffer)) << c.name;
    // A two-step case needs a second undo before the original text returns.
    if (c.steps == 2) { ASSERT_TRUE(s.history.undo(s.buffer)) << c.name; }
    EXPECT_EQ(s.buffer.text(), c.text) << c.name;
  }

  Session typing("ab");
  typing.type("x");
  typing.buffer.set_caret(0, 0);
  // Typing at a new caret place starts its own step even without break_run.
  typing.type("y");
  EXPECT_EQ(typing.buffer.text(), "yxab");
  EXPECT_EQ(typing.steps(), 2u);
}
TEST(UndoHistory, EntryCapDropsTheOldestAndMovesTheBase) {
  Session s;
  // There are 1001 pastes against a cap of 1000 entries, so the first is dropped and base_version
  // moves from 0 to 1.
  for (int i = 0; i < 1001; ++i) s.paste("x");
  EXPECT_EQ(s.steps(), 1000u);
  EXPECT_EQ(s.history.base_version(), 1u);
  EXPECT_EQ(s.history.current_version(), 1001u);
  while (s.history.undo(s.buffer)) {
  }
  EXPECT_EQ(s.buffer.text(), "x");  // one step short of the start
  EXPECT_EQ(s.history.current_version(), 1u);
  // The empty, clean starting state fell out with the dropped entry, so full undo stops at "x" and
  // is not clean.
  EXPECT_FALSE(s.history.is_clean());
  EXPECT_EQ(s.history.stored_bytes(), 1000u);
}

TEST(UndoHistory, ByteCapKeepsTheNewestEntryHoweverLarge) {
  Session s("", 4);  // max_bytes 16
  EXPECT_EQ(s.history.max_bytes(), 16u);
  s.paste("0123456789");
  // The second paste brings the total to 20 bytes, over the cap of 16, so the older entry is
  // dropped and 10 bytes remain.
  s.paste("0123456789");
  EXPECT_EQ(s.steps(), 1u);
  EXPECT_EQ(s.history.stored_bytes(), 10u);
  s.edit(EditKind::Other, [](EditBuffer& b) { return b.replace_all(std::string(30, 'y')) == ReplaceOutcome::Replaced; });
  EXPECT_EQ(s.steps(), 1u);
  // replace_all removes 20 bytes and inserts 30, giving 50 stored bytes. This is kept although it
  // exceeds 16, because the newest entry is never dropped.
  EXPECT_EQ(s.history.stored_bytes(), 50u);

  UndoHistory huge(1000, ~std::uint64_t(0));
  EXPECT_EQ(huge.max_bytes(), ~std::uint64_t(0));
}

TEST(UndoHistory, NewEditDropsRedoAndEmptyListsChangeNothing) {
  Session s("start");
  EXPECT_FALSE(s.history.undo(s.buffer));
  EXPECT_FALSE(s.history.redo(s.buffer));
  EXPECT_EQ(s.buffer.text(), "start");
  s.buffer.set_caret(0, 5);
  s.type("ab");
  ASSERT_TRUE(s.history.undo(s.buffer));
  // After undo the entry sits on the redo side and still counts its 2 bytes. The next typed "c"
  // drops it, leaving 1.
  EXPECT_EQ(s.history.stored_bytes(), 2u);  // the redo entry still counts
  s.type("c");
  EXPECT_FALSE(s.history.redo(s.buffer));
  EXPECT_EQ(s.history.stored_bytes(), 1u);
  EXPECT_EQ(s.buffer.text(), "startc");
}

}  // namespace
}  // namespace nolva::editor
