#include "panes/viewer/edit/save.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "disk/recovery.hpp"
#include "panes/viewer/edit/disk_change.hpp"
#include "platform/host.hpp"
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
using Kind = SaveError::Kind;
namespace fs = std::filesystem;

// A failure of the device, which a save does not retry, and a file held by
// another program, which it does: each in the system's own numbering.
platform::SysError io_error() { return platform::sys_error(std::make_error_code(std::errc::io_error)); }
platform::SysError busy_error() { return platform::sys_error(std::make_error_code(std::errc::device_or_resource_busy)); }

TEST(SaveErrorText, EverySentenceNamesTheFileAndBeginsNotSaved) {
  const platform::SysError busy{platform::ErrorClass::SharingViolation, 16, "Device or resource busy (os error 16)"};
  struct Case {
    SaveError error;
    std::string want;
  } cases[] = {
      {{Kind::ChangedOnDisk},
       "Not saved: a.md has changed on disk since it was read, and saving now would write over that change."},
      {{Kind::ReadOnly}, "Not saved: a.md is read-only, and nolva will not replace a file it could not write in place."},
      {{Kind::PermissionDenied, busy},
       "Not saved: you do not have permission to change a.md (Device or resource busy (os error 16)). Your text is "
       "still here."},
      {{Kind::OutsideWorkspace}, "Not saved: a.md resolves to somewhere outside this workspace."},
      {{Kind::NotRegularFile}, "Not saved: a.md is not a regular file."},
      {{Kind::DanglingLink}, "Not saved: a.md is a link to a file that does not exist."},
      {{Kind::NoDirectory}, "Not saved: the directory a.md would go in does not exist."},
      {{Kind::HeldOpen, busy},
       "Not saved: another program is holding a.md open (Device or resource busy (os error 16)). Your text is still "
       "here; try again in a moment."},
      {{Kind::Other, busy}, "Not saved: a.md: Device or resource busy (os error 16). Your text is still here."},
      {{Kind::MovedAside, busy, "/w/.a.md.1.nolva-save~"},
       "Not saved: Windows moved a.md aside and would not put the new text in its place (Device or resource busy (os "
       "error 16)). The new text is in /w/.a.md.1.nolva-save~."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.describe("a.md"), c.want);
}

class SaveTest : public EditFixture {
 protected:
  SaveReport save(EditSession& s, const SaveOps& ops = SaveOps::system()) {
    return save_session(s, root(), drafts, ops);
  }
  // What a draw of the notices does when they fit.
  void show_notices(EditSession& s) {
    tui::Buffer buf(tui::Rect{0, 0, 200, 40});
    (void)draw_edit_notices(&s, std::nullopt, std::nullopt, root(), false, buf, tui::Rect{0, 0, 200, 40});
  }
  static std::vector<fs::path> temporaries(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().ends_with(".nolva-save~")) out.push_back(e.path());
    return out;
  }
  std::string failure_of(const EditSession& s) {
    return s.message && s.message->kind == EditMessage::Kind::SaveFailed ? s.message->text : std::string("(none)");
  }
};

TEST_F(SaveTest, NothingUnsavedWritesNothingButStartsANewUndoStep) {
  const auto file = write("a.txt", "ab\n");
  EditSession s = open("a.txt");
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
  EXPECT_EQ(s.read_bytes, want);
  EXPECT_EQ(s.base, disk::base_identity_of(want));
  ASSERT_TRUE(r.last_save.has_value());
  EXPECT_EQ(r.last_save->bytes, want);
  EXPECT_EQ(r.last_save->disk_path, file);
  EXPECT_FALSE(r.created);
  EXPECT_TRUE(temporaries(root()).empty());
}

