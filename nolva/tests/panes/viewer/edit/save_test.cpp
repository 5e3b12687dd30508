/*
 * Tests for save_session and SaveError::describe. Most tests open a file through EditFixture into
 * an EditSession, type into its buffer and call save, then check the returned SaveReport, the
 * bytes on disk, any leftover .nolva-save~ temporaries, the recovery copy under drafts and the
 * session's message. Failures are staged by replacing single SaveOps members (move, replace,
 * pause, write_in_place) with lambdas, by FileCallObserver subclasses that watch or stall file
 * calls in one folder, or by FileCallRecorder refusing attributes or owners. Tests needing root,
 * chattr, mount, links or POSIX permission bits skip where the host lacks them, and undo system
 * changes in destructors.
 */
#include "panes/viewer/edit/save.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <csignal>
#include <thread>
#include <tuple>

#include "disk/recovery.hpp"
#include "panes/viewer/edit/disk_change.hpp"
#include "platform/console_modes.hpp"
#include "platform/host.hpp"
#include "platform/process.hpp"
#include "../../../file_calls.hpp"
#include "../../../skip.hpp"
#include "edit_fixture.hpp"
#include "panes/viewer/edit/keep.hpp"

namespace nolva::panes::viewer {
namespace {

using testing::EditFixture;
using testing::put;
using testing::run;
using testing::slurp;
using Status = SaveReport::Status;
using SaveKind = SaveError::Kind;
namespace fs = std::filesystem;
using InPlaceResult = std::expected<platform::InPlaceWrite, platform::InPlaceFailure>;

// A failure of the device, which a save does not retry, and a file held by
// another program, which it does: each in the system's own numbering.
platform::SysError io_error() { return platform::sys_error(std::make_error_code(std::errc::io_error)); }
// Both are built from std::errc values, so their text and class come from sys_error on whatever
// host runs the test; expected messages below splice in .text rather than fixed strings.
platform::SysError busy_error() { return platform::sys_error(std::make_error_code(std::errc::device_or_resource_busy)); }

// Each case builds a SaveError by aggregate order: kind, the system error, a path such as a
// temporary or a recovery copy, a folder, a second error from writing in place, and a reason text.
// The expected sentences show which of these each kind puts into its text: FolderKeepsNames
// carries busy but never shows it.
TEST(SaveErrorText, EverySentenceNamesTheFileAndBeginsNotSaved) {
  // Built by hand with a fixed class, number and text so every expected sentence is exact on any
  // host; the number and text are only compared, never interpreted.
  const platform::SysError busy{platform::ErrorClass::SharingViolation, 16, "Device or resource busy (os error 16)"};
  struct Case {
    SaveError error;
    std::string want;
  } cases[] = {
      {{SaveKind::ChangedOnDisk},
       "Not saved: a.md has changed on disk since it was read, and saving now would write over that change."},
      {{SaveKind::ReadOnly}, "Not saved: a.md is read-only, and nolva will not replace a file it could not write in place."},
      {{SaveKind::PermissionDenied, busy},
       "Not saved: you do not have permission to change a.md (Device or resource busy (os error 16)). Your text is "
       "still here."},
      {{SaveKind::OutsideWorkspace}, "Not saved: a.md resolves to somewhere outside this workspace."},
      {{SaveKind::NotRegularFile}, "Not saved: a.md is not a regular file."},
      {{SaveKind::DanglingLink}, "Not saved: a.md is a link to a file that does not exist."},
      {{SaveKind::NoDirectory}, "Not saved: the directory a.md would go in does not exist."},
      {{SaveKind::HeldOpen, busy},
       "Not saved: another program is holding a.md open (Device or resource busy (os error 16)). Your text is still "
       "here; try again in a moment."},
      {{SaveKind::Other, busy}, "Not saved: a.md: Device or resource busy (os error 16). Your text is still here."},
      {{SaveKind::MovedAside, busy, "/w/.a.md.1.nolva-save~"},
       "Not saved: Windows moved a.md aside and would not put the new text in its place (Device or resource busy (os "
       "error 16)). The new text is in /w/.a.md.1.nolva-save~."},
      {{SaveKind::TemporaryReplaced, {}, "/w/.a.md.1.nolva-save~"},
       "Not saved: the temporary /w/.a.md.1.nolva-save~ was replaced by another file before it could take the place "
       "of a.md, so a.md was left as it was. Your text is still here."},
      {{SaveKind::NotReplaced, busy, {}, "/w", {platform::ErrorClass::Other, 5, "Input/output error (os error 5)"}},
       "Not saved: the system would not let a.md be replaced in /w (Device or resource busy (os error 16)), and "
       "writing it in place failed too (Input/output error (os error 5)). Your text is still here."},
      {{SaveKind::NoCopyForInPlace, busy, {}, "/w", {}, "it could not be kept in /d (No space left on device)"},
       "Not saved: the system would not let a.md be replaced in /w (Device or resource busy (os error 16)), and nolva "
       "writes a file in place only once a copy of its text is kept, but it could not be kept in /d (No space left "
       "on device). Your text is still here."},
      {{SaveKind::PartlyWritten, busy, "/d/a.md-1.txt"},
       "Not saved: writing a.md in place failed partway (Device or resource busy (os error 16)), so it now holds only "
       "part of the new text. Your text is still here, and in the recovery copy /d/a.md-1.txt."},
      {{SaveKind::CannotCreate, busy, {}, "/w"},
       "Not saved: nolva may not create files in /w, where a.md would go (Device or resource busy (os error 16)). "
       "Your text is still here."},
      {{SaveKind::FolderKeepsNames, busy, {}, "/w"},
       "Not saved: /w lets no file in it be renamed or removed, so nolva cannot put a.md there without leaving a "
       "temporary behind. Your text is still here."},
  };
  // describe is given the shown name "a.md", so every sentence must contain that name exactly
  // where the table puts it.
  for (const auto& c : cases) EXPECT_EQ(c.error.describe("a.md"), c.want);
}

// Runs save_session against the fixture's workspace root and its drafts folder. Tests change
// single SaveOps members to inject failures, and some reassign drafts before saving so the
// recovery copy lands elsewhere or nowhere.
class SaveTest : public EditFixture {
 protected:
  // ops defaults to the real file calls. Because drafts is read on each call, a test that
  // reassigns drafts changes where this save keeps its recovery copy.
  SaveReport save(EditSession& s, const SaveOps& ops = SaveOps::system()) {
    return save_session(s, root(), drafts, ops);
  }
  // What a draw of the notices does when they fit.
  void show_notices(EditSession& s) {
    // A 200 by 40 area leaves room for every notice. SaveTest tests assert disk_change->armed
    // right after this call, so drawing is what lets the next save go ahead over a change on disk.
    tui::Buffer buf(tui::Rect{0, 0, 200, 40});
    (void)draw_edit_notices(&s, std::nullopt, std::nullopt, root(), false, buf, tui::Rect{0, 0, 200, 40});
  }
  // Lists only the folder's own entries (directory_iterator does not recurse), keeping those whose
  // name ends in the suffix the save gives its temporaries; an empty result means no temporary was
  // left behind.
  static std::vector<fs::path> temporaries(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().ends_with(".nolva-save~")) out.push_back(e.path());
    return out;
  }
  // Returns the message text only when it is a SaveFailed message and "(none)" otherwise, so a
  // success or a SavedWithWarning text can never satisfy an expected failure sentence.
  std::string failure_of(const EditSession& s) {
    return s.message && s.message->kind == EditMessage::Kind::SaveFailed ? s.message->text : std::string("(none)");
  }
};

// With nothing typed the save reports Ignored and leaves the file alone. After typing c and
// saving, the typed d must start a new undo step, so one undo removes only d.
TEST_F(SaveTest, NothingUnsavedWritesNothingButStartsANewUndoStep) {
  const auto file = write("a.txt", "ab\n");
  EditSession s = open("a.txt");
  // Row 0, column 2 is just after "ab", so the typed c goes in before the newline and the buffer
  // reads "abc\n".
  s.editor.buffer.set_caret(0, 2);
  EXPECT_EQ(save(s).status, Status::Ignored);
  EXPECT_EQ(slurp(file), "ab\n");
  ASSERT_EQ(editor::handle_editor_key(s.editor, pty::KeyEvent::character('c')), editor::EditorKeyOutcome::Edited);
  ASSERT_EQ(save(s).status, Status::Saved);
  ASSERT_EQ(editor::handle_editor_key(s.editor, pty::KeyEvent::character('d')), editor::EditorKeyOutcome::Edited);
  // The d typed after the save is its own step.
  ASSERT_TRUE(editor::undo_edit(s.editor));
  EXPECT_EQ(s.editor.buffer.text(), "abc\n");
}

// Caret at row 1, column 3 is after "two", so "!" gives "two!" and the CRLF ending and the leading
// mark stay byte for byte. On POSIX the 0640 mode must survive the save.
TEST_F(SaveTest, ACrlfFileWithAByteOrderMarkKeepsBoth) {
  const auto file = write("w.txt", "\xEF\xBB\xBFone\r\ntwo\r\n");
  fs::permissions(file, fs::perms(0640));
  EditSession s = open("w.txt");
  s.editor.buffer.set_caret(1, 3);
  type(s, "!");
  const SaveReport r = save(s);
  ASSERT_EQ(r.status, Status::Saved) << failure_of(s);
  const std::string want = "\xEF\xBB\xBFone\r\ntwo!\r\n";
  EXPECT_EQ(slurp(file), want);
  if (!platform::host_is_windows()) {
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0640));
  }
  EXPECT_FALSE(holds_unsaved(s));
  // After a save the session's record of what was read becomes the bytes just written, so the next
  // disk check compares against the new file and not the one opened.
  EXPECT_EQ(s.read_bytes, want);
  // The base identity is computed from the written bytes, so a recovery copy made later is tied to
  // this version.
  EXPECT_EQ(s.base, disk::base_identity_of(want));
  ASSERT_TRUE(r.last_save.has_value());
  EXPECT_EQ(r.last_save->bytes, want);
  EXPECT_EQ(r.last_save->disk_path, file);
  EXPECT_FALSE(r.created);
  EXPECT_TRUE(temporaries(root()).empty());
}

