#include "panes/viewer/edit/keep.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "disk/recovery.hpp"
#include "../../../file_calls.hpp"
#include "edit_fixture.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"

namespace nolva::panes::viewer {
namespace {

using testing::EditFixture;
using editor::EditorKeyOutcome;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class KeepTest : public EditFixture {
 protected:
  // One key of the edit view, then one turn of the tick.
  void key_then_tick(EditSession& s, std::string_view text) {
    type(s, text);
    note_edit_outcome(s, EditorKeyOutcome::Edited, drafts, clock.now());
    tick(s);
  }
  bool tick(EditSession& s) {
    if (!recovery_copy_due(s, clock.now())) return false;
    ++writes;
    return keep_recovery_copy(s, drafts, root(), clock);
  }
  fs::path copy(const EditSession& s) { return disk::recovery_copy_path(*drafts, s.copy_key); }
  int writes = 0;
};

TEST_F(KeepTest, TypingWritesOneCopyTwoSecondsAfterTheLastKey) {
  write("a.txt", "a\n");
  EditSession s = open("a.txt");
  for (int i = 0; i < 50; ++i) {
    key_then_tick(s, "x");
    clock.advance(200ms);
  }
  EXPECT_EQ(writes, 0);
  EXPECT_FALSE(fs::exists(copy(s)));
  clock.advance(1800ms);
  tick(s);
  EXPECT_EQ(writes, 1);
  EXPECT_TRUE(s.has_recovery_copy);
  auto read = disk::read_recovery_copy(*drafts, s.copy_key);
  ASSERT_TRUE(std::holds_alternative<disk::RecoveryCopy>(read.result));
  EXPECT_EQ(std::get<disk::RecoveryCopy>(read.result).text, std::string(50, 'x') + "a\n");
  EXPECT_EQ(std::get<disk::RecoveryCopy>(read.result).base, disk::base_identity_of("a\n"));
  EXPECT_EQ(quit_warning(s, drafts, root()), "unsaved a.txt kept as a recovery copy");
}

// A key every half second never pauses for two: the text is kept once ten
// seconds of it are in no copy, and every ten seconds while it goes on, so a
// crash loses at most the last ten.
TEST_F(KeepTest, SteadyTypingIsKeptEveryTenSeconds) {
  write("a.txt", "a\n");
  EditSession s = open("a.txt");
  std::vector<int> written_at;  // the keys, counted from 0, each followed by a write
  for (int i = 0; i < 50; ++i) {
    const int before = writes;
    key_then_tick(s, "x");
    if (writes != before) written_at.push_back(i);
    clock.advance(500ms);
  }
  EXPECT_EQ(written_at, (std::vector<int>{20, 41}));
  auto read = disk::read_recovery_copy(*drafts, s.copy_key);
  ASSERT_TRUE(std::holds_alternative<disk::RecoveryCopy>(read.result));
  EXPECT_EQ(std::get<disk::RecoveryCopy>(read.result).text, std::string(42, 'x') + "a\n");
  // The pause after the last key still writes the rest.
  clock.advance(1500ms);
  tick(s);
  read = disk::read_recovery_copy(*drafts, s.copy_key);
  EXPECT_EQ(std::get<disk::RecoveryCopy>(read.result).text, std::string(50, 'x') + "a\n");
}

TEST_F(KeepTest, QuittingBeforeTheDelayStillKeepsTheText) {
  write("crlf.txt", "\xEF\xBB\xBFone\r\n");
  EditSession s = open("crlf.txt");
  key_then_tick(s, "new ");
  EXPECT_EQ(quit_warning(s, drafts, root()), "unsaved crlf.txt will be lost");
  // What quitting does.
  ASSERT_TRUE(s.unsaved_since.has_value());
  keep_recovery_copy(s, drafts, root(), clock);
  EXPECT_EQ(quit_warning(s, drafts, root()), "unsaved crlf.txt kept as a recovery copy");
  auto read = disk::read_recovery_copy(*drafts, s.copy_key);
  ASSERT_TRUE(std::holds_alternative<disk::RecoveryCopy>(read.result));
  // The text as typed: no CR LF, no byte-order mark.
  EXPECT_EQ(std::get<disk::RecoveryCopy>(read.result).text, "new one\n");

  // The next start resumes it.
  EditSession next = open("crlf.txt");
  EXPECT_EQ(next.editor.buffer.text(), "new one\n");
  EXPECT_TRUE(holds_unsaved(next));
}

TEST_F(KeepTest, AnUnreadableOldCopyIsNeverWrittenOver) {
  const auto file = write("a.txt", "a\n");
  const fs::path old = disk::recovery_copy_path(*drafts, fs::canonical(file));
  fs::create_directories(old.parent_path());
  testing::put(old, "garbage");
  EditSession s = open("a.txt");
  key_then_tick(s, "x");
  clock.advance(3s);
  EXPECT_FALSE(tick(s));
  EXPECT_EQ(testing::slurp(old), "garbage");
  EXPECT_EQ(quit_warning(s, drafts, root()), "unsaved a.txt will be lost");
}

TEST_F(KeepTest, AFailedWriteIsShownAndTriedAgainEveryTwoSeconds) {
  write("a.txt", "a\n");
  // A file where the drafts folder should be.
  testing::put(*drafts, "in the way");
  EditSession s = open("a.txt");
  key_then_tick(s, "x");
  clock.advance(2s);
  EXPECT_TRUE(tick(s));
  ASSERT_TRUE(s.recovery_error.has_value());
  EXPECT_EQ(s.unsaved_since, clock.now());
  EXPECT_EQ(quit_warning(s, drafts, root()), "unsaved a.txt will be lost");
  clock.advance(1s);
  EXPECT_FALSE(tick(s));
  EXPECT_EQ(writes, 1);
  clock.advance(1s);
  EXPECT_FALSE(tick(s));  // the same failure again: no new notice
  EXPECT_EQ(writes, 2);

  fs::remove(*drafts);
  clock.advance(2s);
  EXPECT_TRUE(tick(s));  // written now, the notice goes
  EXPECT_EQ(s.recovery_error, std::nullopt);
  EXPECT_TRUE(s.has_recovery_copy);
}

// One flush of a copy fails (the folder's, which ends its naming, or the
// copy's own), with a failing disk's error. The copy is in place, so it is
// this window's: the notice says its flush failed, the next copy is written
// over it as usual, and taking the text back removes it as this window's
// own; never is it refused as text this window did not write.
TEST_F(KeepTest, ACopyWhoseFlushFailedIsStillThisWindowsOwn) {
  using platform::FileCall;
  struct Case {
    const char* name;
    FileCall failing;
    int error;
    bool first_copy;  // else it is written over an earlier one
    bool take_back;   // else typing goes on
  } cases[] = {
      {"the folder's flush of the first copy, typing on", FileCall::FlushFolder, scratch::io_error_number(), true,
       false},
      {"the copy's own flush over an earlier one, taken back", FileCall::Flush, scratch::disk_full_number(), false,
       true},
      {"the folder's flush over an earlier one, taken back", FileCall::FlushFolder, scratch::disk_full_number(),
       false, true},
  };
  const auto copy_text = [&](const EditSession& s) -> std::string {
    const auto read = disk::read_recovery_copy(*drafts, s.copy_key);
    const auto* copy = std::get_if<disk::RecoveryCopy>(&read.result);
    return copy ? copy->text : "(no copy)";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Windows flushes a folder within the move itself.
    if (platform::host_is_windows() && c.failing == FileCall::FlushFolder) continue;
    fs::remove_all(*drafts);
    write("a.txt", "a\n");
    EditSession s = open("a.txt");
    std::string typed;
    const auto type_and_keep = [&](std::string_view text) {
      key_then_tick(s, text);
      typed += text;
      clock.advance(2s);
      return tick(s);
    };
    if (!c.first_copy) {
      ASSERT_FALSE(type_and_keep("x"));
    }
    scratch::FileCallRecorder calls(*drafts);
    calls.fail_next_flush(c.failing, c.error);
    EXPECT_TRUE(type_and_keep("y"));
    ASSERT_TRUE(s.recovery_error.has_value());
    EXPECT_NE(s.recovery_error->find("flushing it to the disk failed: " + platform::sys_error(c.error).text),
              std::string::npos)
        << *s.recovery_error;
    EXPECT_EQ(copy_text(s), typed + "a\n");
    if (c.take_back) {
      while (holds_unsaved(s)) {
        ASSERT_TRUE(editor::undo_edit(s.editor));
        note_edit_outcome(s, EditorKeyOutcome::Edited, drafts, clock.now());
      }
      EXPECT_FALSE(fs::exists(copy(s))) << copy_text(s);
      typed.clear();
    }
    (void)type_and_keep("z");
    EXPECT_EQ(s.recovery_error, std::nullopt);
    EXPECT_EQ(copy_text(s), typed + "a\n");
  }
}

// A drafts folder its user cannot look into (mode 000) holds no copy this
// window knows of and takes none: opening says it keeps none and why, never
// that a copy was found, and keeping says the same. As root, which no mode
// stops, the window runs as another user.
TEST_F(KeepTest, ADraftsFolderThatCannotBeLookedIntoKeepsNoCopyAndSaysSo) {
  if (platform::host_is_windows()) GTEST_SKIP() << "modes do not bar a folder here";
  write("a.txt", "a\n");
  fs::create_directories(*drafts);
  const auto nobody = platform::account_of("nobody");
  const bool as_root = nobody && platform::set_file_owner(*drafts, *nobody).has_value();
  if (as_root)
    for (const fs::path& p : {scratch_.path(), root()})
      fs::permissions(p, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(*drafts, fs::perms::none);
  // 0 when all is as it should be, else the first check that failed.
  auto check = [&]() -> int {
    if (as_root && !platform::act_as(*nobody)) return 10;
    EditSession s = open("a.txt");
    const std::string unkept = "nolva could not keep a recovery copy of " + s.copy_key.string() + " in " +
                               drafts->string() + ": " + platform::sys_error(EACCES).text +
                               ". What you typed is still on screen; save to keep it.";
    if (s.recovery_problem) return 11;
    if (s.recovery_error != unkept) return 12;
    key_then_tick(s, "x");
    clock.advance(2s);
    tick(s);
    if (s.recovery_error != unkept) return 13;
    if (quit_warning(s, drafts, root()) != "unsaved a.txt will be lost") return 14;
    return 0;
  };
  int failed = 0;
  if (as_root) {
    auto child = platform::run_in_forked_child([&] { std::_Exit(check()); });
    ASSERT_TRUE(child.has_value()) << child.error();
    failed = int(child->code);
  } else {
    failed = check();
  }
  fs::permissions(*drafts, fs::perms::owner_all);
  EXPECT_EQ(failed, 0);
}

TEST_F(KeepTest, NothingIsWrittenForSavedTextOrWithoutADraftsFolder) {
  write("a.txt", "a\n");
  EditSession s = open("a.txt");
  EXPECT_EQ(quit_warning(s, drafts, root()), std::nullopt);
  s.unsaved_since = clock.now();
  EXPECT_FALSE(keep_recovery_copy(s, drafts, root(), clock));
  EXPECT_FALSE(fs::exists(*drafts));

  drafts.reset();
  EditSession none = open("a.txt");
  key_then_tick(none, "x");
  clock.advance(2s);
  EXPECT_FALSE(tick(none));
  EXPECT_EQ(quit_warning(none, drafts, root()), "unsaved a.txt will be lost");
}

}  // namespace
}  // namespace nolva::panes::viewer
