/*
 * Tests how an open EditSession reacts when its file changes on disk, using the fixture to write
 * files, open sessions, type into them and rewrite the file behind them with put.
 * reconcile_with_disk reads the file again when nothing is unsaved, and records a DiskChange
 * warning when text is unsaved. It marks a file that can no longer be edited, and returns whether
 * the session changed. on_file_changed sorts watcher reports against the LastSave record and the
 * open session. edit_notice_blocks and draw_edit_notices turn that state into notice text.
 * draw_edit_notices also arms a refusal and marks a prompt as shown only when the notice fits in
 * full.
 */
#include "panes/viewer/edit/disk_change.hpp"

#include <gtest/gtest.h>

#include "edit_fixture.hpp"

namespace nolva::panes::viewer {
namespace {

using testing::EditFixture;
using testing::put;
using State = disk::DiskBytes::State;
namespace fs = std::filesystem;

class DiskChangeTest : public EditFixture {};

// The bytes on disk equal what was read, so reconcile returns false and sets neither a warning nor
// a message.
TEST_F(DiskChangeTest, TheSameBytesWrittenAgainChangeNothing) {
  const auto file = write("a.txt", "same\n");
  EditSession s = open("a.txt");
  put(file, "same\n");
  EXPECT_FALSE(reconcile_with_disk(s, root()));
  EXPECT_EQ(s.disk_change, std::nullopt);
  EXPECT_EQ(s.message, std::nullopt);
}

TEST_F(DiskChangeTest, WithNothingUnsavedTheFileIsReadAgainAndTheCaretKeepsItsLine) {
  const auto file = write("a.txt", "one\ntwo\nthree long\n");
  EditSession s = open("a.txt");
  // The caret is at column 8 of "three long". Typing and then undoing leaves nothing unsaved, so a
  // later change reloads the file.
  s.editor.buffer.set_caret(2, 8);
  type(s, "x");
  ASSERT_TRUE(editor::undo_edit(s.editor));
  put(file, "ONE\r\nTWO\r\nsix\r\n");
  // The new third line "six" has 3 characters, so column 8 is clamped to 3. CRLF is detected and
  // the buffer holds LF, while read_bytes keeps the raw bytes. The undo history starts fresh.
  ASSERT_TRUE(reconcile_with_disk(s, root()));
  EXPECT_EQ(s.editor.buffer.text(), "ONE\nTWO\nsix\n");
  EXPECT_EQ(s.editor.buffer.caret(), (editor::Position{2, 3}));
  EXPECT_FALSE(s.editor.undo.undo(s.editor.buffer));  // a fresh history
  EXPECT_EQ(s.line_ending, disk::LineEnding::Crlf);
  EXPECT_EQ(s.read_bytes, "ONE\r\nTWO\r\nsix\r\n");
  ASSERT_TRUE(s.message.has_value());
  EXPECT_EQ(s.message->kind, EditMessage::Kind::ReadAgain);
  const auto blocks = edit_notice_blocks(&s, std::nullopt, std::nullopt, root());
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].text, "a.txt changed on disk while nothing here was unsaved, so it has been read again.");
}

TEST_F(DiskChangeTest, WithUnsavedTextAChangeWarnsAndAnUndoneChangeClearsTheWarning) {
  const auto file = write("a.txt", "v1\n");
  EditSession s = open("a.txt");
  // The typed x is unsaved, so the change only warns, with SinceOpened, and leaves the buffer
  // alone.
  type(s, "x");
  put(file, "v2\n");
  ASSERT_TRUE(reconcile_with_disk(s, root()));
  EXPECT_EQ(*s.disk_change, (DiskChange{{}, false, ChangeWarning::SinceOpened}));
  EXPECT_EQ(s.editor.buffer.text(), "xv1\n");
  // Once the disk holds the bytes that were read again, the warning is dropped, and reconcile
  // returns true because the session changed.
  put(file, "v1\n");
  EXPECT_TRUE(reconcile_with_disk(s, root()));
  EXPECT_EQ(s.disk_change, std::nullopt);
}