// Typing at the start gives "mine v1\n" in the buffer. Each step below checks one rule: the first
// save over a change only reads it, a save before the notice is drawn is still refused, and a
// further change after drawing is refused and disarms.
TEST_F(SaveTest, AChangeOnDiskIsRefusedOnceAndOnlyTheSeenVersionIsWrittenOver) {
  const auto file = write("a.txt", "v1\n");
  EditSession s = open("a.txt");
  type(s, "mine ");
  put(file, "v2\n");
  // reconcile_with_disk notices that the file no longer holds what was read at open, and records
  // the change as SinceOpened.
  ASSERT_TRUE(reconcile_with_disk(s, root()));
  EXPECT_EQ(s.disk_change->warning, ChangeWarning::SinceOpened);

  // The first save does not write. It reads the disk, stores what it found as seen and moves the
  // warning to ReadBySave.
  EXPECT_EQ(save(s).status, Status::Refused);
  EXPECT_EQ(slurp(file), "v2\n");
  ASSERT_TRUE(s.disk_change.has_value());
  EXPECT_EQ(s.disk_change->warning, ChangeWarning::ReadBySave);
  EXPECT_EQ(s.disk_change->seen, (disk::DiskBytes{disk::DiskBytes::State::Present, "v2\n"}));
  // Not yet drawn: still refused.
  EXPECT_EQ(save(s).status, Status::Refused);

  // Drawn, but the file moved on again: refused with a fresh snapshot.
  show_notices(s);
  ASSERT_TRUE(s.disk_change->armed);
  put(file, "v3\n");
  // The disk now differs from seen, so the armed state counts for nothing: seen is refreshed to v3
  // and armed is cleared, making another draw necessary before a write.
  EXPECT_EQ(save(s).status, Status::Refused);
  EXPECT_EQ(slurp(file), "v3\n");
  EXPECT_EQ(s.disk_change->seen.bytes, "v3\n");
  EXPECT_FALSE(s.disk_change->armed);

  show_notices(s);
  // The save writes the buffer whole, so v3 is overwritten by "mine v1\n" and nothing of v2 or v3
  // is merged in; disk_change is cleared once written.
  ASSERT_EQ(save(s).status, Status::Saved) << failure_of(s);
  EXPECT_EQ(slurp(file), "mine v1\n");
  EXPECT_EQ(s.disk_change, std::nullopt);
}

// The first part shows a deleted file is written again once the refusal has been drawn. The second
// removes the folder too, where the save neither makes the folder nor writes anything.
TEST_F(SaveTest, ADeletedFileComesBackOnTheSecondSaveUnlessItsFolderWentToo) {
  const auto file = write("docs/a.txt", "v1\n");
  EditSession s = open("docs/a.txt");
  type(s, "x");
  fs::remove(file);
  ASSERT_TRUE(reconcile_with_disk(s, root()));
  EXPECT_EQ(save(s).status, Status::Refused);
  EXPECT_EQ(s.disk_change->seen.state, disk::DiskBytes::State::Absent);
  show_notices(s);
  ASSERT_EQ(save(s).status, Status::Saved) << failure_of(s);
  // x was typed at the start of "v1\n", so the file comes back as "xv1\n".
  EXPECT_EQ(slurp(file), "xv1\n");

  type(s, "y");
  fs::remove_all(root() / "docs");
  ASSERT_TRUE(reconcile_with_disk(s, root()));
  EXPECT_EQ(save(s).status, Status::Refused);
  // The refusal says what the next save will do.
  EXPECT_EQ(edit_notice_blocks(&s, std::nullopt, std::nullopt, root()).at(0).text,
            "Not saved: " + scratch::shown_name("docs/a.txt") + " has been deleted since it was read, and so has its "
            "directory, " + platform::path_to_utf8(s.disk_path.parent_path()) +
                ", which nolva does not make again: saving again fails until that directory is back.");
  show_notices(s);
  // The refusal was drawn, so this save tries to write; with docs gone it fails as NoDirectory
  // instead of creating the folder.
  EXPECT_EQ(save(s).status, Status::Failed);
  EXPECT_EQ(failure_of(s),
            "Not saved: the directory " + scratch::shown_name("docs/a.txt") + " would go in does not exist.");
  EXPECT_FALSE(fs::exists(root() / "docs"));
  EXPECT_TRUE(holds_unsaved(s));
}

// The move of the temporary into place is made to fail with an io_error. The folders deep and
// deep/er, made for this save, must be taken away again, and a later real save makes them afresh
// and reports created.
TEST_F(SaveTest, ANewFileMakesItsFoldersAndAFailedSaveTakesThemBack) {
  EditSession s = open_new("deep/er/new.txt");
  type(s, "hello");
  SaveOps failing = SaveOps::system();
  failing.move = [](disk::TempFileGuard&, const fs::path&) -> std::expected<void, platform::SysError> {
    return std::unexpected(io_error());
  };
  EXPECT_EQ(save(s, failing).status, Status::Failed);
  // rfind(prefix, 0) == 0 is a starts-with test: the message must begin with the shown name and
  // the error text, and may carry more after it.
  EXPECT_EQ(failure_of(s).rfind("Not saved: " + scratch::shown_name("deep/er/new.txt") + ": " + io_error().text, 0), 0u)
      << failure_of(s);
  EXPECT_FALSE(fs::exists(root() / "deep"));
  EXPECT_TRUE(temporaries(root()).empty());

  const SaveReport r = save(s);
  ASSERT_EQ(r.status, Status::Saved) << failure_of(s);
  EXPECT_TRUE(r.created);
  EXPECT_EQ(slurp(root() / "deep/er/new.txt"), "hello");
  EXPECT_EQ(s.read_bytes, "hello");
}

