#include "panes/pad/store.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "../../file_calls.hpp"
#include "../../test_files.hpp"
#include "disk/atomic_save.hpp"
#include "disk/recovery.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"

namespace nolva::panes::pad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

unsigned mode_of(const fs::path& p) { return unsigned(fs::status(p).permissions()) & 0777; }

// Only the user may reach it: the exact mode on POSIX; on Windows, where the
// mode bits say nothing of it, the access list.
void expect_owner_only(const fs::path& p, unsigned posix_mode) {
  EXPECT_EQ(scratch::access_of(p), "owner only") << p;
  if (!platform::host_is_windows()) {
    EXPECT_EQ(mode_of(p), posix_mode) << p;
  }
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::ranges::sort(out);
  return out;
}

// An edit as the pane makes one: through the editor, leaving the text unsaved.
void type_into(PadStore& pad, std::string_view text, sync::Instant now) {
  ASSERT_EQ(editor::paste_as_edit(pad.editor, text), editor::EditorKeyOutcome::Edited);
  ++pad.version;
  pad.unsaved_since = now;
}

class PadStoreTest : public ::testing::Test {
 protected:
  scratch::ScratchDir dir;
  sync::FakeClock clock;
  fs::path file() const { return dir.path() / "profile" / "scratch" / "work-0123456789abcdef.md"; }
  PadStore loaded(std::optional<fs::path> path) {
    PadStore pad = new_pad_store(std::move(path));
    load_pad_text(pad);
    return pad;
  }
};

TEST_F(PadStoreTest, ThePathIsTheWorkspaceKeyInTheScratchFolderOfTheProfile) {
  const fs::path profile = dir.path() / "profile";
  auto a = pad_file_path(profile, "/home/u/src/My Project");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->parent_path(), profile / "scratch");
  EXPECT_TRUE(a->filename().string().starts_with("my-project-"));
  EXPECT_EQ(a->extension(), ".md");
  EXPECT_EQ(a, pad_file_path(profile, "/home/u/src/My Project"));
  EXPECT_NE(a, pad_file_path(profile, "/home/v/src/My Project"));
  EXPECT_EQ(pad_file_path(std::nullopt, "/home/u/src/My Project"), std::nullopt);
}

TEST_F(PadStoreTest, AMissingPadIsEmptyAndItsFirstSaveMakesAnOwnerOnlyFileAndFolder) {
  PadStore pad = loaded(file());
  EXPECT_EQ(pad.stamp, PadStamp{});
  EXPECT_EQ(pad.editor.buffer.text(), "");
  type_into(pad, "# notes\n- one", clock.now());

  EXPECT_FALSE(save_pad(pad, clock.now()));
  EXPECT_EQ(pad.notice, std::nullopt);
  EXPECT_EQ(pad.unsaved_since, std::nullopt);
  EXPECT_TRUE(pad.editor.undo.is_clean());
  EXPECT_EQ(pad.stamp.kind, PadStamp::Kind::Present);
  EXPECT_EQ(scratch::slurp(file()), "# notes\n- one");
  expect_owner_only(file(), 0600u);
  expect_owner_only(file().parent_path(), 0700u);
  EXPECT_EQ(names_in(file().parent_path()), std::vector<std::string>{file().filename().string()});

  // Read again by the next run, caret at the end; a second save writes over its own file.
  PadStore again = loaded(file());
  EXPECT_EQ(again.editor.buffer.text(), "# notes\n- one");
  EXPECT_EQ((again.editor.buffer.caret()), (editor::Position{1, 5}));
  type_into(again, "\n- two", clock.now());
  EXPECT_FALSE(save_pad(again, clock.now()));
  EXPECT_EQ(scratch::slurp(file()), "# notes\n- one\n- two");
}