TEST_F(DiskChangeTest, AfterARefusedSaveOnlyANewerChangeWarnsAgain) {
  const auto file = write("a.txt", "v1\n");
  EditSession s = open("a.txt");
  type(s, "x");
  put(file, "v2\n");
  // This sets the state a refused save leaves: it saw v2 and is armed. Reconciling against the
  // same v2 changes nothing and keeps the arm. The newer v3 replaces it with an unarmed
  // SinceOpened warning.
  s.disk_change = DiskChange{{State::Present, "v2\n"}, true, ChangeWarning::ReadBySave};
  EXPECT_FALSE(reconcile_with_disk(s, root()));
  EXPECT_TRUE(s.disk_change->armed);
  put(file, "v3\n");
  EXPECT_TRUE(reconcile_with_disk(s, root()));
  EXPECT_EQ(*s.disk_change, (DiskChange{{}, false, ChangeWarning::SinceOpened}));
}

TEST_F(DiskChangeTest, AFileThatCanNoLongerBeEditedIsNotedOnce) {
  const auto file = write("a.txt", "text\n");
  EditSession s = open("a.txt");
  // The NUL byte makes the file content the editor will not take. cannot_edit is set and the
  // buffer keeps its text. A second such change returns false, so the note appears once.
  put(file, std::string("bin\0ary", 7));
  ASSERT_TRUE(reconcile_with_disk(s, root()));
  ASSERT_TRUE(s.cannot_edit.has_value());
  EXPECT_EQ(s.disk_change->warning, ChangeWarning::ReadBySave);
  EXPECT_EQ(s.editor.buffer.text(), "text\n");
  put(file, std::string("bin\0ary2", 8));
  EXPECT_FALSE(reconcile_with_disk(s, root()));
  const auto blocks = edit_notice_blocks(&s, std::nullopt, std::nullopt, root());
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].text, "a.txt changed on disk into a file nolva cannot edit. " + *s.cannot_edit +
                                " Nothing here will be written over it; leaving the editor shows it as it now is.");
}

TEST_F(DiskChangeTest, TheWatchersReportOfOurOwnSaveIsRecognised) {
  const auto file = write("a.txt", "mine\n");
  std::optional<EditSession> none;
  // The record says the session's last save wrote "mine\n" to this file.
  std::optional<LastSave> last = LastSave{file, file, "mine\n"};
  // A report matching the last save returns 0 and keeps the record. Different bytes return 2 and
  // clear it. With no session, a report for another path also returns 2.
  EXPECT_EQ(on_file_changed(none, last, file, root()), 0);
  EXPECT_TRUE(last.has_value());
  put(file, "theirs\n");
  EXPECT_EQ(on_file_changed(none, last, file, root()), 2);
  EXPECT_FALSE(last.has_value());
  EXPECT_EQ(on_file_changed(none, last, root() / "other", root()), 2);

  std::optional<EditSession> edit = open("a.txt");
  type(*edit, "x");
  // With a session open, another path returns 2. The session's own file returns 0 while its bytes
  // are unchanged and 1 once they differ.
  EXPECT_EQ(on_file_changed(edit, last, root() / "other", root()), 2);
  EXPECT_EQ(on_file_changed(edit, last, file, root()), 0);  // nothing changed since it was read
  put(file, "later\n");
  EXPECT_EQ(on_file_changed(edit, last, file, root()), 1);
}