// Each case opens plain.txt, then changes what sits at that path, and expects a Failed save whose
// sentence names the kind of target; the buffer keeps the typed text and the file outside the
// workspace is never touched.
TEST_F(SaveTest, TargetsThatAreRefused) {
  const fs::path outside = scratch_.path() / "outside.txt";
  put(outside, "theirs\n");
  write("plain.txt", "p\n");
  struct Case {
    std::string name;
    std::function<void()> turn;  // what happens to plain.txt after it was opened
    std::string want;
  };
  // The folder and read-only cases run on every host; the link cases are put in front on POSIX
  // hosts only.
  std::vector<Case> cases = {
      {"folder", [&] { fs::remove(root() / "plain.txt"); fs::create_directory(root() / "plain.txt"); },
       "Not saved: plain.txt is not a regular file."},
      {"read-only", [&] { fs::permissions(root() / "plain.txt", fs::perms(0444)); },
       "Not saved: plain.txt is read-only, and nolva will not replace a file it could not write in place."},
  };
  // Links first, the read-only file last: the tests make symbolic links on
  // POSIX only, and Windows removes no read-only file for the next case.
  if (!platform::host_is_windows()) cases.insert(cases.begin(), {
      {"link out", [&] { fs::remove(root() / "plain.txt"); fs::create_symlink(outside, root() / "plain.txt"); },
       "Not saved: plain.txt resolves to somewhere outside this workspace."},
      {"dangling", [&] { fs::remove(root() / "plain.txt"); fs::create_symlink(root() / "gone", root() / "plain.txt"); },
       "Not saved: plain.txt is a link to a file that does not exist."},
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all also clears the folder left by the folder case, so each case starts from a plain
    // file.
    fs::remove_all(root() / "plain.txt");
    write("plain.txt", "p\n");
    EditSession s = open("plain.txt");
    type(s, "typed ");
    c.turn();
    // Armed over the version now there, so the target checks decide.
    s.disk_change = DiskChange{disk::read_disk_bytes(root() / "plain.txt"), true, ChangeWarning::ReadBySave};
    // When the read cannot tell what is there, seen falls back to the opened bytes so the armed
    // change still has something to compare against.
    if (s.disk_change->seen.state == disk::DiskBytes::State::Unknown)
      s.disk_change->seen = {disk::DiskBytes::State::Present, "p\n"};
    EXPECT_EQ(save(s).status, Status::Failed);
    EXPECT_EQ(failure_of(s), c.want);
    EXPECT_EQ(s.editor.buffer.text(), "typed p\n");
    EXPECT_TRUE(holds_unsaved(s));
  }
  // Neither link case wrote through to the outside file, and no case left a temporary in the
  // workspace.
  EXPECT_EQ(slurp(outside), "theirs\n");
  EXPECT_TRUE(temporaries(root()).empty());
}

// A link whose target lies inside the workspace is followed: the target gets the new text, the
// link stays a link, and the session's disk_path becomes the real file.
TEST_F(SaveTest, ALinkInsideTheWorkspaceStaysALinkToTheSavedFile) {
  NOLVA_SKIP_ON_WINDOWS("symbolic links made with symlink()");
  const auto real = write("real.txt", "r\n");
  fs::create_symlink(real, root() / "link.txt");
  EditSession s = open("link.txt");
  type(s, "new ");
  ASSERT_EQ(save(s).status, Status::Saved) << failure_of(s);
  EXPECT_TRUE(fs::is_symlink(root() / "link.txt"));
  EXPECT_EQ(slurp(real), "new r\n");
  EXPECT_EQ(s.disk_path, real);
}

TEST_F(SaveTest, ANewFilePathThatClimbsOutIsOutsideTheWorkspace) {
  // The path climbs one level above the workspace root through a folder that does not exist; the
  // save must refuse it without creating that folder or the file it names.
  EditSession s = open_new("missing/../../escape.txt");
  type(s, "x");
  EXPECT_EQ(save(s).status, Status::Failed);
  EXPECT_NE(failure_of(s).find("outside this workspace"), std::string::npos) << failure_of(s);
  EXPECT_FALSE(fs::exists(root() / "missing"));
  EXPECT_FALSE(fs::exists(scratch_.path() / "escape.txt"));
}

// replace reports busy twice, then does the real replace. Worked: busy_left starts at 2, so the
// first call tests 2 > 0 and the second 1 > 0 (both busy), and the third tests 0 > 0 and goes
// through. pause only records each wait instead of sleeping.
TEST_F(SaveTest, AHeldFileIsRetriedBrieflyThenReportedHeldOpen) {
  const auto file = write("a.txt", "a\n");
  std::vector<std::chrono::milliseconds> waits;
  int busy_left = 2;
  SaveOps ops = SaveOps::system();
  ops.pause = [&](std::chrono::milliseconds w) { waits.push_back(w); };
  ops.replace = [&](disk::TempFileGuard& temp, const fs::path& target) {
    if (busy_left-- > 0) return disk::FileReplaceOutcome{disk::FileReplaceOutcome::Failed{busy_error()}};
    return disk::replace_file(temp, target);
  };
  // Held for good: the file cannot be opened for writing either.
  ops.write_in_place = [](const fs::path&, std::string_view) -> InPlaceResult {
    return std::unexpected(platform::InPlaceFailure{busy_error(), false});
  };
  EditSession s = open("a.txt");
  type(s, "1");
  ASSERT_EQ(save(s, ops).status, Status::Saved) << failure_of(s);
  EXPECT_EQ(slurp(file), "1a\n");
  // One pause follows each busy failure, starting at 15 ms and then 30 ms.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(15), std::chrono::milliseconds(30)}));

  waits.clear();
  // With every replace busy, the save gives up after four pauses, the last of 120 ms, and since
  // the write in place is refused as busy too, it reports HeldOpen and leaves the file at the
  // first save's text.
  busy_left = 100;
  type(s, "2");
  EXPECT_EQ(save(s, ops).status, Status::Failed);
  EXPECT_EQ(waits.size(), 4u);
  EXPECT_EQ(waits.back(), std::chrono::milliseconds(120));
  EXPECT_EQ(failure_of(s),
            "Not saved: another program is holding a.txt open (" + busy_error().text +
                "). Your text is still here; try again in a moment.");
  EXPECT_EQ(slurp(file), "1a\n");
  EXPECT_TRUE(temporaries(root()).empty());
}

// A device failure is reported at once: replace is called exactly once, and pause is a no-op so
// any retry would show only as extra calls.
TEST_F(SaveTest, AnErrorThatIsNotHeldIsNotRetried) {
  write("a.txt", "a\n");
  int calls = 0;
  SaveOps ops = SaveOps::system();
  ops.pause = [](std::chrono::milliseconds) {};
  ops.replace = [&](disk::TempFileGuard&, const fs::path&) {
    ++calls;
    return disk::FileReplaceOutcome{disk::FileReplaceOutcome::Failed{io_error()}};
  };
  EditSession s = open("a.txt");
  type(s, "1");
  EXPECT_EQ(save(s, ops).status, Status::Failed);
  EXPECT_EQ(calls, 1);
}

// chattr +i makes the file immutable; run returns false where chattr is missing or not permitted,
// and the test skips. The Unlock guard clears the flag on every way out, so the scratch folder can
// still be removed.
TEST_F(SaveTest, AFileTheSystemWillNotLetAnyoneWriteIsReadOnly) {
  const auto file = write("locked.txt", "l\n");
  if (!run({"chattr", "+i", file.string()})) GTEST_SKIP() << "no immutable files here";
  struct Unlock {
    fs::path p;
    ~Unlock() { run({"chattr", "-i", p.string()}); }
  } unlock{file};
  EditSession s = open("locked.txt");
  type(s, "x");
  // The save cannot replace or write the file, and it reports this as ReadOnly with the file left
  // as it was.
  EXPECT_EQ(save(s).status, Status::Failed);
  EXPECT_EQ(failure_of(s),
            "Not saved: locked.txt is read-only, and nolva will not replace a file it could not write in place.");
  EXPECT_EQ(slurp(file), "l\n");
  EXPECT_TRUE(holds_unsaved(s));
}

// The first replace makes the file immutable before returning EACCES, so the save's later steps
// meet a file no one may change; the result must be told as a permission failure.
TEST_F(SaveTest, PermissionRefusedAtTheLastMomentIsToldAsPermission) {
  const auto file = write("a.txt", "a\n");
  SaveOps ops = SaveOps::system();
  ops.pause = [](std::chrono::milliseconds) {};
  bool locked = false;
  ops.replace = [&](disk::TempFileGuard&, const fs::path&) {
    if (!locked) locked = run({"chattr", "+i", file.string()});
    return disk::FileReplaceOutcome{disk::FileReplaceOutcome::Failed{platform::sys_error(EACCES)}};
  };
  EditSession s = open("a.txt");
  type(s, "x");
  const auto status = save(s, ops).status;
  // The flag is taken off before any skip or expectation, so no outcome leaves an immutable file
  // in the scratch folder.
  if (locked) run({"chattr", "-i", file.string()});
  if (!locked) GTEST_SKIP() << "no immutable files here";
  EXPECT_EQ(status, Status::Failed);
  EXPECT_EQ(failure_of(s).rfind("Not saved: you do not have permission to change a.txt (", 0), 0u) << failure_of(s);
}

// What Windows reports when it moved the target aside and could not swap
// the new file in: a plain move places it with a warning, else the new text
// stays in the temporary, which is named.
TEST_F(SaveTest, ASwapThatFailsHalfwayPlacesTheTextOrSaysWhereItIs) {
  const auto file = write("a.txt", "a\n");
  const platform::SysError swap_failed{platform::ErrorClass::Other, 1176, "The swap failed (os error 1176)"};
  SaveOps ops = SaveOps::system();
  ops.replace = [&](disk::TempFileGuard&, const fs::path& target) {
    fs::remove(target);  // moved aside
    // NotMoved with true marks that the target is gone from its name; the save then places the
    // temporary by a plain move and reports SavedWithWarning.
    return disk::FileReplaceOutcome{disk::FileReplaceOutcome::NotMoved{true, swap_failed}};
  };
  EditSession s = open("a.txt");
  type(s, "1");
  ASSERT_EQ(save(s, ops).status, Status::Saved);
  EXPECT_EQ(slurp(file), "1a\n");
  ASSERT_TRUE(s.message.has_value());
  EXPECT_EQ(s.message->kind, EditMessage::Kind::SavedWithWarning);
  EXPECT_EQ(s.message->text,
            "Saved a.txt, but not as asked: Windows could not swap it in place (The swap failed (os error 1176)), so "
            "it is a new file without the old one's permissions or attributes, and the old version is still in that "
            "directory under a name Windows chose.");

  // The target stayed where it was, so the plain move finds it there.
  ops.replace = [&](disk::TempFileGuard&, const fs::path&) {
    // NotMoved with false: the target still holds its name, so the plain move cannot place the
    // temporary; the save fails and leaves the temporary where it is.
    return disk::FileReplaceOutcome{disk::FileReplaceOutcome::NotMoved{false, swap_failed}};
  };
  type(s, "2");
  EXPECT_EQ(save(s, ops).status, Status::Failed);
  const auto kept = temporaries(root());
  ASSERT_EQ(kept.size(), 1u);
  // The temporary holds the whole buffer: the 1 from the first save and the 2 just typed, in front
  // of "a\n".
  EXPECT_EQ(slurp(kept[0]), "12a\n");
  // After the swap error the message continues with "; then " and the plain move's own failure,
  // then names the temporary.
  EXPECT_EQ(failure_of(s).rfind("Not saved: Windows moved a.txt aside and would not put the new text in its place "
                                "(The swap failed (os error 1176); then ",
                                0),
            0u)
      << failure_of(s);
  EXPECT_NE(failure_of(s).find("The new text is in " + kept[0].string() + "."), std::string::npos);
  // The file still holds the first save's text.
  EXPECT_EQ(slurp(file), "1a\n");
}

// Extended attributes go with the new contents; those that cannot be
// carried are named, and the text is saved all the same with all the others.
TEST_F(SaveTest, ExtendedAttributesAreKeptOrTheSaveNamesThoseThatWereNot) {
  // A user attribute is set first; if the file system refuses it, there is nothing to carry and
  // the test skips.
  const auto file = write("a.txt", "a\n");
  if (auto set = platform::set_extended_attribute(file, "user.origin", "here"); !set)
    GTEST_SKIP() << "the scratch folder's file system takes no user attributes: " << set.error().text;
  // Security labels and trusted notes need privilege to set.
  std::vector<std::string> names = {"user.origin"};
  // Security and trusted attributes are added to the cases only where setting them succeeded,
  // which needs privilege.
  for (const char* name : {"security.nolva", "trusted.nolva"})
    if (platform::set_extended_attribute(file, name, "x")) names.push_back(name);
  const auto attributes_before = platform::extended_attributes(file);
  ASSERT_TRUE(attributes_before.has_value());
  EditSession s = open("a.txt");
  type(s, "1");
  ASSERT_EQ(save(s).status, Status::Saved);
  // A save that carries every attribute leaves no message at all.
  EXPECT_FALSE(s.message.has_value()) << s.message->text;
  auto kept = platform::extended_attributes(file);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->size(), attributes_before->size());

  for (const auto& refused : names) {
    SCOPED_TRACE(refused);
    // The recorder, made per loop pass and scoped to the workspace, refuses only the named
    // attribute; the expected text shows it is refused as not supported.
    scratch::FileCallRecorder refusing(root());
    refusing.refuse_attribute(refused);
    type(s, "2");
    ASSERT_EQ(save(s).status, Status::Saved);
    EXPECT_TRUE(temporaries(root()).empty());
    ASSERT_TRUE(s.message.has_value());
    EXPECT_EQ(s.message->kind, EditMessage::Kind::SavedWithWarning);
    EXPECT_EQ(s.message->text, "Saved a.txt, but not as asked: its extended attribute " + refused +
                                   " could not be carried over (" + platform::sys_error(EOPNOTSUPP).text + ").");
    // Every other attribute came along.
    auto after = platform::extended_attributes(file);
    ASSERT_TRUE(after.has_value());
    std::vector<platform::ExtendedAttribute> want;
    for (const auto& a : *attributes_before)
      if (a.name != refused) want.push_back(a);
    // The attribute lists are sorted by name on both sides, so the comparison does not depend on
    // the order in which they are listed.
    const auto by_name = [](const auto& x, const auto& y) { return x.name < y.name; };
    std::sort(want.begin(), want.end(), by_name);
    std::sort(after->begin(), after->end(), by_name);
    EXPECT_EQ(*after, want);
    // Put back for the next case.
    for (const auto& a : *attributes_before) (void)platform::set_extended_attribute(file, a.name, a.value);
  }
}