// The pad's file: all bytes written, even a few at a time, renamed, the
// folder flushed, then the file flushed and closed: a flush that stalls
// holds the text at the pad's own name, not in a temporary.
TEST_F(PadStoreTest, ASaveWritesAllRenamesThenFlushesTheFolderAndTheFile) {
  const std::string text = "# notes\n" + std::string(300, '-');
  const fs::path temp =
      file().parent_path() / disk::pad_temp_name(file().filename().string(), platform::current_process_id(), 0);
  for (bool exists : {false, true}) {
    if (exists) dir.write("profile/scratch/work-0123456789abcdef.md", "old");
    PadStore pad = loaded(file());
    type_into(pad, text, clock.now());
    scratch::FileCallRecorder calls(dir.path());
    calls.limit_writes(16);
    EXPECT_FALSE(save_pad(pad, clock.now()));
    EXPECT_EQ(pad.notice, std::nullopt);
    EXPECT_EQ(scratch::slurp(file()), (exists ? "old" : "") + text);
    EXPECT_EQ(calls.steps(), scratch::expected_placed_first_steps(temp, file(), (exists ? 3 : 0) + text.size(), 16))
        << (exists ? "replacing" : "creating");
  }
}

// What gone runs left beside the pad: a temporary whose text is not the
// pad's is kept in drafts (it may be cut short, so never as the pad), then
// each goes; a running process's, and names of another shape, stay.
TEST_F(PadStoreTest, ASweepKeepsAGoneRunsOtherTextInDraftsAndRemovesItsTemporaries) {
  constexpr std::uint32_t kNoProcess = 4'194'305;  // past every system's largest id
  const std::string note = file().filename().string();
  dir.write("profile/scratch/" + note, "the pad\n");
  const std::string other = disk::pad_temp_name(note, kNoProcess, 0);
  const std::string same = disk::pad_temp_name(note, kNoProcess, 1);
  const std::string running = disk::pad_temp_name(note, platform::current_process_id(), 0);
  // The user's own, as the pad's files are made (on Windows, the user's alone).
  ASSERT_TRUE(platform::write_new_file(file().parent_path() / other, "newer pad text\n", 0600));
  ASSERT_TRUE(platform::write_new_file(file().parent_path() / same, "the pad\n", 0600));
  dir.write("profile/scratch/" + running, "this run's\n");
  dir.write("profile/scratch/" + note + ".x.tmp", "another shape");
  const fs::path drafts = dir.path() / "profile" / "drafts";
  const PadStore pad = new_pad_store(file());
  sweep_pad_leftovers(pad, drafts, dir.path() / "work", clock);
  std::vector<std::string> stay{note, note + ".x.tmp", running};
  std::ranges::sort(stay);
  EXPECT_EQ(names_in(file().parent_path()), stay);
  const auto kept = names_in(drafts);
  ASSERT_EQ(kept.size(), 1u);
  const auto copy = disk::parse_recovery_copy(scratch::slurp(drafts / kept[0]));
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->text, "newer pad text\n");
  EXPECT_EQ(scratch::slurp(file()), "the pad\n");
}

TEST_F(PadStoreTest, AnExistingWorldReadablePadIsWrittenOwnerOnly) {
  dir.write("profile/scratch/work-0123456789abcdef.md", "old");
  fs::permissions(file(), fs::perms(0644));
  ASSERT_EQ(scratch::access_of(file()), "open to others");
  PadStore pad = loaded(file());
  type_into(pad, " and new", clock.now());
  save_pad(pad, clock.now());
  EXPECT_EQ(scratch::slurp(file()), "old and new");
  expect_owner_only(file(), 0600u);
}

TEST_F(PadStoreTest, ReadingIsLenientAndCutsAtTheLimit) {
  const std::string line(99, 'x');
  std::string exact;  // 65536 bytes: 655 lines of 99 + LF, then 36 bytes
  while (exact.size() + 100 <= kPadLimit) exact += line + "\n";
  exact += std::string(kPadLimit - exact.size(), 'y');
  std::string one_more = exact + "z";
  std::string no_lf = std::string(kPadLimit - 1, 'a') + "é" + "tail";  // é straddles the limit
  struct Case {
    std::string name, bytes, text;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"exactly the limit", exact, exact, false},
      {"one byte more", one_more, one_more.substr(0, one_more.rfind('\n', kPadLimit - 1) + 1), true},
      {"no line feed", no_lf, std::string(kPadLimit - 1, 'a'), true},
      {"byte order mark", "\xEF\xBB\xBFtitle\nbody", "title\nbody", false},
      {"carriage returns", "a\r\nb\rc", "a\nb\nc", false},
      {"bytes that are not UTF-8", "a\xFF\xFE" "b", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("profile/scratch/work-0123456789abcdef.md", c.bytes);
    PadStore pad = loaded(file());
    EXPECT_EQ(pad.editor.buffer.text(), c.text);
    EXPECT_EQ(pad.cut, c.cut);
    EXPECT_FALSE(pad.unreadable);
    EXPECT_EQ(pad.version, 1u);
    EXPECT_EQ(pad.stamp.kind, PadStamp::Kind::Present);
    if (c.cut) {
      type_into(pad, "m", clock.now());
      EXPECT_FALSE(save_pad(pad, clock.now()));
      EXPECT_EQ(scratch::slurp(file()), c.bytes) << "a cut pad never writes over the rest of its file";
    }
  }
}