TEST_F(SaveTest, AChangeOnDiskIsRefusedOnceAndOnlyTheSeenVersionIsWrittenOver) {
  const auto file = write("a.txt", "v1\n");
  EditSession s = open("a.txt");
  type(s, "mine ");
  put(file, "v2\n");
  ASSERT_TRUE(reconcile_with_disk(s, root()));
  EXPECT_EQ(s.disk_change->warning, ChangeWarning::SinceOpened);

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
  EXPECT_EQ(save(s).status, Status::Refused);
  EXPECT_EQ(slurp(file), "v3\n");
  EXPECT_EQ(s.disk_change->seen.bytes, "v3\n");
  EXPECT_FALSE(s.disk_change->armed);

  show_notices(s);
  ASSERT_EQ(save(s).status, Status::Saved) << failure_of(s);
  EXPECT_EQ(slurp(file), "mine v1\n");
  EXPECT_EQ(s.disk_change, std::nullopt);
}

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
  EXPECT_EQ(slurp(file), "xv1\n");

  type(s, "y");
  fs::remove_all(root() / "docs");
  ASSERT_TRUE(reconcile_with_disk(s, root()));
  EXPECT_EQ(save(s).status, Status::Refused);
  show_notices(s);
  EXPECT_EQ(save(s).status, Status::Failed);
  EXPECT_EQ(failure_of(s),
            "Not saved: the directory " + scratch::shown_name("docs/a.txt") + " would go in does not exist.");
  EXPECT_FALSE(fs::exists(root() / "docs"));
  EXPECT_TRUE(holds_unsaved(s));
}

TEST_F(SaveTest, ANewFileMakesItsFoldersAndAFailedSaveTakesThemBack) {
  EditSession s = open_new("deep/er/new.txt");
  type(s, "hello");
  SaveOps failing = SaveOps::system();
  failing.move = [](const fs::path&, const fs::path&) -> std::expected<void, platform::SysError> {
    return std::unexpected(io_error());
  };
  EXPECT_EQ(save(s, failing).status, Status::Failed);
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

TEST_F(SaveTest, TargetsThatAreRefused) {
  const fs::path outside = scratch_.path() / "outside.txt";
  put(outside, "theirs\n");
  write("plain.txt", "p\n");
  struct Case {
    std::string name;
    std::function<void()> turn;  // what happens to plain.txt after it was opened
    std::string want;
  };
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
    fs::remove_all(root() / "plain.txt");
    write("plain.txt", "p\n");
    EditSession s = open("plain.txt");
    type(s, "typed ");
    c.turn();
    // Armed over the version now there, so the target checks decide.
    s.disk_change = DiskChange{disk::read_disk_bytes(root() / "plain.txt"), true, ChangeWarning::ReadBySave};
    if (s.disk_change->seen.state == disk::DiskBytes::State::Unknown)
      s.disk_change->seen = {disk::DiskBytes::State::Present, "p\n"};
    EXPECT_EQ(save(s).status, Status::Failed);
    EXPECT_EQ(failure_of(s), c.want);
    EXPECT_EQ(s.editor.buffer.text(), "typed p\n");
    EXPECT_TRUE(holds_unsaved(s));
  }
  EXPECT_EQ(slurp(outside), "theirs\n");
  EXPECT_TRUE(temporaries(root()).empty());
}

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
  EditSession s = open_new("missing/../../escape.txt");
  type(s, "x");
  EXPECT_EQ(save(s).status, Status::Failed);
  EXPECT_NE(failure_of(s).find("outside this workspace"), std::string::npos) << failure_of(s);
  EXPECT_FALSE(fs::exists(root() / "missing"));
  EXPECT_FALSE(fs::exists(scratch_.path() / "escape.txt"));
}

TEST_F(SaveTest, AHeldFileIsRetriedBrieflyThenReportedHeldOpen) {
  const auto file = write("a.txt", "a\n");
  std::vector<std::chrono::milliseconds> waits;
  int busy_left = 2;
  SaveOps ops = SaveOps::system();
  ops.pause = [&](std::chrono::milliseconds w) { waits.push_back(w); };
  ops.replace = [&](const fs::path& temp, const fs::path& target) {
    if (busy_left-- > 0) return disk::FileReplaceOutcome{disk::FileReplaceOutcome::Failed{busy_error()}};
    return disk::replace_file(temp, target);
  };
  EditSession s = open("a.txt");
  type(s, "1");
  ASSERT_EQ(save(s, ops).status, Status::Saved) << failure_of(s);
  EXPECT_EQ(slurp(file), "1a\n");
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(15), std::chrono::milliseconds(30)}));

  waits.clear();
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

