/*
 * Checks EditBuffer, the line store under the editor, through small cases: how set_text splits,
 * normalises and cuts loaded text against a byte budget, and how each edit call changes the lines,
 * the caret and its goal column. It also checks the record each edit leaves, which take_last_edit
 * hands over once. The budget counts each line's bytes, plus a stored separator per line break,
 * plus extra bytes counted once for the whole text. An edit that would pass the budget returns
 * false and leaves both the text and the record alone. Columns count Unicode scalar values, not
 * bytes or screen cells.
 */
#include "editor/buffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nolva::editor {
namespace {

using Lines = std::vector<std::string>;

// Tab width is fixed at 2. separator is what each line break costs against limit, and extra is
// counted once for the whole text, so with the defaults a text's size is its bytes plus one per
// line break.
BufferConfig config(TabMode mode = TabMode::Spaces, std::uint64_t limit = kFileByteLimit,
                    std::uint64_t separator = 1, std::uint64_t extra = 0) {
  return {mode, 2, limit, separator, extra};
}

// ExpandTabs turns each tab into two spaces in these cases, while Tabs and Spaces keep the tab
// byte on load. In the last case the lone 0xFF and the two leading bytes of an unfinished
// three-byte sequence each become one U+FFFD.
TEST(EditBuffer, SetTextSplitsAndNormalisesLineBreaks) {
  struct Case {
    std::string text;
    TabMode mode;
    Lines lines;
  } cases[] = {
      {"", TabMode::Spaces, {""}},
      {"a\n", TabMode::Spaces, {"a", ""}},
      {"a\r\nb\rc", TabMode::Spaces, {"a", "b", "c"}},
      {"x\r\r\ny", TabMode::Spaces, {"x", "", "y"}},
      {"\tx", TabMode::ExpandTabs, {"  x"}},
      {"ab\tc", TabMode::ExpandTabs, {"ab  c"}},
      {"ab\tc", TabMode::Tabs, {"ab\tc"}},
      {"ab\tc", TabMode::Spaces, {"ab\tc"}},
      // Controls are kept as they are; a byte that is not UTF-8 is replaced.
      {std::string("a\x01\x7f\xc2\x9b\x00z", 7), TabMode::Spaces, {std::string("a\x01\x7f\xc2\x9b\x00z", 7)}},
      {"a\xff\xe4\xb8" "b", TabMode::Spaces, {"a\ufffd\ufffd\ufffd" "b"}},
  };
  // Each bare CR, CRLF and LF ends a line, so "x\r\r\ny" yields an empty middle line and a
  // trailing LF an empty last line; every load here starts the caret at {0,0} and stays under the
  // budget.
  for (const auto& c : cases) {
    const EditBuffer b = EditBuffer::set_text(config(c.mode), c.text);
    EXPECT_EQ(b.lines(), c.lines) << c.text;
    EXPECT_EQ(b.caret(), (Position{0, 0}));
    EXPECT_FALSE(b.truncated());
  }
}

TEST(EditBuffer, SetTextCutsBeforeTheCharacterThatPassesTheBudget) {
  struct Case {
    std::string text;
    std::uint64_t limit, separator, extra;
    Lines lines;
    bool truncated;
  } cases[] = {
      {"abcd", 4, 1, 0, {"abcd"}, false},
      {"abcde", 4, 1, 0, {"abcd"}, true},
      {"ab\u00e9", 3, 1, 0, {"ab"}, true},          // a two-byte letter at the edge goes whole
      {"a\nb", 3, 2, 0, {"a", ""}, true},           // the line feed counts as two stored bytes
      {"abc", 5, 1, 3, {"ab"}, true},               // the byte-order mark takes its share
      {"abc", 2, 1, 3, {""}, true},                 // the mark alone passes the limit
  };
  for (const auto& c : cases) {
    const EditBuffer b = EditBuffer::set_text(config(TabMode::Spaces, c.limit, c.separator, c.extra), c.text);
    EXPECT_EQ(b.lines(), c.lines) << c.text;
    EXPECT_EQ(b.truncated(), c.truncated) << c.text;
  }
}

TEST(EditBuffer, StoredSizeCountsSeparatorsAndExtraBytesAtTheLimit) {
  // "ab" and "c" with CRLF and a byte-order mark: 3 + 3 + 2 = 8.
  EditBuffer at8 = EditBuffer::set_text(config(TabMode::Spaces, 8, 2, 3), "ab\nc");
  // 2 + 1 bytes of text, one two-byte separator and 3 extra make 8, exactly the limit.
  EXPECT_EQ(at8.stored_size(), 8u);
  // At the limit every insertion fails, records nothing for take_last_edit and leaves the lines as
  // they were.
  EXPECT_FALSE(at8.type_char('x'));
  EXPECT_FALSE(at8.insert_text("x"));
  EXPECT_FALSE(at8.insert_newline());
  EXPECT_FALSE(at8.take_last_edit());
  EXPECT_EQ(at8.lines(), (Lines{"ab", "c"}));

  EditBuffer at9 = EditBuffer::set_text(config(TabMode::Spaces, 9, 2, 3), "ab\nc");
  // One more allowed byte is exactly what one ASCII letter costs.
  EXPECT_TRUE(at9.type_char('x'));
  EXPECT_EQ(at9.stored_size(), 9u);

  // A line feed inserted into a CRLF text counts at its stored width.
  EditBuffer crlf = EditBuffer::set_text(config(TabMode::Spaces, 3, 2, 0), "");
  // "x\ny" costs 1 + 2 + 1 = 4 stored bytes, one more than the limit of 3.
  EXPECT_FALSE(crlf.insert_text("x\ny"));
  crlf = EditBuffer::set_text(config(TabMode::Spaces, 4, 2, 0), "");
  EXPECT_TRUE(crlf.insert_text("x\ny"));
  EXPECT_EQ(crlf.stored_size(), 4u);
  // A multi-byte character counts its bytes.
  EditBuffer wide = EditBuffer::set_text(config(TabMode::Spaces, 2, 1, 0), "a");
  // The é needs 2 bytes on top of the 1 used, 3 against a limit of 2, while 'b' brings the size to
  // exactly 2.
  EXPECT_FALSE(wide.type_char(U'\u00e9'));
  EXPECT_TRUE(wide.type_char('b'));
}

TEST(EditBuffer, InsertTextNormalisesAndMovesTheCaretPastIt) {
  EditBuffer b = EditBuffer::set_text(config(TabMode::ExpandTabs), "ac");
  b.set_caret(0, 1);
  // An empty insertion is no edit: it returns false and leaves no record.
  EXPECT_FALSE(b.insert_text(""));
  EXPECT_FALSE(b.take_last_edit());
  // CRLF becomes one line break and the tab two spaces before insertion. The record carries that
  // normalised text and the position where it went; the caret and goal land after "  y", at column
  // 3.
  EXPECT_TRUE(b.insert_text("x\r\n\ty"));
  EXPECT_EQ(b.lines(), (Lines{"ax", "  yc"}));
  EXPECT_EQ(b.caret(), (Position{1, 3}));
  EXPECT_EQ(b.goal_column(), 3u);
  EXPECT_EQ(b.take_last_edit(), (EditRecord{"", "x\n  y", 0, 1}));
  // take_last_edit empties the slot, so a second call finds nothing.
  EXPECT_FALSE(b.take_last_edit());
}

TEST(EditBuffer, ReplaceAllKeepsTheCaretOrReportsSameText) {
  EditBuffer b = EditBuffer::set_text(config(), "one\ntwo three");
  b.set_caret(1, 7);
  // Texts are compared after normalisation, so a CRLF version of the same text is SameText and
  // records nothing.
  EXPECT_EQ(b.replace_all("one\r\ntwo three"), ReplaceOutcome::SameText);
  EXPECT_FALSE(b.take_last_edit());
  EXPECT_EQ(b.replace_all("x\nabc"), ReplaceOutcome::Replaced);
  // The caret {1,7} keeps its line and is clamped to the 3 characters of "abc"; the record spans
  // the whole old and new text from {0,0}.
  EXPECT_EQ(b.caret(), (Position{1, 3}));
  EXPECT_EQ(b.take_last_edit(), (EditRecord{"one\ntwo three", "x\nabc", 0, 0}));

  EditBuffer small = EditBuffer::set_text(config(TabMode::Spaces, 5, 2, 0), "ab");
  EXPECT_EQ(small.replace_all("ab\ncd"), ReplaceOutcome::TooLarge);  // 2 + 2 + 2 = 6
  EXPECT_EQ(small.replace_all("a\ncd"), ReplaceOutcome::Replaced);   // exactly 5
  EXPECT_EQ(small.lines(), (Lines{"a", "cd"}));
}

TEST(EditBuffer, TypeCharByMode) {
  struct Case {
    TabMode mode;
    char32_t c;
    Lines lines;
    Position caret;
  } cases[] = {
      {TabMode::Tabs, '\t', {"a\tb"}, {0, 2}},
      {TabMode::Spaces, '\t', {"a\tb"}, {0, 2}},
      {TabMode::ExpandTabs, '\t', {"a  b"}, {0, 3}},
      {TabMode::Spaces, '\r', {"a", "b"}, {1, 0}},
      {TabMode::Spaces, '\n', {"a", "b"}, {1, 0}},
      {TabMode::Spaces, U'\u4e2d', {"a\u4e2db"}, {0, 2}},
  };
  // From {0,1} in "ab", only ExpandTabs turns a typed tab into spaces and moves the caret two
  // columns. CR and LF both split the line, and the ideograph counts as one column.
  for (const auto& c : cases) {
    EditBuffer b = EditBuffer::set_text(config(c.mode), "ab");
    b.set_caret(0, 1);
    EXPECT_TRUE(b.type_char(c.c));
    EXPECT_EQ(b.lines(), c.lines);
    EXPECT_EQ(b.caret(), c.caret);
  }
}

TEST(EditBuffer, EnterAndDeletesJoinAndSplitLines) {
  EditBuffer b = EditBuffer::set_text(config(), "  abcd");
  b.set_caret(0, 4);
  EXPECT_TRUE(b.insert_newline());
  EXPECT_EQ(b.lines(), (Lines{"  ab", "cd"}));  // no indentation copied
  EXPECT_EQ(b.caret(), (Position{1, 0}));

  EditBuffer j = EditBuffer::set_text(config(), "x\nhello\nworld");
  j.set_caret(2, 0);
  // Backspace at column 0 joins the line onto the one above. The caret lands at the old end of
  // "hello", column 5, and the record holds the removed line break at that spot.
  EXPECT_TRUE(j.delete_backward());
  EXPECT_EQ(j.lines(), (Lines{"x", "helloworld"}));
  EXPECT_EQ(j.caret(), (Position{1, 5}));
  EXPECT_EQ(j.take_last_edit(), (EditRecord{"\n", "", 1, 5}));

  EXPECT_TRUE(j.delete_forward());  // the caret stays
  EXPECT_EQ(j.lines(), (Lines{"x", "helloorld"}));
  EXPECT_EQ(j.caret(), (Position{1, 5}));
  j.set_caret(0, 1);
  // Delete at the end of a line joins the next line onto it without moving the caret.
  EXPECT_TRUE(j.delete_forward());
  EXPECT_EQ(j.lines(), (Lines{"xhelloorld"}));
  // Only the latest untaken record comes back; the earlier deletion of 'w' was never taken and is
  // not returned.
  EXPECT_EQ(j.take_last_edit(), (EditRecord{"\n", "", 0, 1}));
  EXPECT_EQ(j.caret(), (Position{0, 1}));

  j.set_caret(0, 0);
  EXPECT_FALSE(j.delete_backward());
  // Column 99 is clamped to the end of the only line left, so neither delete has anything to
  // remove.
  j.set_caret(0, 99);
  EXPECT_FALSE(j.delete_forward());
  EXPECT_FALSE(j.take_last_edit());
}

TEST(EditBuffer, ColumnsCountScalarValues) {
  // An accented letter (2 bytes) and an ideograph (3 bytes): 2 characters.
  EditBuffer b = EditBuffer::set_text(config(), "\u00e9\u4e2d");
  EXPECT_EQ(b.line_chars(0), 2u);
  b.set_caret(0, 99);
  EXPECT_EQ(b.caret(), (Position{0, 2}));
  // A letter and a combining accent are two characters: Backspace takes the accent only.
  EditBuffer e = EditBuffer::set_text(config(), "e\u0301");
  e.set_caret(0, 2);
  EXPECT_TRUE(e.delete_backward());
  EXPECT_EQ(e.lines(), (Lines{"e"}));
  // Stray bytes are replaced on the way in, so deleting what stands between
  // them cannot fuse them into one character behind the columns' back.
  EditBuffer raw = EditBuffer::set_text(config(), "\xe4" "x\xb8\xad");
  // The lead byte 0xE4 and the two stray continuation bytes each become U+FFFD around the x,
  // making four characters.
  EXPECT_EQ(raw.line_chars(0), 4u);
  raw.set_caret(0, 2);
  EXPECT_TRUE(raw.delete_backward());
  EXPECT_EQ(raw.line_chars(0), 3u);
  // The inserted continuation bytes are replaced on their own as well, giving five replacement
  // characters in all.
  EXPECT_TRUE(raw.insert_text("\xb8\xad"));
  EXPECT_EQ(raw.text(), "\ufffd\ufffd\ufffd\ufffd\ufffd");
}

TEST(EditBuffer, ReplaceRangeAcrossLinesRecordsTheRemovedText) {
  EditBuffer b = EditBuffer::set_text(config(), "abc\ndef\nghi\njkl");
  // Going from {0,1} up to {2,2}, the call removes "bc", a break, "def", a break and "gh", then
  // puts "X\nY" in their place; the caret ends after the inserted text.
  const EditRecord r = b.replace_range(0, 1, 2, 2, "X\nY");
  EXPECT_EQ(r, (EditRecord{"bc\ndef\ngh", "X\nY", 0, 1}));
  EXPECT_EQ(b.lines(), (Lines{"aX", "Yi", "jkl"}));
  EXPECT_EQ(b.caret(), (Position{1, 1}));
  // The lines hold 2 + 2 + 3 bytes, plus two one-byte separators.
  EXPECT_EQ(b.stored_size(), 9u);
  EXPECT_FALSE(b.take_last_edit());  // replace_range itself stores nothing
}

TEST(EndPosition, CountsCharactersAfterTheLastLineFeed) {
  EXPECT_EQ(end_position(2, 3, "ab"), (Position{2, 5}));
  EXPECT_EQ(end_position(2, 3, "a\n\u00e9\u4e2d"), (Position{3, 2}));
  EXPECT_EQ(end_position(2, 3, ""), (Position{2, 3}));
  EXPECT_EQ(end_position(0, 3, "\n"), (Position{1, 0}));
}

}  // namespace
}  // namespace nolva::editor