TEST_F(PadStoreTest, ByteOrderMarkAndCarriageReturnsAreGoneAfterTheFirstSave) {
  dir.write("profile/scratch/work-0123456789abcdef.md", "\xEF\xBB\xBFone\r\ntwo\r\n");
  PadStore pad = loaded(file());
  type_into(pad, "three", clock.now());
  save_pad(pad, clock.now());
  EXPECT_EQ(scratch::slurp(file()), "one\ntwo\nthree");
}

TEST_F(PadStoreTest, AnUnreadablePadOpensEmptyAndIsNeverSaved) {
  fs::create_directories(file());  // a folder where the file should be
  PadStore pad = loaded(file());
  EXPECT_TRUE(pad.unreadable);
  EXPECT_EQ(pad.stamp.kind, PadStamp::Kind::Unknown);
  type_into(pad, "x", clock.now());
  EXPECT_FALSE(save_pad(pad, clock.now()));
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_TRUE(fs::is_empty(file()));
}

TEST_F(PadStoreTest, WithoutAProfileNothingIsReadOrSaved) {
  PadStore pad = loaded(std::nullopt);
  type_into(pad, "x", clock.now());
  EXPECT_FALSE(save_pad(pad, clock.now()));
  EXPECT_EQ(pad.notice, std::nullopt);
  EXPECT_TRUE(pad.unsaved_since);
}