// The permissions the temporary has at each call made on it under a folder.
class TempPermissions final : public platform::FileCallObserver {
 public:
  // Registers itself as the process's file call observer for its lifetime and clears it on
  // destruction, so only calls made inside the scope are seen.
  explicit TempPermissions(fs::path folder) : folder_(std::move(folder)) { platform::set_file_call_observer(this); }
  ~TempPermissions() { platform::set_file_call_observer(nullptr); }
  void made(platform::FileCall call, const fs::path& p, std::size_t) override {
    // Renames and folder flushes are skipped, as are calls on paths not directly in the watched
    // folder; what remains are calls on files there, the temporary among them.
    if (call == platform::FileCall::Rename || call == platform::FileCall::FlushFolder || p.parent_path() != folder_)
      return;
    // Closed once in place, under its new name.
    if (!fs::exists(p)) return;
    // Masking with perms::all keeps the nine read, write and execute bits and drops set-id and
    // sticky bits.
    seen.push_back(fs::status(p).permissions() & fs::perms::all);
  }
  std::vector<fs::perms> seen;

 private:
  fs::path folder_;
};

// While a save writes, its text is never readable by anyone the saved file
// does not let read it; the file still ends with its own permissions, and a
// new file with those any new file gets.
TEST_F(SaveTest, TheTemporaryIsNeverWiderThanTheFileItReplaces) {
  if (platform::host_is_windows()) GTEST_SKIP() << "permission bits are POSIX's";
  // Three modes are tried, from owner-only to world-readable and executable; each time the file is
  // made afresh, saved and then removed.
  for (const auto mode : {fs::perms(0600), fs::perms(0640), fs::perms(0755)}) {
    SCOPED_TRACE(std::to_string(unsigned(mode)));
    const auto file = write("private.txt", "a\n");
    fs::permissions(file, mode);
    EditSession s = open("private.txt");
    type(s, "1");
    {
      TempPermissions watch(root());
      ASSERT_EQ(save(s).status, Status::Saved) << failure_of(s);
      ASSERT_FALSE(watch.seen.empty());
      // No bit may be set on the temporary that the file's mode lacks. Worked: with mode 0640, a
      // temporary at 0600 passes, while one at 0644 fails on the bit others would read with.
      for (const auto seen : watch.seen) EXPECT_EQ(seen & ~mode, fs::perms::none) << unsigned(seen);
    }
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, mode);
    fs::remove(file);
  }
  // plain.txt is made by the fixture's ordinary write, so its permissions are what any new file
  // gets here; the newly saved file must match them exactly.
  const fs::path plain = write("plain.txt", "");
  EditSession s = open_new("new.txt");
  type(s, "1");
  ASSERT_EQ(save(s).status, Status::Saved) << failure_of(s);
  EXPECT_EQ(fs::status(root() / "new.txt").permissions(), fs::status(plain).permissions());
}

// A save by root keeps the owner of another user's file; where the owner
// cannot be kept, the save says whose the file is now, and which set-id bit
// it lost with its owner.
TEST_F(SaveTest, TheOwnerIsKeptOrTheSaveSaysItWasNot) {
  // Giving the file to the daemon account succeeds only as root; elsewhere the test skips.
  const auto daemon = platform::account_of("daemon");
  const auto file = write("a.txt", "a\n");
  if (!daemon || !platform::set_file_owner(file, *daemon))
    GTEST_SKIP() << "only root can give a file to the daemon account";
  // 04755 is 0755 plus the set-user-id bit; perms::mask below keeps that bit in the comparison.
  fs::permissions(file, fs::perms(04755));
  EditSession s = open("a.txt");
  type(s, "1");
  ASSERT_EQ(save(s).status, Status::Saved) << failure_of(s);
  EXPECT_FALSE(s.message.has_value()) << s.message->text;
  EXPECT_EQ(platform::file_owner(file), *daemon);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, fs::perms(04755));

  // With changing the owner refused, the save still writes, the file goes to the running user, and
  // 04755 comes out as 0755.
  scratch::FileCallRecorder refusing(root());
  refusing.refuse_owner();
  type(s, "2");
  ASSERT_EQ(save(s).status, Status::Saved);
  EXPECT_EQ(slurp(file), "12a\n");
  EXPECT_NE(platform::file_owner(file), *daemon);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, fs::perms(0755));
  ASSERT_TRUE(s.message.has_value());
  EXPECT_EQ(s.message->kind, EditMessage::Kind::SavedWithWarning);
  EXPECT_EQ(s.message->text, "Saved a.txt, but not as asked: its owner and group could not be kept (" +
                                 platform::sys_error(EPERM).text +
                                 "), so it now belongs to you and your group and lost its set-user-id bit.");
}