TEST_F(DiskChangeTest, TheDiskNoticeFollowsWhatTheRefusalSaw) {
  write("a.txt", "v1\n");
  EditSession s = open("a.txt");
  type(s, "x");
  // Each notice text depends on the warning kind and, for ReadBySave, on what the refusal saw on
  // disk: Unknown, Absent or Present.
  const auto notice = [&](DiskChange change) {
    s.disk_change = change;
    return edit_notice_blocks(&s, std::nullopt, std::nullopt, root()).at(0).text;
  };
  EXPECT_EQ(notice({{}, false, ChangeWarning::SinceOpened}),
            "a.txt has changed on disk since it was opened here. Saving will be refused once, and only a second save "
            "writes over that change.");
  EXPECT_EQ(notice({{}, false, ChangeWarning::SinceTyped}),
            "a.txt has changed on disk since this text was typed. Saving will be refused once, and only a second "
            "save writes over that change.");
  EXPECT_EQ(notice({{State::Unknown, {}}, false, ChangeWarning::ReadBySave}),
            "Not saved: a.txt has changed on disk since it was read, and it is now larger than nolva edits or will "
            "not open, so nolva will not write over it.");
  EXPECT_EQ(notice({{State::Absent, {}}, false, ChangeWarning::ReadBySave}),
            "Not saved: a.txt has been deleted since it was read. Saving again puts it back with this text.");
  EXPECT_EQ(notice({{State::Present, "v2"}, false, ChangeWarning::ReadBySave}),
            "Not saved: a.txt has changed on disk since it was read, and saving now would write over that change. "
            "Saving again writes over that version, and over no newer one.");
}

TEST_F(DiskChangeTest, NoticesArmOnlyWhenDrawnInFull) {
  write("a.txt", "v1\n");
  EditSession s = open("a.txt");
  type(s, "x");
  s.disk_change = DiskChange{{State::Present, "v2"}, false, ChangeWarning::ReadBySave};
  tui::Buffer buf(tui::Rect{0, 0, 40, 20});

  // Two rows high: one row for notices, and the refusal needs more.
  tui::Rect left = draw_edit_notices(&s, std::nullopt, std::nullopt, root(), false, buf, tui::Rect{0, 0, 40, 2});
  EXPECT_FALSE(s.disk_change->armed);
  EXPECT_EQ(s.notice_rows, 1u);
  EXPECT_EQ(left, (tui::Rect{0, 1, 40, 1}));

  // With 20 rows the refusal fits, so it is armed, and notice_rows equals the rows taken above the
  // area that is left.
  left = draw_edit_notices(&s, std::nullopt, std::nullopt, root(), false, buf, tui::Rect{0, 0, 40, 20});
  EXPECT_TRUE(s.disk_change->armed);
  EXPECT_EQ(left.y, s.notice_rows);
  EXPECT_GT(s.notice_rows, 1u);

  // A prompt, an error and a limit notice in one row: nothing drawn, nothing armed.
  s.disk_change.reset();
  s.editing = false;
  s.discard_prompt = DiscardPrompt::Asked;
  s.insert_refused = true;
  // In one row with a prompt, an error and a limit notice, nothing is drawn. The prompt stays
  // Asked until a full draw marks it Shown.
  left = draw_edit_notices(&s, std::string("an error"), std::nullopt, root(), false, buf, tui::Rect{0, 0, 40, 1});
  EXPECT_EQ(s.discard_prompt, DiscardPrompt::Asked);
  EXPECT_EQ(s.notice_rows, 0u);
  EXPECT_EQ(left, (tui::Rect{0, 0, 40, 1}));
  (void)draw_edit_notices(&s, std::nullopt, std::nullopt, root(), false, buf, tui::Rect{0, 0, 40, 20});
  EXPECT_EQ(s.discard_prompt, DiscardPrompt::Shown);
}

TEST_F(DiskChangeTest, LimitNoticesShowOnlyWhileEditing) {
  write("a.txt", "");
  EditSession s = open("a.txt");
  // kEditByteLimit typed characters fill the session to the edit limit. Its notice shows only
  // while editing is true.
  type(s, std::string(kEditByteLimit, 'a'));
  const auto texts = [&] {
    std::vector<std::string> out;
    for (auto& b : edit_notice_blocks(&s, std::nullopt, std::nullopt, root())) out.push_back(b.text);
    return out;
  };
  EXPECT_EQ(texts(), (std::vector<std::string>{"a.txt is at the 512 KiB nolva will edit and will take nothing more."}));
  s.editing = false;
  EXPECT_TRUE(texts().empty());
}

}  // namespace
}  // namespace nolva::panes::viewer