// Another window's save, a deletion or a file made since the read: the save
// refuses, leaves the other file as it is and removes its temporary.
TEST_F(PadStoreTest, AFileChangedOnDiskSinceTheReadIsNeverOverwritten) {
  struct Case {
    std::string name;
    std::optional<std::string> before;  // the file when read
    std::optional<std::string> after;   // what another program left
  };
  const std::vector<Case> cases = {
      {"rewritten", "mine", "theirs, longer"},
      {"deleted", "mine", std::nullopt},
      {"created", std::nullopt, "theirs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.path() / "profile");
    if (c.before) dir.write("profile/scratch/work-0123456789abcdef.md", *c.before);
    PadStore pad = loaded(file());
    type_into(pad, " typed", clock.now());
    if (c.after)
      dir.write("profile/scratch/work-0123456789abcdef.md", *c.after);
    else
      fs::remove(file());

    EXPECT_TRUE(save_pad(pad, clock.now()));
    ASSERT_TRUE(pad.notice);
    EXPECT_EQ(*pad.notice, "nolva did not save the scratch pad: " + file().string() +
                               " has changed on disk since this pad was read, which usually means a second nolva "
                               "window has the same workspace open. Writing now would delete whatever that one "
                               "saved. What you typed is still on screen — copy it somewhere before you quit.");
    EXPECT_TRUE(pad.unsaved_since);
    if (c.after) {
      EXPECT_EQ(scratch::slurp(file()), *c.after);
      EXPECT_EQ(names_in(file().parent_path()), std::vector<std::string>{file().filename().string()});
    } else {
      EXPECT_TRUE(fs::is_empty(file().parent_path()));
    }
    // The same refusal again changes nothing shown.
    EXPECT_FALSE(save_pad(pad, clock.now()));
  }
}

TEST_F(PadStoreTest, AFailedSaveIsRetriedEveryTwoSecondsAndClearsOnSuccess) {
  dir.write("profile/scratch", "a file where the folder should be");
  PadStore pad = loaded(file());
  type_into(pad, "keep me", clock.now());
  EXPECT_FALSE(pad_save_due(pad, clock.now() + 1999ms));
  ASSERT_TRUE(pad_save_due(pad, clock.now() + 2s));

  clock.advance(2s);
  EXPECT_TRUE(save_pad(pad, clock.now()));
  ASSERT_TRUE(pad.notice);
  EXPECT_TRUE(pad.notice->starts_with("nolva could not save the scratch pad to " + file().string() + ": "));
  EXPECT_TRUE(pad.notice->ends_with(". What you typed is still on screen — copy it somewhere before you quit."));

  // Tried again every 2 seconds, never sooner and never later, however long
  // the failure lasts: the notice goes soon after its cause.
  std::vector<long> waits;
  for (int i = 0; i < 8; ++i) {
    EXPECT_FALSE(pad_save_due(pad, clock.now() + 1999ms));
    long waited = 0;
    while (!pad_save_due(pad, clock.now())) {
      clock.advance(1s);
      ++waited;
    }
    waits.push_back(waited);
    EXPECT_FALSE(save_pad(pad, clock.now())) << "the same failure draws nothing again";
  }
  EXPECT_EQ(waits, std::vector<long>(8, 2));

  fs::remove(dir.path() / "profile" / "scratch");
  clock.advance(2s);
  ASSERT_TRUE(pad_save_due(pad, clock.now()));
  EXPECT_TRUE(save_pad(pad, clock.now()));
  EXPECT_EQ(pad.notice, std::nullopt);
  EXPECT_EQ(scratch::slurp(file()), "keep me");
  EXPECT_EQ(pad.retry_at, std::nullopt);
  EXPECT_FALSE(pad_save_due(pad, clock.now() + 1h));
}

// One flush of a save fails (the folder's, which ends the naming, or the
// file's own) with a failing disk's error, the pad's file there before or
// made by this save. The file holds the text all the same: the pad counts
// it saved and its notice says the flush failed; the next save lands, never
// refused as another window's change on disk.
TEST_F(PadStoreTest, ASaveWhoseFlushFailedIsSavedAndTheNextSaveLands) {
  using platform::FileCall;
  struct Case {
    const char* name;
    FileCall failing;
    int error;
    bool file_there;
  } cases[] = {{"the folder's flush, over the file", FileCall::FlushFolder, scratch::io_error_number(), true},
               {"the file's own flush, making the file", FileCall::Flush, scratch::disk_full_number(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Windows flushes a folder within the move itself.
    if (platform::host_is_windows() && c.failing == FileCall::FlushFolder) continue;
    fs::remove_all(file().parent_path());
    fs::create_directories(file().parent_path());
    if (c.file_there) dir.write("profile/scratch/" + file().filename().string(), "one\n");
    PadStore pad = loaded(file());
    scratch::FileCallRecorder calls(file().parent_path());
    calls.fail_next_flush(c.failing, c.error);
    type_into(pad, "two\n", clock.now());
    EXPECT_TRUE(save_pad(pad, clock.now()));
    ASSERT_TRUE(pad.notice.has_value());
    EXPECT_NE(pad.notice->find("flushing it to the disk failed: " + platform::sys_error(c.error).text),
              std::string::npos)
        << *pad.notice;
    EXPECT_EQ(scratch::slurp(file()), pad.editor.buffer.text());
    EXPECT_EQ(pad.unsaved_since, std::nullopt);

    clock.advance(1s);
    type_into(pad, "three\n", clock.now());
    EXPECT_TRUE(save_pad(pad, clock.now()));  // the notice goes
    EXPECT_EQ(pad.notice, std::nullopt);
    EXPECT_EQ(scratch::slurp(file()), std::string(c.file_there ? "one\n" : "") + "two\nthree\n");
  }
}

TEST_F(PadStoreTest, UnsavedTextThatCannotBeSavedIsKeptAsARecoveryCopy) {
  dir.write("profile/scratch", "a file where the folder should be");
  const fs::path drafts = dir.path() / "profile" / "drafts";
  const fs::path workspace = dir.path() / "work";
  PadStore pad = loaded(file());
  EXPECT_EQ(keep_unsaved_text(pad, drafts, workspace, clock), std::nullopt);
  EXPECT_FALSE(fs::exists(drafts)) << "nothing unsaved, nothing kept";
  EXPECT_EQ(pad_quit_warning(pad), std::nullopt);

  type_into(pad, "precious", clock.now());
  save_pad(pad, clock.now());
  EXPECT_EQ(pad_quit_warning(pad), "unsaved pad text will be lost");
  EXPECT_EQ(keep_unsaved_text(pad, drafts, workspace, clock), std::nullopt);
  ASSERT_TRUE(pad.kept_copy);
  EXPECT_EQ(pad.kept_copy->parent_path(), drafts);
  EXPECT_TRUE(scratch::slurp(*pad.kept_copy).ends_with("\nprecious"));
  expect_owner_only(*pad.kept_copy, 0600u);
  EXPECT_EQ(pad_quit_warning(pad), "unsaved pad kept in drafts/" + pad.kept_copy->filename().string());

  // Once saved after all, the copy is out of date and goes.
  const fs::path copy = *pad.kept_copy;
  fs::remove(dir.path() / "profile" / "scratch");
  EXPECT_TRUE(save_pad(pad, clock.now()));
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(pad_quit_warning(pad), std::nullopt);

  PadStore nowhere = loaded(std::nullopt);
  type_into(nowhere, "x", clock.now());
  EXPECT_TRUE(keep_unsaved_text(nowhere, std::nullopt, workspace, clock));
  EXPECT_EQ(pad_quit_warning(nowhere), "unsaved pad text will be lost");
}

// Nothing offers a kept pad back, so a later run that keeps its own text
// must leave the earlier copy whole: each copy gets a name of its own, and a
// name already there is never written over.
TEST_F(PadStoreTest, EveryRunKeepsItsUnsavedTextInACopyOfItsOwn) {
  dir.write("profile/scratch", "a file where the folder should be");
  const fs::path drafts = dir.path() / "profile" / "drafts";
  const fs::path workspace = dir.path() / "work";
  auto keep = [&](std::string_view text) {
    PadStore pad = loaded(file());
    type_into(pad, text, clock.now());
    save_pad(pad, clock.now());
    EXPECT_EQ(keep_unsaved_text(pad, drafts, workspace, clock), std::nullopt);
    return pad.kept_copy.value_or(fs::path());
  };
  // Two runs in the same second, then one a minute later.
  const fs::path first = keep("first run");
  const fs::path second = keep("second run");
  clock.advance(60s);
  const fs::path third = keep("third run");
  EXPECT_TRUE(first.filename().string().ends_with("-20231114-221320.txt")) << first;
  EXPECT_TRUE(second.filename().string().ends_with("-20231114-221320-1.txt")) << second;
  EXPECT_TRUE(third.filename().string().ends_with("-20231114-221420.txt")) << third;
  EXPECT_TRUE(scratch::slurp(first).ends_with("\nfirst run"));
  EXPECT_TRUE(scratch::slurp(second).ends_with("\nsecond run"));
  EXPECT_TRUE(scratch::slurp(third).ends_with("\nthird run"));
  EXPECT_EQ(names_in(drafts).size(), 3u) << "no temporary is left";

  // One run keeping twice (a workspace closed, then the quit) keeps its
  // newest text only, and the other runs' copies stay.
  PadStore pad = loaded(file());
  type_into(pad, "fourth", clock.now());
  ASSERT_EQ(keep_unsaved_text(pad, drafts, workspace, clock), std::nullopt);
  const fs::path earlier = *pad.kept_copy;
  type_into(pad, " and more", clock.now());
  ASSERT_EQ(keep_unsaved_text(pad, drafts, workspace, clock), std::nullopt);
  EXPECT_FALSE(fs::exists(earlier));
  EXPECT_TRUE(scratch::slurp(*pad.kept_copy).ends_with("\nfourth and more"));
  EXPECT_EQ(names_in(drafts).size(), 4u);
  EXPECT_TRUE(scratch::slurp(first).ends_with("\nfirst run"));
}

}  // namespace
}  // namespace nolva::panes::pad