// A recovery copy is made first, then a save must remove it and clear both has_recovery_copy and
// unsaved_since.
TEST_F(SaveTest, SavingRemovesTheRecoveryCopy) {
  const auto file = write("a.txt", "a\n");
  EditSession s = open("a.txt");
  type(s, "x");
  s.unsaved_since = clock.now();
  // keep_recovery_copy yields nothing here when the copy was written, and the copy file must then
  // exist at its path.
  ASSERT_FALSE(keep_recovery_copy(s, drafts, root(), clock));
  ASSERT_TRUE(fs::exists(disk::recovery_copy_path(*drafts, s.copy_key)));
  s.unsaved_since = clock.now();
  ASSERT_EQ(save(s).status, Status::Saved);
  EXPECT_FALSE(s.has_recovery_copy);
  EXPECT_EQ(s.unsaved_since, std::nullopt);
  EXPECT_FALSE(fs::exists(disk::recovery_copy_path(*drafts, s.copy_key)));
}

// A 64 KiB tmpfs holds the file; a 60 KiB filler leaves about 4 KiB, too little for the 32 KiB of
// typed text. Mounting needs root, so elsewhere the test skips; Unmount undoes it on every way
// out.
TEST_F(SaveTest, AFullDiskKeepsTheTextAndTheOldFile) {
  const fs::path small = root() / "small";
  fs::create_directory(small);
  if (!run({"mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", small.string()}))
    GTEST_SKIP() << "no small file system can be mounted here";
  struct Unmount {
    fs::path p;
    ~Unmount() { run({"umount", p.string()}); }
  } unmount{small};
  put(small / "notes.md", "old\n");
  put(small / "filler", std::string(60 * 1024, 'f'));
  EditSession s = open("small/notes.md");
  type(s, std::string(32 * 1024, 'n'));
  EXPECT_EQ(save(s).status, Status::Failed);
  // The failure sentence ends with the system's own error text and says the text is still held;
  // the old file and the folder are left as they were.
  EXPECT_NE(failure_of(s).find("(os error 28). Your text is still here."), std::string::npos) << failure_of(s);
  EXPECT_EQ(slurp(small / "notes.md"), "old\n");
  EXPECT_TRUE(temporaries(small).empty());
  EXPECT_TRUE(holds_unsaved(s));
}

// Another user puts a file of their own at the temporary's name while the
// save runs (a folder others may write): the save is refused, the file stays
// as it was, the text is kept, and their file is neither used nor removed.
TEST_F(SaveTest, ATemporarySwappedForAnotherFileIsRefusedAndTheFileLeftAsItWas) {
  // replace renames the real temporary out of the workspace and puts another file at its name,
  // then calls the real replace_file, which must notice the file there is not its own.
  const auto file = write("a.txt", "a\n");
  fs::path swapped;
  SaveOps ops = SaveOps::system();
  ops.replace = [&](disk::TempFileGuard& temp, const fs::path& target) {
    swapped = temp.path();
    fs::rename(swapped, scratch_.path() / "aside");
    put(swapped, "theirs\n");
    return disk::replace_file(temp, target);
  };
  EditSession s = open("a.txt");
  type(s, "mine ");
  EXPECT_EQ(save(s, ops).status, Status::Failed);
  EXPECT_EQ(failure_of(s), "Not saved: the temporary " + platform::path_to_utf8(swapped) +
                               " was replaced by another file before it could take the place of a.txt, so a.txt was "
                               "left as it was. Your text is still here.");
  // The target keeps its old text, the other file keeps its text at the temporary's name, and the
  // buffer still holds the typed text.
  EXPECT_EQ(slurp(file), "a\n");
  EXPECT_EQ(slurp(swapped), "theirs\n");
  EXPECT_EQ(s.editor.buffer.text(), "mine a\n");
  EXPECT_TRUE(holds_unsaved(s));
}

// An access list in the system's own form: version 2, then tag, permission
// and id per entry, little-endian, in the order the system keeps them.
std::string access_list(std::initializer_list<std::tuple<unsigned, unsigned, std::uint32_t>> entries) {
  // Fills out with each number's bytes from lowest to highest: a version word, then per entry a
  // two-byte tag, a two-byte permission and a four-byte id.
  std::string out;
  // u16 appends the low byte, then the high byte. Worked: u16(0x0102) appends 0x02 then 0x01.
  const auto u16 = [&](unsigned v) { out += char(v & 0xFF), out += char(v >> 8); };
  // u32 is two u16 calls, low half first, so every value comes out little-endian; a list of five
  // entries is 4 + 5 × 8 = 44 bytes.
  const auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  u32(2);
  for (const auto& [tag, perm, id] : entries) u16(tag), u16(perm), u32(id);
  return out;
}
// Tag values for the entries built below; kNoId fills the id field of entries that name no
// particular user or group.
constexpr unsigned kOwner = 0x01, kUser = 0x02, kGroup = 0x04, kMask = 0x10, kOthers = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;

// Returns the file's access list attribute value, or nullopt when the file has none or its
// attributes cannot be listed.
std::optional<std::string> access_list_of(const fs::path& p) {
  auto attributes = platform::extended_attributes(p);
  if (attributes)
    for (const auto& a : *attributes)
      if (a.name == "system.posix_acl_access") return a.value;
  return std::nullopt;
}

// A folder's default access list is for files made in it, not for a file
// saved there: the saved file's list is its own old one, or none, and its
// permissions are the ones it had.
TEST_F(SaveTest, AFileKeepsItsOwnAccessListAndTakesNoneFromItsFolder) {
  // Three files are made in team: two with modes only and one with its own access list. A default
  // list set on the folder afterwards must not reach any of them through a save.
  NOLVA_SKIP_ON_WINDOWS("POSIX access lists");
  const std::string own = access_list({{kOwner, 6, kNoId}, {kUser, 4, 12345}, {kGroup, 4, kNoId},
                                       {kMask, 4, kNoId}, {kOthers, 0, kNoId}});
  struct Case {
    const char* name;
    fs::perms mode;
    bool has_own;
  } cases[] = {{"private.txt", fs::perms(0640), false}, {"shared.txt", fs::perms(0660), false},
               {"listed.txt", fs::perms(0640), true}};
  for (const auto& c : cases) {
    const auto file = write(std::string("team/") + c.name, "a\n");
    fs::permissions(file, c.mode);
    // If the file system refuses access lists, there is no case to test and the test skips.
    if (c.has_own && !platform::set_extended_attribute(file, "system.posix_acl_access", own))
      GTEST_SKIP() << "no access lists on the scratch folder's file system";
  }
  // Set on the folder after its files were made, as on a folder shared later.
  const std::string lets_nobody_write = access_list({{kOwner, 6, kNoId}, {kUser, 6, 65534}, {kGroup, 6, kNoId},
                                                     {kMask, 6, kNoId}, {kOthers, 0, kNoId}});
  // A default list on the folder is what a file newly made there would inherit; the save's
  // temporary is such a file.
  if (!platform::set_extended_attribute(root() / "team", "system.posix_acl_default", lets_nobody_write))
    GTEST_SKIP() << "no default access lists on the scratch folder's file system";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = root() / "team" / c.name;
    const auto before = access_list_of(file);
    EditSession s = open(std::string("team/") + c.name);
    type(s, "1");
    ASSERT_EQ(save(s).status, Status::Saved) << failure_of(s);
    EXPECT_FALSE(s.message.has_value()) << s.message->text;
    EXPECT_EQ(slurp(file), "1a\n");
    // The saved file's list must equal the one it had before: the same bytes, or absent both
    // times.
    EXPECT_EQ(access_list_of(file), before);
    // This confirms the case setup, so an absent list is never mistaken for one that was kept.
    EXPECT_EQ(before.has_value(), c.has_own);
    // The mode is unchanged too, although the folder's default list would have given a new file
    // different permissions.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, c.mode);
  }
}