TEST_F(SaveTest, AnErrorThatIsNotHeldIsNotRetried) {
  write("a.txt", "a\n");
  int calls = 0;
  SaveOps ops = SaveOps::system();
  ops.pause = [](std::chrono::milliseconds) {};
  ops.replace = [&](const fs::path&, const fs::path&) {
    ++calls;
    return disk::FileReplaceOutcome{disk::FileReplaceOutcome::Failed{io_error()}};
  };
  EditSession s = open("a.txt");
  type(s, "1");
  EXPECT_EQ(save(s, ops).status, Status::Failed);
  EXPECT_EQ(calls, 1);
}

TEST_F(SaveTest, AFileTheSystemWillNotLetAnyoneWriteIsReadOnly) {
  const auto file = write("locked.txt", "l\n");
  if (!run({"chattr", "+i", file.string()})) GTEST_SKIP() << "no immutable files here";
  struct Unlock {
    fs::path p;
    ~Unlock() { run({"chattr", "-i", p.string()}); }
  } unlock{file};
  EditSession s = open("locked.txt");
  type(s, "x");
  EXPECT_EQ(save(s).status, Status::Failed);
  EXPECT_EQ(failure_of(s),
            "Not saved: locked.txt is read-only, and nolva will not replace a file it could not write in place.");
  EXPECT_EQ(slurp(file), "l\n");
  EXPECT_TRUE(holds_unsaved(s));
}

TEST_F(SaveTest, PermissionRefusedAtTheLastMomentIsToldAsPermission) {
  const auto file = write("a.txt", "a\n");
  SaveOps ops = SaveOps::system();
  ops.pause = [](std::chrono::milliseconds) {};
  bool locked = false;
  ops.replace = [&](const fs::path&, const fs::path&) {
    if (!locked) locked = run({"chattr", "+i", file.string()});
    return disk::FileReplaceOutcome{disk::FileReplaceOutcome::Failed{platform::sys_error(EACCES)}};
  };
  EditSession s = open("a.txt");
  type(s, "x");
  const auto status = save(s, ops).status;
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
  ops.replace = [&](const fs::path&, const fs::path& target) {
    fs::remove(target);  // moved aside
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
  ops.replace = [&](const fs::path&, const fs::path&) {
    return disk::FileReplaceOutcome{disk::FileReplaceOutcome::NotMoved{false, swap_failed}};
  };
  type(s, "2");
  EXPECT_EQ(save(s, ops).status, Status::Failed);
  const auto kept = temporaries(root());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(slurp(kept[0]), "12a\n");
  EXPECT_EQ(failure_of(s).rfind("Not saved: Windows moved a.txt aside and would not put the new text in its place "
                                "(The swap failed (os error 1176); then ",
                                0),
            0u)
      << failure_of(s);
  EXPECT_NE(failure_of(s).find("The new text is in " + kept[0].string() + "."), std::string::npos);
  EXPECT_EQ(slurp(file), "1a\n");
}

// Extended attributes go with the new contents; one that cannot be carried
// is told, and the text is saved all the same.
TEST_F(SaveTest, ExtendedAttributesAreKeptOrTheSaveSaysTheyWereNot) {
  const auto file = write("a.txt", "a\n");
  if (auto set = platform::set_extended_attribute(file, "user.origin", "here"); !set)
    GTEST_SKIP() << "the scratch folder's file system takes no user attributes: " << set.error().text;
  EditSession s = open("a.txt");
  type(s, "1");
  ASSERT_EQ(save(s).status, Status::Saved);
  EXPECT_FALSE(s.message.has_value()) << s.message->text;
  EXPECT_EQ(platform::extended_attributes(file),
            (std::vector<platform::ExtendedAttribute>{{"user.origin", "here"}}));

  scratch::FileCallRecorder refusing(root());
  refusing.refuse_attribute("user.origin");
  type(s, "2");
  ASSERT_EQ(save(s).status, Status::Saved);
  EXPECT_EQ(slurp(file), "12a\n");
  EXPECT_TRUE(temporaries(root()).empty());
  ASSERT_TRUE(s.message.has_value());
  EXPECT_EQ(s.message->kind, EditMessage::Kind::SavedWithWarning);
  EXPECT_EQ(s.message->text, "Saved a.txt, but not as asked: its extended attributes could not be carried over (" +
                                 platform::sys_error(EOPNOTSUPP).text +
                                 "), so it is a new file without the old one's permissions or attributes.");
}

// The permissions the temporary has at each call made on it under a folder.
class TempPermissions final : public platform::FileCallObserver {
 public:
  explicit TempPermissions(fs::path folder) : folder_(std::move(folder)) { platform::set_file_call_observer(this); }
  ~TempPermissions() { platform::set_file_call_observer(nullptr); }
  void made(platform::FileCall call, const fs::path& p, std::size_t) override {
    if (call == platform::FileCall::Rename || call == platform::FileCall::FlushFolder || p.parent_path() != folder_)
      return;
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
      for (const auto seen : watch.seen) EXPECT_EQ(seen & ~mode, fs::perms::none) << unsigned(seen);
    }
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, mode);
    fs::remove(file);
  }
  const fs::path plain = write("plain.txt", "");
  EditSession s = open_new("new.txt");
  type(s, "1");
  ASSERT_EQ(save(s).status, Status::Saved) << failure_of(s);
  EXPECT_EQ(fs::status(root() / "new.txt").permissions(), fs::status(plain).permissions());
}

