/*
 * Tests the viewer's edit session: what opening a file reads and records, how a recovery copy in
 * the drafts folder is resumed, warned about, removed or left alone, and how key outcomes change
 * the session afterwards. SessionTest builds on EditFixture, writing files under root() and
 * recovery copies into *drafts stamped by the fixture's clock, then opens sessions with open or
 * open_new and checks their fields. Each copy must be written before the session opens, and any
 * clock advance in between sets the age shown in the resume message.
 */
#include "panes/viewer/edit/session.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "disk/recovery.hpp"
#include "panes/viewer/edit/disk_change.hpp"
#include "edit_fixture.hpp"
#include "platform/host.hpp"

namespace nolva::panes::viewer {
namespace {

using testing::EditFixture;
using testing::slurp;
using editor::EditorKeyOutcome;
namespace fs = std::filesystem;

// Only a tab at the start of a line counts: the third case has tabs mid-line and still gives
// Spaces, and empty or blank text defaults to Spaces.
TEST(TabModeOf, OnlyALineThatBeginsWithATabMakesTabs) {
  struct Case {
    std::string_view text;
    editor::TabMode want;
  } cases[] = {
      {"one\n  two\n\tlast", editor::TabMode::Tabs},
      {"\tfirst\nsecond", editor::TabMode::Tabs},
      {"a\tb\nc\td\n", editor::TabMode::Spaces},
      {"", editor::TabMode::Spaces},
      {"\n\n", editor::TabMode::Spaces},
  };
  for (const auto& c : cases) EXPECT_EQ(tab_mode_of(c.text), c.want) << c.text;
}

TEST(RecoveryCopyAge, RoundsToTheUnitsShown) {
  const std::uint64_t now_ms = 1'700'000'000'000;
  // at(n) gives the whole second n seconds before now_ms, so a negative n lies in the future.
  const auto at = [&](std::int64_t seconds_ago) {
    return std::optional(std::chrono::sys_seconds(std::chrono::seconds(std::int64_t(now_ms / 1000) - seconds_ago)));
  };
  struct Case {
    std::optional<std::chrono::sys_seconds> saved;
    std::string want;
  } cases[] = {
      {std::nullopt, "an earlier session"},
      {at(-600), "a moment ago"},  // a clock that moved back
      {at(89), "a moment ago"},
      {at(90), "2 minutes ago"},
      {at(5399), "90 minutes ago"},
      {at(5400), "2 hours ago"},
      {at(129599), "36 hours ago"},
      {at(129600), "2 days ago"},
  };
  // The pairs mark each rounding boundary: 89 s stays "a moment ago" and 90 s becomes 2 minutes;
  // 5399 s rounds to 90 minutes and 5400 s switches to 2 hours; 129599 s rounds to 36 hours and
  // 129600 s switches to 2 days.
  for (const auto& c : cases) EXPECT_EQ(recovery_copy_age(c.saved, now_ms), c.want);
}

TEST(EditedName, RelativeUnderTheRootElseWhole) {
  EXPECT_EQ(edited_name("/w/ws/src/a.rs", "/w/ws"), scratch::shown_name("src/a.rs"));
  // A trailing slash on the root gives the same relative name.
  EXPECT_EQ(edited_name("/w/ws/src/a.rs", "/w/ws/"), scratch::shown_name("src/a.rs"));
  // "/w/wsx" begins with the characters of "/w/ws" but is not inside it, so the whole path is
  // kept.
  EXPECT_EQ(edited_name("/w/wsx/a.rs", "/w/ws"), "/w/wsx/a.rs");
  EXPECT_EQ(edited_name("/elsewhere/a.rs", "/w/ws"), "/elsewhere/a.rs");
}

class SessionTest : public EditFixture {
 protected:
  // The copy is keyed by the canonical path, so the file must already exist; the assertion
  // requires no error, and the fixture clock stamps the save time.
  void keep_copy(const fs::path& file, const std::string& text, std::optional<disk::BaseIdentity> base) {
    ASSERT_EQ(disk::write_recovery_copy(*drafts, root(), fs::canonical(file), text, base, clock), std::nullopt);
  }
  // Uses the same canonical key as keep_copy, so it names the file that keep_copy wrote.
  fs::path copy_of(const fs::path& file) { return disk::recovery_copy_path(*drafts, fs::canonical(file)); }
};

TEST_F(SessionTest, OpensAFileWithItsSettingsAndNothingUnsaved) {
  // Three BOM bytes and CRLF separators: the buffer drops both, recording extra_bytes 3 and
  // separator_len 2, while read_bytes and base come from the raw bytes on disk.
  const auto file = write("notes.md", "\xEF\xBB\xBFone\r\n\ttwo\r\n");
  EditSession s = open("notes.md");
  EXPECT_FALSE(holds_unsaved(s));
  EXPECT_EQ(s.editor.buffer.text(), "one\n\ttwo\n");
  EXPECT_EQ(s.editor.buffer.config().tab_mode, editor::TabMode::Tabs);
  EXPECT_EQ(s.editor.buffer.config().separator_len, 2u);
  EXPECT_EQ(s.editor.buffer.config().extra_bytes, 3u);
  EXPECT_EQ(s.read_bytes, slurp(file));
  EXPECT_EQ(s.base, disk::base_identity_of(slurp(file)));
  EXPECT_EQ(s.copy_key, fs::canonical(file));
  EXPECT_EQ(s.discard_prompt, DiscardPrompt::Off);
  EXPECT_TRUE(s.editing);
  EXPECT_EQ(s.recovery_problem, std::nullopt);
}

TEST_F(SessionTest, WithoutADraftsFolderTheSessionWorksAndSaysTextWillBeLost) {
  write("a.txt", "x\n");
  // Leaving the fixture without a drafts folder before the session opens.
  drafts.reset();
  EditSession s = open("a.txt");
  EXPECT_EQ(s.recovery_problem, no_drafts_folder_notice());
  // Named by this system's rule for the profile folder.
  const std::string rule = platform::host_is_windows() ? "set for %APPDATA%." : "set for $XDG_CONFIG_HOME or $HOME.";
  EXPECT_NE(s.recovery_problem->find(rule), std::string::npos) << *s.recovery_problem;
}

TEST_F(SessionTest, ACopyOfTheSameVersionResumesAsOneUndoableStep) {
  const auto file = write("a.txt", "old\n");
  // The copy's base matches the file's current bytes, so the copy counts as the same version.
  keep_copy(file, "old\nnew line\n", disk::base_identity_of("old\n"));
  // Ten minutes between writing the copy and opening gives "10 minutes ago" in the message.
  clock.advance(std::chrono::minutes(10));
  EditSession s = open("a.txt");
  EXPECT_EQ(s.editor.buffer.text(), "old\nnew line\n");
  EXPECT_TRUE(holds_unsaved(s));
  EXPECT_TRUE(s.has_recovery_copy);
  ASSERT_TRUE(s.message.has_value());
  EXPECT_EQ(s.message->kind, EditMessage::Kind::Resumed);
  EXPECT_EQ(resumed_text(s.message->text),
            "Recovered unsaved text from 10 minutes ago. One undo goes back to the file as it is on disk.");
  EXPECT_EQ(s.disk_change, std::nullopt);
  // One undo takes back the whole recovered text, leaving exactly what is on disk.
  ASSERT_TRUE(editor::undo_edit(s.editor));
  EXPECT_EQ(s.editor.buffer.text(), "old\n");
  EXPECT_FALSE(holds_unsaved(s));
}

TEST_F(SessionTest, ANeverSavedFilesCopyResumesWithoutSpeakingOfAFileOnDisk) {
  // The path is not made canonical here because the file does not exist, and the base is nullopt
  // because there is no version on disk.
  ASSERT_EQ(disk::write_recovery_copy(*drafts, root(), root() / "new.md", "typed before\n", std::nullopt, clock),
            std::nullopt);
  EditSession s = open_new("new.md");
  ASSERT_EQ(s.editor.buffer.text(), "typed before\n");
  ASSERT_TRUE(s.message && s.message->kind == EditMessage::Kind::Resumed);
  // The resumed notice is picked out of the rendered blocks by its Muted style.
  const auto blocks = edit_notice_blocks(&s, std::nullopt, std::nullopt, root());
  const auto resumed = std::ranges::find(blocks, NoticeStyle::Muted, &NoticeBlock::style);
  ASSERT_NE(resumed, blocks.end());
  EXPECT_EQ(resumed->text, "Recovered unsaved text from a moment ago. The file is not on disk yet: one undo goes back "
                           "to it empty, and the first save makes it.");
  ASSERT_TRUE(editor::undo_edit(s.editor));
  EXPECT_EQ(s.editor.buffer.text(), "");
}

TEST_F(SessionTest, ACopyTypedOnAnotherVersionWarnsAndKeepsItsBase) {
  const auto file = write("a.txt", "changed by the agent\n");
  const auto typed_on = disk::base_identity_of("old\n");
  keep_copy(file, "old and mine\n", typed_on);
  EditSession s = open("a.txt");
  ASSERT_TRUE(s.disk_change.has_value());
  // The disk now differs from the version the copy was typed on, so the session warns, and it
  // keeps that typed-on base rather than the disk's.
  EXPECT_EQ(*s.disk_change, (DiskChange{{}, false, ChangeWarning::SinceTyped}));
  EXPECT_EQ(s.base, typed_on);
}

TEST_F(SessionTest, ACopyEqualToTheFileIsRemovedSilently) {
  const auto file = write("a.txt", "same\n");
  // A copy identical to the file has nothing to recover, so opening deletes it without a message.
  keep_copy(file, "same\n", disk::base_identity_of("same\n"));
  EditSession s = open("a.txt");
  EXPECT_FALSE(holds_unsaved(s));
  EXPECT_FALSE(s.has_recovery_copy);
  EXPECT_EQ(s.message, std::nullopt);
  EXPECT_FALSE(fs::exists(copy_of(file)));
}

TEST_F(SessionTest, AnUnreadableOrOversizedCopyIsLeftWhereItIs) {
  const auto file = write("a.txt", "text\n");
  keep_copy(file, "x", std::nullopt);
  // Overwriting the copy with bytes that are not in the copy format makes the open report a
  // problem while leaving the file untouched.
  testing::put(copy_of(file), "not a recovery copy");
  EditSession bad = open("a.txt");
  ASSERT_TRUE(bad.recovery_problem.has_value());
  EXPECT_EQ(slurp(copy_of(file)), "not a recovery copy");
  EXPECT_FALSE(holds_unsaved(bad));

  // A copy 10 bytes over kEditByteLimit is refused with its own message and also kept.
  keep_copy(file, std::string(kEditByteLimit + 10, 'y'), std::nullopt);
  EditSession big = open("a.txt");
  EXPECT_EQ(big.recovery_problem,
            "nolva found a recovery copy of " + (root() / "a.txt").string() +
                " that is larger than it will edit. It has been left where it is.");
  EXPECT_TRUE(fs::exists(copy_of(file)));
}

// Taking text back with undo removes its recovery copy, so the next session
// of the file does not bring back what the user undid.
TEST_F(SessionTest, UndoingBackToTheFileRemovesTheRecoveryCopy) {
  const auto file = write("a.txt", "base\n");
  keep_copy(file, "base\nmore\n", disk::base_identity_of("base\n"));
  {
    EditSession s = open("a.txt");
    ASSERT_TRUE(s.has_recovery_copy);
    ASSERT_TRUE(editor::undo_edit(s.editor));
    // The copy is gone only after note_edit_outcome runs, since that call sees the buffer back at
    // the disk text and clears unsaved_since.
    note_edit_outcome(s, EditorKeyOutcome::Edited, drafts, clock.now());
    EXPECT_FALSE(s.has_recovery_copy);
    EXPECT_EQ(s.unsaved_since, std::nullopt);
    EXPECT_FALSE(fs::exists(copy_of(file)));
  }
  // A fresh session after the first is destroyed finds no copy and so shows no resume message.
  EditSession again = open("a.txt");
  EXPECT_EQ(again.editor.buffer.text(), "base\n");
  EXPECT_EQ(again.message, std::nullopt);
}

TEST_F(SessionTest, KeyOutcomesSetTheTimerAndTheLimitNotice) {
  write("a.txt", "a\n");
  EditSession s = open("a.txt");
  // A ReadAgain message is set first so the next edit can be seen clearing it.
  s.message = EditMessage{EditMessage::Kind::ReadAgain, {}};
  type(s, "x");
  note_edit_outcome(s, EditorKeyOutcome::Edited, drafts, clock.now());
  // unsaved_since takes the time passed to note_edit_outcome.
  EXPECT_EQ(s.unsaved_since, clock.now());
  EXPECT_EQ(s.message, std::nullopt);
  EXPECT_TRUE(s.view.follow_caret);

  // TooLarge only sets insert_refused; the next Edited outcome clears it again.
  note_edit_outcome(s, EditorKeyOutcome::TooLarge, drafts, clock.now());
  EXPECT_TRUE(s.insert_refused);
  // A failed save's message stays until the next save.
  s.message = EditMessage{EditMessage::Kind::SaveFailed, "Not saved: ..."};
  type(s, "y");
  note_edit_outcome(s, EditorKeyOutcome::Edited, drafts, clock.now());
  EXPECT_FALSE(s.insert_refused);
  ASSERT_TRUE(s.message.has_value());
  // Unlike ReadAgain, a SaveFailed message survives an ordinary edit.
  EXPECT_EQ(s.message->kind, EditMessage::Kind::SaveFailed);
}

}  // namespace
}  // namespace nolva::panes::viewer