// A save puts a new file in place, so the file's other names keep the old
// text: saved all the same, and said.
TEST_F(SaveTest, AFileWithOtherNamesIsSavedAndTheWarningSaysTheyKeepTheOldText) {
  // Each case adds one or two hard links, saves through a.txt and expects the links to keep the
  // old text, with a warning whose wording follows the count.
  struct Case {
    int others;
    std::string why;
  } cases[] = {{1, "it had another name (a hard link), which still holds the old text"},
               {2, "it had 2 other names (hard links), which still hold the old text"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.others);
    const auto file = write("a.txt", "a\n");
    std::error_code ec;
    // ec holds only the last call's result, and the skip below fires when hard links cannot be
    // made here.
    for (int i = 0; i < c.others; ++i) fs::create_hard_link(file, root() / ("link" + std::to_string(i)), ec);
    if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
    EditSession s = open("a.txt");
    type(s, "1");
    ASSERT_EQ(save(s).status, Status::Saved) << failure_of(s);
    EXPECT_EQ(slurp(file), "1a\n");
    for (int i = 0; i < c.others; ++i) EXPECT_EQ(slurp(root() / ("link" + std::to_string(i))), "a\n");
    ASSERT_TRUE(s.message.has_value());
    EXPECT_EQ(s.message->kind, EditMessage::Kind::SavedWithWarning);
    EXPECT_EQ(s.message->text, "Saved a.txt, but not as asked: " + c.why + ".");
    // Links and file are removed so the next case starts with none.
    for (int i = 0; i < c.others; ++i) fs::remove(root() / ("link" + std::to_string(i)));
    fs::remove(file);
  }
}

// A file mounted onto another (a container's configuration file) may be
// written but never replaced: it is written in place, and said so.
TEST_F(SaveTest, AFileMountedOntoAnotherIsWrittenInPlace) {
  // The file is bind-mounted over by a file outside the workspace, which needs root; elsewhere the
  // test skips.
  const auto file = write("app.toml", "a = 1\n");
  const fs::path source = scratch_.path() / "mounted.toml";
  put(source, "a = 1\n");
  if (!run({"mount", "--bind", source.string(), file.string()})) GTEST_SKIP() << "no bind mounts here";
  struct Unmount {
    fs::path p;
    ~Unmount() { run({"umount", p.string()}); }
  } unmount{file};
  EditSession s = open("app.toml");
  type(s, "# mine\n");
  const SaveReport r = save(s);
  ASSERT_EQ(r.status, Status::Saved) << failure_of(s);
  EXPECT_TRUE(r.in_place);
  // Written in place, the new text lands in the mount's source: "# mine\n" typed at the start,
  // followed by the old line.
  EXPECT_EQ(slurp(source), "# mine\na = 1\n");
  ASSERT_TRUE(s.message.has_value());
  // The replace failure is reported with the busy error's text and the workspace folder.
  EXPECT_EQ(s.message->text, "Saved app.toml, written in place: the system would not let it be replaced in " +
                                 platform::path_to_utf8(root()) + " (" + busy_error().text + ").");
  EXPECT_TRUE(temporaries(root()).empty());
  // No temporary is left, the recovery copy made for the write in place is gone again, and nothing
  // remains unsaved.
  EXPECT_FALSE(fs::exists(disk::recovery_copy_path(*drafts, s.copy_key)));
  EXPECT_FALSE(holds_unsaved(s));
}