// A save by root keeps the owner of another user's file; where the owner
// cannot be kept, the save says the file is now a new one.
TEST_F(SaveTest, TheOwnerIsKeptOrTheSaveSaysItWasNot) {
  const auto daemon = platform::account_of("daemon");
  const auto file = write("a.txt", "a\n");
  if (!daemon || !platform::set_file_owner(file, *daemon))
    GTEST_SKIP() << "only root can give a file to the daemon account";
  EditSession s = open("a.txt");
  type(s, "1");
  ASSERT_EQ(save(s).status, Status::Saved) << failure_of(s);
  EXPECT_FALSE(s.message.has_value()) << s.message->text;
  EXPECT_EQ(platform::file_owner(file), *daemon);

  scratch::FileCallRecorder refusing(root());
  refusing.refuse_owner();
  type(s, "2");
  ASSERT_EQ(save(s).status, Status::Saved);
  EXPECT_EQ(slurp(file), "12a\n");
  EXPECT_NE(platform::file_owner(file), *daemon);
  ASSERT_TRUE(s.message.has_value());
  EXPECT_EQ(s.message->kind, EditMessage::Kind::SavedWithWarning);
  EXPECT_EQ(s.message->text, "Saved a.txt, but not as asked: its owner and group could not be kept (" +
                                 platform::sys_error(EPERM).text +
                                 "), so it is a new file without the old one's permissions or attributes.");
}

TEST_F(SaveTest, SavingRemovesTheRecoveryCopy) {
  const auto file = write("a.txt", "a\n");
  EditSession s = open("a.txt");
  type(s, "x");
  s.unsaved_since = clock.now();
  ASSERT_FALSE(keep_recovery_copy(s, drafts, root(), clock));
  ASSERT_TRUE(fs::exists(disk::recovery_copy_path(*drafts, s.copy_key)));
  s.unsaved_since = clock.now();
  ASSERT_EQ(save(s).status, Status::Saved);
  EXPECT_FALSE(s.has_recovery_copy);
  EXPECT_EQ(s.unsaved_since, std::nullopt);
  EXPECT_FALSE(fs::exists(disk::recovery_copy_path(*drafts, s.copy_key)));
}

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
  EXPECT_NE(failure_of(s).find("(os error 28). Your text is still here."), std::string::npos) << failure_of(s);
  EXPECT_EQ(slurp(small / "notes.md"), "old\n");
  EXPECT_TRUE(temporaries(small).empty());
  EXPECT_TRUE(holds_unsaved(s));
}

}  // namespace
}  // namespace nolva::panes::viewer