// A replacement refused for good (as another user's file in a sticky folder
// refuses it) writes the file in place once a recovery copy holds
// the text; where that fails too, the message says what did.
TEST_F(SaveTest, AFileThatCannotBeReplacedIsWrittenInPlaceOrTheCauseIsSaid) {
  // Every replace fails for good with a permission error, so each case reaches the write in place.
  // Cases vary whether drafts exists and how the write in place ends, then check the status,
  // message start, file, recovery copy and unsaved state.
  const platform::SysError not_permitted = platform::sys_error(std::make_error_code(std::errc::permission_denied));
  struct Case {
    const char* name;
    bool drafts;
    std::optional<platform::InPlaceFailure> in_place;  // none: the real write
    Status want;
    std::string message;  // after "a.txt" and the folder
    std::string on_disk;
    bool copy_left;
  };
  const std::string folder = platform::path_to_utf8(root());
  const std::vector<Case> cases = {
      {"written in place", true, std::nullopt, Status::Saved,
       "Saved a.txt, written in place: the system would not let it be replaced in " + folder + " (" +
           not_permitted.text + ").",
       "1a\n", false},
      {"write refused", true, platform::InPlaceFailure{io_error(), false}, Status::Failed,
       "Not saved: the system would not let a.txt be replaced in " + folder + " (" + not_permitted.text +
           "), and writing it in place failed too (" + io_error().text + "). Your text is still here.",
       "a\n", true},
      {"write failed partway", true, platform::InPlaceFailure{io_error(), true}, Status::Failed,
       "Not saved: writing a.txt in place failed partway (" + io_error().text +
           "), so it now holds only part of the new text. Your text is still here, and in the recovery copy ",
       "a\n", true},
      {"no recovery copy", false, std::nullopt, Status::Failed,
       "Not saved: the system would not let a.txt be replaced in " + folder + " (" + not_permitted.text +
           "), and nolva writes a file in place only once a copy of its text is kept, but there is nowhere in your "
           "profile to keep one: nothing absolute is set for " + std::string(platform::profile_dir_variables()) +
           ". Your text is still here.",
       "a\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = write("a.txt", "a\n");
    // drafts is the fixture member read by save, so the no-recovery-copy case gives the save
    // nowhere to keep a copy.
    drafts = c.drafts ? std::optional(scratch_.path() / "drafts") : std::nullopt;
    SaveOps ops = SaveOps::system();
    ops.pause = [](std::chrono::milliseconds) {};
    ops.replace = [&](disk::TempFileGuard&, const fs::path&) {
      return disk::FileReplaceOutcome{disk::FileReplaceOutcome::Failed{not_permitted}};
    };
    int writes = 0;
    // With no in_place failure given, the real write in place runs; otherwise every call is
    // counted and fails as given.
    if (c.in_place)
      ops.write_in_place = [&](const fs::path&, std::string_view) -> InPlaceResult {
        ++writes;
        return std::unexpected(*c.in_place);
      };
    EditSession s = open("a.txt");
    type(s, "1");
    const SaveReport r = save(s, ops);
    EXPECT_EQ(r.status, c.want);
    const std::string said = s.message ? s.message->text : "(none)";
    // Only the start is compared, since the partway message ends with the recovery copy's path.
    EXPECT_EQ(said.substr(0, c.message.size()), c.message);
    EXPECT_EQ(slurp(file), c.on_disk);
    EXPECT_TRUE(temporaries(root()).empty());
    // c.drafts is tested first so the empty drafts of the last case is never dereferenced; a copy
    // must remain exactly when the save failed after keeping one.
    EXPECT_EQ(c.drafts && fs::exists(disk::recovery_copy_path(*drafts, s.copy_key)), c.copy_left);
    if (c.copy_left) {
      auto copy = disk::read_recovery_copy(*drafts, s.copy_key);
      ASSERT_TRUE(std::holds_alternative<disk::RecoveryCopy>(copy.result));
      // The copy left behind holds the full buffer text "1a\n", not the part that reached the
      // file.
      EXPECT_EQ(std::get<disk::RecoveryCopy>(copy.result).text, "1a\n");
    }
    if (!c.drafts) {
      // Without a place for a copy, the save never tries writing in place.
      EXPECT_EQ(writes, 0);
    }
    // Unsaved text remains exactly when the save did not end as Saved.
    EXPECT_EQ(holds_unsaved(s), c.want != Status::Saved);
    // drafts is removed so each case starts without earlier copies.
    fs::remove_all(scratch_.path() / "drafts");
  }
}

// A user who may write a file but not its folder: the file is written in
// place, and a new file there is refused naming the folder and the cause.
TEST_F(SaveTest, AFolderTheUserMayNotWriteIsNamedAndItsWritableFilesAreWrittenInPlace) {
  // A forked child acting as nobody, which needs root, saves an existing writable file and two new
  // files in a folder nobody may not create in, and writes its messages to a shared file for this
  // process to check.
  NOLVA_SKIP_ON_WINDOWS("another user by setuid");
  const auto nobody = platform::account_of("nobody");
  if (!nobody) GTEST_SKIP() << "no nobody account here";
  const auto file = write("locked/a.txt", "a\n");
  // The file is writable by anyone while the folder, the workspace and the scratch folder are
  // 0755, so nobody can reach and write the file but create nothing beside it.
  fs::permissions(file, fs::perms(0666));
  fs::permissions(root() / "locked", fs::perms(0755));
  fs::permissions(scratch_.path(), fs::perms(0755));
  fs::permissions(root(), fs::perms(0755));
  // The drafts folder is made and handed to nobody, so the child can keep the recovery copy a
  // write in place needs first.
  ASSERT_TRUE(platform::create_private_dirs(*drafts).has_value());
  const fs::path said = scratch_.path() / "said";
  put(said, "");
  // The child cannot report through the test framework, so it writes its three messages to this
  // world-writable file.
  fs::permissions(said, fs::perms(0666));
  if (!platform::set_file_owner(*drafts, *nobody)) GTEST_SKIP() << "only root can act as another user";
  auto child = platform::run_in_forked_child([&] {
    // Exit code 2 marks that the switch to nobody failed.
    if (!platform::act_as(*nobody)) std::_Exit(2);
    EditSession s = open("locked/a.txt");
    type(s, "1");
    const SaveReport existing = save(s);
    EditSession n = open_new("locked/new.txt");
    type(n, "n");
    const SaveReport fresh = save(n);
    // sub does not exist either, and the refusal still names locked, the folder where sub would
    // have to be created.
    EditSession d = open_new("locked/sub/new.txt");
    type(d, "d");
    const SaveReport deeper = save(d);
    std::ofstream(said, std::ios::binary) << (s.message ? s.message->text : "(none)") << "\n"
                                          << failure_of(n) << "\n"
                                          << failure_of(d) << "\n";
    const bool refused = fresh.status == Status::Failed && deeper.status == Status::Failed;
    // Exit code 0 only when the existing file was written in place and both new files were
    // refused.
    std::_Exit(existing.status == Status::Saved && existing.in_place && refused ? 0 : 3);
  });
  ASSERT_TRUE(child.has_value()) << child.error();
  const std::string folder = platform::path_to_utf8(root() / "locked");
  const std::string denied = platform::sys_error(EACCES).text;
  EXPECT_EQ(slurp(said), "Saved locked/a.txt, written in place: nolva may not create files in " + folder + " (" +
                             denied + ").\nNot saved: nolva may not create files in " + folder +
                             ", where locked/new.txt would go (" + denied + "). Your text is still here.\n" +
                             "Not saved: nolva may not create files in " + folder +
                             ", where locked/sub/new.txt would go (" + denied + "). Your text is still here.\n");
  EXPECT_EQ(child->code, 0u) << "2: not run as nobody, 3: not saved in place or the new file not refused";
  // The parent sees the in-place write and no new file in locked.
  EXPECT_EQ(slurp(file), "1a\n");
  EXPECT_FALSE(fs::exists(root() / "locked/new.txt"));
}

// The save's temporary is written; then the disk stalls at its flush, past
// the end's deadline, and an end is asked meanwhile.
class StallAtFlush final : public platform::FileCallObserver {
 public:
  // Registers itself as the file call observer and never clears it; it is made only inside a
  // forked child that dies by the signal.
  explicit StallAtFlush(fs::path folder) : folder_(std::move(folder)) { platform::set_file_call_observer(this); }
  void made(platform::FileCall call, const fs::path& p, std::size_t) override {
    // Only flushes of files directly in the folder stall: the temporary's, after its text was
    // written.
    if (call != platform::FileCall::Flush || p.parent_path() != folder_) return;
    // The end signal is sent during the flush and the flush then sleeps 30 s, so the end must
    // finish the process while the save is stuck.
    platform::signal_self(SIGTERM);
    std::this_thread::sleep_for(std::chrono::seconds(30));
  }

 private:
  fs::path folder_;
};

// Names are sorted so whole-folder comparisons do not depend on listing order.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A save cut short leaves nothing in the workspace: its text was put in the
// recovery copy before the temporary was written, and the end removes the
// temporary.
TEST_F(SaveTest, ASaveCutShortByAnEndLeavesNoTemporaryAndItsTextInTheRecoveryCopy) {
  // The child installs the end handlers with a 200 ms deadline, then saves while StallAtFlush
  // blocks the temporary's flush; reaching exit code 3 would mean the save returned, which must
  // not happen.
  if (platform::host_is_windows()) GTEST_SKIP() << "no end signals or fork on this system";
  const auto file = write("a.txt", "old\r\n");
  EditSession s = open("a.txt");
  type(s, "new ");
  auto child = platform::run_in_forked_child([&] {
    platform::install_fatal_handlers(std::chrono::milliseconds(200));
    StallAtFlush stall(root());
    (void)save(s);
    std::_Exit(3);
  });
  ASSERT_TRUE(child.has_value()) << child.error();
  // The child died by SIGTERM, so the stalled save never finished.
  EXPECT_EQ(child->signal, "SIGTERM");
  EXPECT_EQ(slurp(file), "old\r\n");
  // Only a.txt remains in the workspace, so the temporary was removed when the process ended.
  EXPECT_EQ(names_in(root()), std::vector<std::string>{"a.txt"});
  const auto read = disk::read_recovery_copy(*drafts, s.copy_key);
  const auto* copy = std::get_if<disk::RecoveryCopy>(&read.result);
  ASSERT_NE(copy, nullptr);
  // The copy holds the buffer with a \n line end while its base is the CRLF bytes first read, so a
  // restore can tell which version the text was made from.
  EXPECT_EQ(copy->text, "new old\n");
  EXPECT_EQ(copy->base, disk::base_identity_of("old\r\n"));
}

// A file that may only be written in place is written once its text is in
// drafts: under the window's own name where the recovery copy's name is
// another's or the drafts folder lies in the workspace, and that copy goes
// with the save.
TEST_F(SaveTest, AWriteInPlaceKeepsItsTextUnderTheWindowsOwnNameWhereTheCopyCannotBeKept) {
  // Every replace fails for good, so each case must write in place, and before that keep the text
  // somewhere in drafts.
  const platform::SysError not_permitted = platform::sys_error(std::make_error_code(std::errc::permission_denied));
  // A spawned cat (cmd on Windows) with a piped stdin gives a live process whose id and start time
  // name another window as the writer of a copy.
  auto other = platform::spawn_process(
      platform::ProcessSpec{platform::host_is_windows() ? "cmd" : "cat", {}, {}, {}, platform::StdinMode::Pipe});
  ASSERT_TRUE(other.has_value()) << other.error().describe();
  const disk::CopyWriter other_window{other->id(), platform::process_start_time(other->id())};
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> turn;
  };
  const std::vector<Case> cases = {
      {"another window's copy",
       [&](const fs::path& file) {
         // write_recovery_copy yields nullopt on success; the copy at this file's path now belongs
         // to the other window.
         ASSERT_EQ(disk::write_recovery_copy(*drafts, root(), file, "theirs\n", std::nullopt, clock, other_window),
                   std::nullopt);
       }},
      {"an unreadable copy",
       [&](const fs::path& file) {
         fs::create_directories(*drafts);
         // A file at the copy's path that does not parse as a copy.
         put(disk::recovery_copy_path(*drafts, file), "not a copy");
       }},
      {"drafts in the workspace", [&](const fs::path&) { drafts = root() / "home/.config/nolva/drafts"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drafts = scratch_.path() / "drafts";
    fs::remove_all(*drafts);
    const auto file = write("a.txt", "a\n");
    c.turn(file);
    // What drafts held before the save; afterwards it must hold the same names, so the save's own
    // copy went with it and any other file stayed.
    const std::vector<std::string> before = fs::exists(*drafts) ? names_in(*drafts) : std::vector<std::string>{};
    EditSession s = open("a.txt");
    type(s, "1");
    SaveOps ops = SaveOps::system();
    ops.pause = [](std::chrono::milliseconds) {};
    ops.replace = [&](disk::TempFileGuard&, const fs::path&) {
      return disk::FileReplaceOutcome{disk::FileReplaceOutcome::Failed{not_permitted}};
    };
    bool kept_first = false;
    // Before writing, this checks whether any file in drafts already parses as a copy holding
    // "1a\n", then does the real write in place.
    ops.write_in_place = [&](const fs::path& target, std::string_view bytes) {
      for (const auto& e : fs::directory_iterator(*drafts)) {
        const auto copy = disk::parse_recovery_copy(slurp(e.path()));
        kept_first = kept_first || (copy && copy->text == "1a\n");
      }
      return platform::write_in_place(target, bytes);
    };
    const SaveReport r = save(s, ops);
    ASSERT_EQ(r.status, Status::Saved) << failure_of(s);
    EXPECT_TRUE(r.in_place);
    EXPECT_TRUE(kept_first);
    EXPECT_EQ(slurp(file), "1a\n");
    EXPECT_EQ(names_in(*drafts), before);
    EXPECT_TRUE(temporaries(root()).empty());
    // Removes the drafts folder made inside the workspace by the third case.
    fs::remove_all(root() / "home");
  }
}

// A folder that keeps every name made in it (append-only) would keep every
// temporary too: its files are written in place from the first save, and a
// new file there is refused, so nothing piles up.
TEST_F(SaveTest, AFolderThatKeepsEveryNameIsWrittenInPlaceAndGetsNoTemporaries) {
  // chattr +a makes the folder keep every name made in it; where that cannot be set the test
  // skips, and Unlock clears it on every way out.
  const auto file = write("log/a.txt", "a\n");
  const fs::path folder = root() / "log";
  if (!run({"chattr", "+a", folder.string()})) GTEST_SKIP() << "no append-only folders here";
  struct Unlock {
    fs::path p;
    ~Unlock() { run({"chattr", "-a", p.string()}); }
  } unlock{folder};
  EditSession s = open("log/a.txt");
  // Three saves all write in place with the same warning and leave no temporary, so the file ends
  // as three x typed before "a\n".
  for (int i = 0; i < 3; ++i) {
    type(s, "x");
    const SaveReport r = save(s);
    ASSERT_EQ(r.status, Status::Saved) << failure_of(s);
    EXPECT_TRUE(r.in_place);
    EXPECT_EQ(r.warning, "Saved log/a.txt, written in place: " + platform::path_to_utf8(folder) +
                             " lets no file in it be renamed or removed.");
  }
  EXPECT_EQ(slurp(file), "xxxa\n");
  EditSession n = open_new("log/new.txt");
  type(n, "n");
  // A new file there is refused, since putting it in place would need a name the folder could
  // never lose.
  EXPECT_EQ(save(n).status, Status::Failed);
  EXPECT_EQ(failure_of(n), "Not saved: " + platform::path_to_utf8(folder) +
                               " lets no file in it be renamed or removed, so nolva cannot put log/new.txt there "
                               "without leaving a temporary behind. Your text is still here.");
  // Only a.txt is in the folder: no save left a temporary or a new file.
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"a.txt"});
}

// Where a temporary turns out not to be removable once made, it is emptied
// of the text, the save says so, and no later save of the file makes another.
TEST_F(SaveTest, ATemporaryThatCannotBeRemovedIsEmptiedToldAndNotMadeAgain) {
  // The first replace makes the folder append-only before failing with EPERM; the save falls back
  // to writing in place and then cannot remove its temporary. Unlock clears the flag only if it
  // was set.
  const auto file = write("log/a.txt", "a\n");
  const fs::path folder = root() / "log";
  bool locked = false;
  struct Unlock {
    fs::path p;
    bool& locked;
    ~Unlock() {
      if (locked) run({"chattr", "-a", p.string()});
    }
  } unlock{folder, locked};
  const platform::SysError not_permitted = platform::sys_error(EPERM);
  SaveOps ops = SaveOps::system();
  ops.pause = [](std::chrono::milliseconds) {};
  ops.replace = [&](disk::TempFileGuard&, const fs::path&) {
    if (!locked) locked = run({"chattr", "+a", folder.string()});
    return disk::FileReplaceOutcome{disk::FileReplaceOutcome::Failed{not_permitted}};
  };
  EditSession s = open("log/a.txt");
  type(s, "1");
  const SaveReport r = save(s, ops);
  // If the flag could not be set the staged case did not happen and the test skips.
  if (!locked) GTEST_SKIP() << "no append-only folders here";
  ASSERT_EQ(r.status, Status::Saved) << failure_of(s);
  const auto left = temporaries(folder);
  ASSERT_EQ(left.size(), 1u);
  // The temporary left behind has been emptied, so the typed text is not kept in it.
  EXPECT_EQ(slurp(left[0]), "");
  EXPECT_EQ(r.warning, "Saved log/a.txt, written in place: the system would not let it be replaced in " +
                           platform::path_to_utf8(folder) + " (" + not_permitted.text + "); its temporary " +
                           platform::path_to_utf8(left[0]) + " could not be removed (" + not_permitted.text +
                           ") and is left there empty.");
  // Even once the folder lets names go again, this file's saves make none.
  run({"chattr", "-a", folder.string()});
  // The flag was cleared by hand above, so locked is reset to stop Unlock clearing it a second
  // time.
  locked = false;
  type(s, "2");
  ASSERT_EQ(save(s).status, Status::Saved) << failure_of(s);
  EXPECT_EQ(slurp(file), "12a\n");
  // The second save uses the real file calls, writes "12a\n" and still makes no new temporary; the
  // folder holds just the one from before.
  EXPECT_EQ(temporaries(folder), left);
}

// A write in place cut short (a full disk) leaves part of the new text in
// the file: that is nolva's own change, which the next save writes over.
TEST_F(SaveTest, AWriteInPlaceCutShortIsNotTakenForAChangeOnDisk) {
  // Every replace fails for good, and the write in place writes only the first three bytes of the
  // new text and reports a full disk with the file partly written.
  const auto file = write("a.txt", "a\n");
  const platform::SysError not_permitted = platform::sys_error(std::make_error_code(std::errc::permission_denied));
  const platform::SysError full = platform::sys_error(std::make_error_code(std::errc::no_space_on_device));
  SaveOps ops = SaveOps::system();
  ops.pause = [](std::chrono::milliseconds) {};
  ops.replace = [&](disk::TempFileGuard&, const fs::path&) {
    return disk::FileReplaceOutcome{disk::FileReplaceOutcome::Failed{not_permitted}};
  };
  ops.write_in_place = [&](const fs::path& target,
                           std::string_view bytes) -> InPlaceResult {
    // Worked: the new bytes are "new a\n", so substr(0, 3) puts "new" in the file.
    put(target, std::string(bytes.substr(0, 3)));
    return std::unexpected(platform::InPlaceFailure{full, true});
  };
  EditSession s = open("a.txt");
  type(s, "new ");
  EXPECT_EQ(save(s, ops).status, Status::Failed);
  EXPECT_EQ(failure_of(s).rfind("Not saved: writing a.txt in place failed partway (" + full.text +
                                    "), so it now holds only part of the new text. Your text is still here, and in "
                                    "the recovery copy ",
                                0),
            0u)
      << failure_of(s);
  // The file now holds only that part.
  EXPECT_EQ(slurp(file), "new");
  // The real write in place is put back; the next save must not count the partial text as someone
  // else's change on disk and must write over it.
  ops.write_in_place = [](const fs::path& target, std::string_view bytes) {
    return platform::write_in_place(target, bytes);
  };
  ASSERT_EQ(save(s, ops).status, Status::Saved) << failure_of(s);
  // The whole buffer is in the file.
  EXPECT_EQ(slurp(file), "new a\n");
}

// What the system takes from a file as it is written in place is said.
TEST_F(SaveTest, AWriteInPlaceSaysWhatTheSystemTookFromTheFile) {
  const auto file = write("a.txt", "a\n");
  const platform::SysError not_permitted = platform::sys_error(std::make_error_code(std::errc::permission_denied));
  struct Case {
    platform::InPlaceWrite took;
    std::string said;  // after the cause
  } cases[] = {
      {{04000, false}, "; the system took its set-user-id bit from it as it was written."},
      {{06000, true},
       "; the system took its set-user-id and set-group-id bits and its capabilities (security.capability) from it "
       "as it was written."},
      {{0, false}, "."},
  };
  for (const auto& c : cases) {
    SaveOps ops = SaveOps::system();
    ops.pause = [](std::chrono::milliseconds) {};
    ops.replace = [&](disk::TempFileGuard&, const fs::path&) {
      return disk::FileReplaceOutcome{disk::FileReplaceOutcome::Failed{not_permitted}};
    };
    ops.write_in_place = [&](const fs::path& target,
                             std::string_view bytes) -> InPlaceResult {
      put(target, std::string(bytes));
      // The reported bits and flag are returned as the write's success value.
      return c.took;
    };
    EditSession s = open("a.txt");
    type(s, "1");
    const SaveReport r = save(s, ops);
    ASSERT_EQ(r.status, Status::Saved) << failure_of(s);
    EXPECT_EQ(r.warning, "Saved a.txt, written in place: the system would not let it be replaced in " +
                             platform::path_to_utf8(root()) + " (" + not_permitted.text + ")" + c.said);
    // The file is put back to "a\n" so the next case saves "1a\n" again from a fresh session.
    put(file, "a\n");
  }
}

}  // namespace
}  // namespace nolva::panes::viewer
