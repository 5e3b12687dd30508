#include "disk/atomic_save.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../file_calls.hpp"
#include "../skip.hpp"
#include "../test_files.hpp"
#include "disk/utf8.hpp"
#include "platform/host.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "platform/temporaries.hpp"

namespace nolva::disk {
namespace {

namespace fs = std::filesystem;
using platform::ErrorClass;

using scratch::slurp;

std::vector<std::string> temporaries_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const auto name = platform::path_to_utf8(e.path().filename());
    if (name.ends_with(".nolva-save~")) out.push_back(name);
  }
  return out;
}

// The whole save as the edit session does it, for the put-in-place paths.
std::expected<void, platform::SysError> save(const fs::path& target, std::string_view data) {
  auto temp = write_held_temp_file(target, data);
  if (!temp) return std::unexpected(temp.error());
  if (fs::exists(fs::symlink_status(target))) {
    auto outcome = replace_file(*temp, target);
    if (auto* f = std::get_if<FileReplaceOutcome::Failed>(&outcome.result)) return std::unexpected(f->error);
  } else if (auto moved = move_file(*temp, target); !moved) {
    return std::unexpected(moved.error());
  }
  temp->disarm();
  return {};
}

TEST(TempFileName, CarriesTheProcessAndTheAttempt) {
  EXPECT_EQ(temp_file_name("notes.md", 0, 4242), ".notes.md.4242.nolva-save~");
  EXPECT_EQ(temp_file_name("notes.md", 1, 4242), ".notes.md.4242-1.nolva-save~");
  EXPECT_EQ(temp_file_name("notes.md", 63, 4242), ".notes.md.4242-63.nolva-save~");
  EXPECT_EQ(pad_temp_name("today.md", 77, 0), "today.md.77.tmp");
  EXPECT_EQ(pad_temp_name("today.md", 77, 2), "today.md.77.2.tmp");
  // Read back: the name it was to take and the process, for names of that
  // shape alone.
  struct Read {
    std::string name;
    std::optional<std::string> target;
    std::uint32_t pid = 0;
  } reads[] = {
      {".notes.md.4242.nolva-save~", "notes.md", 4242},
      {".notes.md.4242-63.nolva-save~", "notes.md", 4242},
      {".a.b.c.7.nolva-save~", "a.b.c", 7},
      {".notes.md.42x.nolva-save~", std::nullopt},
      {".notes.md.4242-.nolva-save~", std::nullopt},
      {"notes.md.4242.nolva-save~", std::nullopt},
      {"..4242.nolva-save~", std::nullopt},
      {".4242.nolva-save~", std::nullopt},
  };
  for (const auto& r : reads) {
    const auto got = parse_temp_file_name(r.name);
    EXPECT_EQ(got ? std::optional(got->target) : std::nullopt, r.target) << r.name;
    if (got) EXPECT_EQ(got->process_id, r.pid) << r.name;
  }
  EXPECT_EQ(pad_temp_process("today.md", "today.md.77.tmp"), 77u);
  EXPECT_EQ(pad_temp_process("today.md", "today.md.77.2.tmp"), 77u);
  for (const char* other : {"today.md", "today.md.tmp", "today.md.77.2.3.tmp", "today.mdx.77.tmp", "other.md.77.tmp",
                            "today.md.7a.tmp", "today.md.77.tmp~"})
    EXPECT_EQ(pad_temp_process("today.md", other), std::nullopt) << other;
}

// A name near the system's limit of 255 (bytes; UTF-16 units on Windows)
// leaves no room for the rest: it is cut at a character, so the temporary
// still fits, hidden, with the process and the attempt, and recognisable.
TEST(TempFileName, CutsANameThatWouldNotFitAtACharacter) {
  const std::string ascii(255, 'a');
  // 85 three-byte characters: 255 bytes, 85 UTF-16 units.
  std::string kana;
  for (int i = 0; i < 85; ++i) kana += "\xE3\x81\x82";
  // 63 four-byte characters and a letter: 253 bytes, 127 UTF-16 units.
  std::string emoji;
  for (int i = 0; i < 63; ++i) emoji += "\xF0\x9F\x98\x80";
  emoji += "x";
  struct Case {
    std::string name;
    std::uint32_t attempt;
    NameRules rules;
    std::string want;
  } cases[] = {
      {ascii, 0, NameRules::Posix, "." + ascii.substr(0, 237) + ".4242.nolva-save~"},
      {ascii, 63, NameRules::Posix, "." + ascii.substr(0, 234) + ".4242-63.nolva-save~"},
      {ascii, 0, NameRules::Windows, "." + ascii.substr(0, 237) + ".4242.nolva-save~"},
      // 237 bytes of room hold 79 whole characters of three bytes.
      {kana, 0, NameRules::Posix, "." + kana.substr(0, 79 * 3) + ".4242.nolva-save~"},
      // Windows counts UTF-16 units: these fit whole, as today.
      {kana, 0, NameRules::Windows, "." + kana + ".4242.nolva-save~"},
      {emoji, 0, NameRules::Posix, "." + emoji.substr(0, 59 * 4) + ".4242.nolva-save~"},
      {emoji, 0, NameRules::Windows, "." + emoji + ".4242.nolva-save~"},
      // The longest name that fits whole keeps today's form.
      {ascii.substr(0, 237), 0, NameRules::Posix, "." + ascii.substr(0, 237) + ".4242.nolva-save~"},
  };
  for (const auto& c : cases) {
    const auto got = temp_file_name(c.name, c.attempt, 4242, c.rules);
    EXPECT_EQ(got, c.want) << c.name.size() << " bytes, attempt " << c.attempt;
    EXPECT_LE(c.rules == NameRules::Posix ? got.size() : utf16_length(got), 255u);
  }
}

// Every name the naming rules accept can be saved: the longest a part may be.
TEST(WriteTempFile, TheLongestNameSavesAndLeavesNoTemporary) {
  scratch::ScratchDir dir;
  const std::string name = platform::host_is_windows() ? std::string(255, 'n') : std::string(250, 'n') + ".text";
  const auto target = dir.write(name, "old");
  ASSERT_TRUE(save(target, "new").has_value());
  EXPECT_EQ(slurp(target), "new");
  EXPECT_TRUE(temporaries_in(dir.path()).empty());
  // The temporary of a save that does not go through is removed.
  {
    auto temp = write_temp_file(target, "dropped");
    ASSERT_TRUE(temp.has_value()) << temp.error().text;
    EXPECT_EQ(temporaries_in(dir.path()).size(), 1u);
  }
  EXPECT_TRUE(temporaries_in(dir.path()).empty());
  EXPECT_EQ(slurp(target), "new");
}

TEST(WriteTempFile, SkipsTakenNamesWhateverTakesThem) {
  scratch::ScratchDir dir;
  const auto target = dir.write("notes.md", "old");
  const std::string first = temp_file_name("notes.md", 0);
  dir.write(first, "someone else's");
  fs::create_directory(dir.path() / temp_file_name("notes.md", 1));
  // A dangling link on the next name, where the system lets the tests make one.
  std::uint32_t next = 2;
  if (!platform::host_is_windows()) {
    fs::create_symlink(dir.path() / "nowhere", dir.path() / temp_file_name("notes.md", next));
    ++next;
  }

  auto temp = write_temp_file(target, "new");
  ASSERT_TRUE(temp.has_value()) << temp.error().text;
  EXPECT_EQ(temp->path(), dir.path() / temp_file_name("notes.md", next));
  EXPECT_EQ(slurp(temp->path()), "new");
  EXPECT_EQ(slurp(dir.path() / first), "someone else's");
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  EXPECT_EQ(slurp(target), "old");
}

TEST(WriteTempFile, GivesUpAfterSixtyFourNamesLeavingNothing) {
  scratch::ScratchDir dir;
  const auto target = dir.path() / "a.txt";
  for (std::uint32_t i = 0; i < kTempAttempts; ++i) dir.write(temp_file_name("a.txt", i), "taken");
  auto temp = write_temp_file(target, "new");
  ASSERT_FALSE(temp.has_value());
  EXPECT_TRUE(temp.error().is(ErrorClass::AlreadyExists));
  EXPECT_EQ(temporaries_in(dir.path()).size(), kTempAttempts);
  EXPECT_FALSE(fs::exists(target));
}

TEST(WriteTempFile, ReportsAFolderThatCannotHoldIt) {
  scratch::ScratchDir dir;
  auto temp = write_temp_file(dir.path() / "missing" / "a.txt", "x");
  ASSERT_FALSE(temp.has_value());
  EXPECT_TRUE(temp.error().is(ErrorClass::NotFound));
}

TEST(TempFileGuard, RemovesTheTemporaryUnlessDisarmed) {
  scratch::ScratchDir dir;
  fs::path kept, dropped;
  {
    auto a = write_temp_file(dir.path() / "a", "1");
    auto b = write_temp_file(dir.path() / "b", "2");
    ASSERT_TRUE(a && b);
    dropped = a->path();
    kept = b->path();
    b->disarm();
    TempFileGuard moved = std::move(*a);  // the guard moves; the file stays until the last owner goes
    EXPECT_TRUE(fs::exists(dropped));
  }
  EXPECT_FALSE(fs::exists(dropped));
  EXPECT_TRUE(fs::exists(kept));
}

// A process ended between the write and the rename (a fatal signal, an end
// request past its deadline) removes the save's and the pad's temporaries,
// whose text is kept elsewhere first, and nothing that was put in place. A
// copy's temporary is left once its text is whole (its flush may stall on a
// hung disk, and it may be the only copy of the text there); one the end
// cuts short while it is written goes.
TEST(TempFileGuard, TheProcessEndRemovesOnlyTemporariesNotPutInPlaceNorWhole) {
  scratch::ScratchDir dir;
  auto placed = write_temp_file(dir.path() / "placed.txt", "saved");
  auto whole = write_temp_file(dir.path() / "copy.txt", "whole copy");
  auto save = write_held_temp_file(dir.path() / "saved.txt", "cut short");
  auto pad = write_pad_temp_file(dir.path(), "key.md", 4242, "pad text");
  ASSERT_TRUE(placed && whole && save && pad);
  ASSERT_TRUE(platform::move_file(placed->path(), dir.path() / "placed.txt"));
  placed->disarm();
  // The end comes while a copy's bytes are still being written.
  struct EndMidWrite final : platform::FileCallObserver {
    EndMidWrite() { platform::set_file_call_observer(this); }
    ~EndMidWrite() { platform::set_file_call_observer(nullptr); }
    void made(platform::FileCall, const fs::path&, std::size_t) override {}
    std::size_t write_limit(std::size_t wanted) override {
      platform::remove_noted_temporaries();
      return wanted;
    }
  };
  {
    EndMidWrite end;
    // Where the copy is written before it is named, it is never named.
    auto cut = write_temp_file(dir.path() / "cut.txt", "cut mid-write");
    platform::remove_noted_temporaries();
    EXPECT_EQ(slurp(dir.path() / "placed.txt"), "saved");
    EXPECT_EQ(slurp(whole->path()), "whole copy");
    // The ending process lets go of what it held: on Windows a file removed
    // while held open is gone only then.
    save->held().close();
    pad->held().close();
    if (cut) cut->held().close();
    EXPECT_FALSE(fs::exists(save->path()));
    EXPECT_FALSE(fs::exists(pad->path()));
    if (cut) {
      EXPECT_FALSE(fs::exists(cut->path()));
    }
    EXPECT_EQ(temporaries_in(dir.path()), std::vector{platform::path_to_utf8(whole->path().filename())});
  }
}

// The end comes at each moment of a temporary's making, its creation held
// as a frozen disk holds it: whatever the system finishes after the end's
// pass, no temporary the end should have removed is left at a name.
TEST(TempFileGuard, NoTemporaryIsNamedAfterTheEndHasPassed) {
  enum class Moment { BeforeTheCreate, WhileNamed, MidWrite };
  struct EndAt final : platform::FileCallObserver {
    explicit EndAt(Moment m) : moment(m) { platform::set_file_call_observer(this); }
    ~EndAt() { platform::set_file_call_observer(nullptr); }
    void end() {
      if (!ended) platform::remove_noted_temporaries();
      ended = true;
    }
    void creating(const fs::path&) override {
      if (moment == Moment::BeforeTheCreate) end();
    }
    // A file made with no name is told by its folder; the named one is
    // told as it is given its name, by the create or the link.
    void made(platform::FileCall call, const fs::path& p, std::size_t) override {
      const bool naming = call == platform::FileCall::Name ||
                          (call == platform::FileCall::Create && p.filename().string().ends_with(".nolva-save~"));
      if (moment == Moment::WhileNamed && naming) end();
    }
    std::size_t write_limit(std::size_t wanted) override {
      if (moment == Moment::MidWrite) end();
      return wanted;
    }
    Moment moment;
    bool ended = false;
  };
  for (const auto moment : {Moment::BeforeTheCreate, Moment::WhileNamed, Moment::MidWrite}) {
    for (const bool held : {true, false}) {
      const auto label = ::testing::Message() << "moment " << int(moment) << (held ? ", a save's" : ", a copy's");
      scratch::ScratchDir dir;
      std::optional<TempFileGuard> made;
      {
        EndAt end(moment);
        auto written = held ? write_held_temp_file(dir.path() / "notes.md", "text")
                            : write_temp_file(dir.path() / "notes.md", "text");
        ASSERT_TRUE(end.ended) << label;
        if (written) made = std::move(*written);
      }
      if (made) made->held().close();
      EXPECT_TRUE(temporaries_in(dir.path()).empty()) << label;
    }
  }
}

// The order that makes a save survive a crash of the machine: every byte
// written (short writes carried on), the file flushed, renamed over the
// target, and the folder flushed so the new name is on the disk; the
// temporary is closed only once in place.
TEST(SaveOrder, WritesAllFlushesRenamesThenFlushesTheFolder) {
  using platform::FileCall;
  const std::string text = std::string(1000, 'x') + "end\n";
  struct Case {
    bool target_exists;
    std::size_t most;  // bytes a write may take
  } cases[] = {{true, std::numeric_limits<std::size_t>::max()}, {false, std::numeric_limits<std::size_t>::max()},
               {true, 7}, {false, 1}};
  for (const auto& c : cases) {
    scratch::ScratchDir dir;
    const auto target = dir.path() / "notes.md";
    if (c.target_exists) dir.write("notes.md", "old");
    const auto label = ::testing::Message() << (c.target_exists ? "replacing" : "creating") << ", writes of " << c.most;
    scratch::FileCallRecorder calls(dir.path());
    calls.limit_writes(c.most);
    ASSERT_TRUE(save(target, text).has_value()) << label;
    EXPECT_EQ(slurp(target), text) << label;
    const auto temp = dir.path() / temp_file_name("notes.md", 0);
    EXPECT_EQ(calls.steps(), scratch::expected_save_steps(temp, target, text.size(), c.most, true)) << label;
  }
}

// A file made with no name that the system then will not name: where /proc
// is absent and the kernel refuses the link by descriptor to a process
// without privilege, or for any other refusal. The save, a copy and the
// pad's write are made at their names instead, byte for byte; the file
// system is remembered, so later ones there are made at their names at once;
// and the end's pass is ordered against the second naming as against the
// first. Each case runs in a child, which may hide /proc and whose memory of
// file systems goes with it.
TEST(SaveOrder, ATemporaryTheSystemWillNotNameIsMadeAtItsNameInstead) {
  using platform::FileCall;
  if (platform::host_is_windows()) GTEST_SKIP() << "Windows makes every file at its name";
  {
    scratch::ScratchDir probe;
    if (!platform::folder_makes_unnamed_files(probe.path()))
      GTEST_SKIP() << "this file system makes no file without a name";
  }
  enum class End { None, WhileRefused, AtTheSecondCreate };
  struct Case {
    const char* label;
    bool hide_proc;
    int through_proc;
    int by_descriptor;
    End end = End::None;
    bool named = true;  // whether it ends on the named road
  } cases[] = {
      {"/proc absent, the link by descriptor refused", true, 0, ENOENT},
      {"both links refused, as before Linux 6.10 without privilege", false, ENOENT, ENOENT},
      {"the link through /proc refused otherwise", false, EPERM, 0},
      {"the link by descriptor refused otherwise", false, ENOENT, EXDEV},
      {"/proc absent, the link by descriptor given", true, 0, 0, End::None, false},
      {"the end's pass during the refused naming", false, ENOENT, ENOENT, End::WhileRefused},
      {"the end's pass during the second create", false, ENOENT, ENOENT, End::AtTheSecondCreate},
  };
  // Ends the process's temporaries at the moment asked, once.
  struct Recorder final : scratch::FileCallRecorder {
    Recorder(const fs::path& dir, End e) : FileCallRecorder(dir), end(e) {}
    void end_now() {
      if (!ended) platform::remove_noted_temporaries();
      ended = true;
    }
    int refuse_naming(bool by_descriptor) override {
      const int refused = FileCallRecorder::refuse_naming(by_descriptor);
      if (refused != 0 && end == End::WhileRefused) end_now();
      return refused;
    }
    void made(FileCall call, const fs::path& p, std::size_t bytes) override {
      FileCallRecorder::made(call, p, bytes);
      if (end == End::AtTheSecondCreate && call == FileCall::Create && p.filename().string().ends_with("~")) end_now();
    }
    End end;
    bool ended = false;
  };
  for (const auto& c : cases) {
    scratch::ScratchDir dir;
    const auto target = dir.write("notes.md", "old");
    const std::string text = std::string(5000, 'x') + "\r\nend\n";
    std::string failures;
    const auto check = [&](bool ok, std::string_view what) {
      if (!ok) failures += std::string(what) + "; ";
    };
    const auto report = dir.path() / "report";
    auto child = platform::run_in_forked_child([&] {
      if (c.hide_proc && !platform::hide_proc_folder()) std::_Exit(77);
      const auto temp = dir.path() / temp_file_name("notes.md", 0);  // this child's
      Recorder calls(dir.path(), c.end);
      calls.refuse_naming_with(c.through_proc, c.by_descriptor);
      auto saved = save(target, text);
      if (c.end != End::None) {
        check(!saved && saved.error().code == ECANCELED, "the save the end overtook did not fail as cancelled");
        check(slurp(target) == "old", "the file changed");
      } else {
        check(saved.has_value(), saved ? "" : "not saved: " + saved.error().text);
        check(slurp(target) == text, "the file does not hold the text");
        // The first save writes the text twice where the naming is refused.
        const auto steps = calls.steps();
        const bool second_create = steps.size() > 2 && steps[2] == scratch::FileCallStep{FileCall::Create, temp};
        std::ostringstream told;
        for (const auto& step : steps) told << step << ", ";
        check(second_create == c.named, "not made at its name after the refusal: " + told.str());
        // Later ones go straight to the road that works, a copy and the pad's too.
        calls.clear();
        check(save(target, "again\n").has_value() && slurp(target) == "again\n", "the second save");
        std::ostringstream second;
        for (const auto& step : calls.steps()) second << step << ", ";
        check(calls.steps() == scratch::expected_save_steps(temp, target, 6, std::numeric_limits<std::size_t>::max(), true),
              "the second save did not go straight to the working road: " + second.str());
        check(platform::folder_makes_unnamed_files(dir.path()) == !c.named, "the folder's road is misreported");
        auto copy = write_temp_file(dir.path() / "copy.txt", "copy");
        check(copy && slurp(copy->path()) == "copy", "the copy");
        auto pad = write_pad_temp_file(dir.path(), "key.md", 4242, "pad");
        check(pad && slurp(pad->path()) == "pad", "the pad's write");
      }
      check(calls.ended == (c.end != End::None), "the end's pass did not come");
      std::ofstream(report, std::ios::binary) << failures;
    });
    ASSERT_TRUE(child.has_value()) << child.error();
    if (child->code == 77) {
      std::cerr << c.label << ": skipped, /proc cannot be hidden here\n";
      continue;
    }
    EXPECT_EQ(child->code, 0u) << c.label;
    EXPECT_EQ(slurp(report), "") << c.label;
    fs::remove(report);
    EXPECT_TRUE(temporaries_in(dir.path()).empty()) << c.label;
  }
}

TEST(SaveOrder, AWriteThatTakesNothingFailsAndLeavesNothing) {
  scratch::ScratchDir dir;
  const auto target = dir.write("notes.md", "old");
  scratch::FileCallRecorder calls(dir.path());
  calls.limit_writes(0);
  auto temp = write_temp_file(target, "new");
  ASSERT_FALSE(temp.has_value());
  EXPECT_TRUE(temporaries_in(dir.path()).empty());
  EXPECT_EQ(slurp(target), "old");
  // Nothing was flushed or put in place.
  for (const auto& step : calls.steps())
    EXPECT_TRUE(step.call == platform::FileCall::Create || step.call == platform::FileCall::Write) << step;
}

TEST(PutInPlace, ReplaceKeepsPermissions) {
  NOLVA_SKIP_ON_WINDOWS("permission bits");
  scratch::ScratchDir dir;
  const auto script = dir.write("run.sh", "#!/bin/sh\n", true);
  const auto secret = dir.write(".env", "KEY=1\n");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(save(script, "#!/bin/sh\necho hi\n").has_value());
  ASSERT_TRUE(save(secret, "KEY=2\n").has_value());
  EXPECT_EQ(slurp(script), "#!/bin/sh\necho hi\n");
  EXPECT_NE(fs::status(script).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(PutInPlace, MoveNeverReplacesAndAReplaceFromNothingChangesNothing) {
  scratch::ScratchDir dir;
  const auto secret = dir.write(".env", "KEY=1\n");
  ASSERT_TRUE(save(secret, "KEY=2\n").has_value());
  EXPECT_EQ(slurp(secret), "KEY=2\n");

  // A file that appeared after the save looked is never overwritten.
  auto temp = write_held_temp_file(dir.path() / "new.md", "mine");
  ASSERT_TRUE(temp.has_value());
  dir.write("new.md", "theirs");
  auto moved = move_file(*temp, dir.path() / "new.md");
  ASSERT_FALSE(moved.has_value());
  EXPECT_TRUE(moved.error().is(ErrorClass::AlreadyExists));
  EXPECT_EQ(slurp(dir.path() / "new.md"), "theirs");
  EXPECT_EQ(slurp(temp->path()), "mine");
  EXPECT_TRUE(temporaries_in(dir.path()).size() == 1);
}

// In a folder others may write, another file can be put at the temporary's
// name between its writing and its rename. Nothing is done to that file and
// it never takes the target's place; nor is it removed, as it is not the
// save's. A temporary whose name is simply gone is refused alike.
TEST(PutInPlace, ATemporarySwappedForAnotherFileIsNeverPutInPlace) {
  struct Case {
    const char* name;
    bool target_exists;
    bool put_another;  // else the temporary's name is just removed
  } cases[] = {{"swapped, replacing", true, true},
               {"swapped, creating", false, true},
               {"removed, replacing", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch::ScratchDir dir;
    const auto target = dir.path() / "notes.md";
    if (c.target_exists) {
      dir.write("notes.md", "old");
      if (!platform::host_is_windows()) fs::permissions(target, fs::perms(0644));
    }
    auto temp = write_held_temp_file(target, "mine", c.target_exists ? 0600 : 0666);
    ASSERT_TRUE(temp.has_value());
    const fs::path name = temp->path();
    // Moved aside (an open file may be renamed, not removed, on Windows),
    // and another file put in its place.
    fs::rename(name, dir.path() / "aside");
    if (c.put_another) {
      dir.write(platform::path_to_utf8(name.filename()), "theirs");
      if (!platform::host_is_windows()) fs::permissions(name, fs::perms(0600));
    }
    platform::SysError error;
    if (c.target_exists) {
      auto outcome = replace_file(*temp, target);
      auto* failed = std::get_if<FileReplaceOutcome::Failed>(&outcome.result);
      ASSERT_TRUE(failed);
      error = failed->error;
    } else {
      auto moved = move_file(*temp, target);
      ASSERT_FALSE(moved.has_value());
      error = moved.error();
    }
    EXPECT_TRUE(error.is(ErrorClass::TemporaryReplaced)) << error.text;
    EXPECT_FALSE(temp->armed());
    temp = std::unexpected(platform::SysError{});  // the guard goes
    if (c.target_exists) {
      EXPECT_EQ(slurp(target), "old");
      if (!platform::host_is_windows()) {
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0644));
      }
    } else {
      EXPECT_FALSE(fs::exists(target));
    }
    if (c.put_another) {
      EXPECT_EQ(slurp(name), "theirs");
      if (!platform::host_is_windows()) {
        EXPECT_EQ(fs::status(name).permissions() & fs::perms::all, fs::perms(0600));
      }
    }
  }
}

// A temporary put in place whose flush then fails (the folder's, the
// naming's last step, or its own) is in place all the same, and says which
// error the flush met; only a naming that did not happen fails, and leaves
// the target as it was and no temporary.
TEST(PutInPlace, AFlushThatFailsAfterTheNamingLeavesTheFilePlacedAndSaysSo) {
  using platform::FileCall;
  struct Case {
    const char* name;
    std::optional<FileCall> failing;  // none: the target's name is taken
    int error;
    bool replacing;
  } cases[] = {{"the folder's flush, replacing", FileCall::FlushFolder, scratch::io_error_number(), true},
               {"the file's flush, a new name", FileCall::Flush, scratch::disk_full_number(), false},
               {"a name taken meanwhile", std::nullopt, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Windows flushes a folder within the move itself.
    if (platform::host_is_windows() && c.failing == FileCall::FlushFolder) continue;
    scratch::ScratchDir dir;
    const fs::path target = dir.path() / "copy.txt";
    if (c.replacing || !c.failing) dir.write("copy.txt", "old");
    auto temp = write_temp_file(target, "new", 0600);
    ASSERT_TRUE(temp.has_value());
    scratch::FileCallRecorder calls(dir.path());
    if (c.failing) calls.fail_next_flush(*c.failing, c.error);
    auto placed = place_then_flush(*temp, [&](const fs::path& from) -> std::expected<fs::path, PlaceFailure> {
      auto named = c.replacing ? platform::rename_replacing(from, target) : platform::move_file(from, target);
      if (!named) return std::unexpected(PlaceFailure{named.error(), target});
      return target;
    });
    temp = std::unexpected(platform::SysError{});  // the guard goes
    if (c.failing) {
      ASSERT_TRUE(placed.has_value()) << placed.error().text;
      EXPECT_EQ(placed->path, target);
      ASSERT_TRUE(placed->flush_error.has_value());
      EXPECT_EQ(placed->flush_error->text, platform::sys_error(c.error).text);
      EXPECT_EQ(slurp(target), "new");
    } else {
      ASSERT_FALSE(placed.has_value());
      EXPECT_TRUE(placed.error().is(ErrorClass::AlreadyExists)) << placed.error().text;
      EXPECT_EQ(slurp(target), "old");
    }
    EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
  }
}

TEST(ClassifyWriteFailure, ProbesOnlyARefusedPermission) {
  scratch::ScratchDir dir;
  const auto target = dir.write("t", "content");
  const platform::SysError denied{ErrorClass::PermissionDenied, 13, "Permission denied (os error 13)"};
  const platform::SysError busy{ErrorClass::SharingViolation, 16, "busy"};
  // The target can be written, so something else refused: held open.
  EXPECT_EQ(classify_write_failure(target, denied).kind, WriteFailure::Kind::HeldOpen);
  EXPECT_EQ(classify_write_failure(target, busy).kind, WriteFailure::Kind::HeldOpen);
  EXPECT_EQ(classify_write_failure(target, busy).error.code, 16);
  // The probe neither truncates nor creates.
  EXPECT_EQ(slurp(target), "content");
  EXPECT_EQ(classify_write_failure(dir.path() / "absent", denied).kind, WriteFailure::Kind::HeldOpen);
  EXPECT_FALSE(fs::exists(dir.path() / "absent"));
  // A file this process may not write: read-only to its owner, or, for
  // root, a file of the kernel's.
  const auto read_only = dir.write("ro", "x");
  fs::permissions(read_only, fs::perms::owner_read);
  for (fs::path p : {read_only, fs::path("/sys/kernel/notes")}) {
    auto probe = platform::probe_writable(p);
    if (probe || !probe.error().is(ErrorClass::PermissionDenied)) continue;
    EXPECT_EQ(classify_write_failure(p, denied).kind, WriteFailure::Kind::PermissionDenied) << p;
    break;
  }
}

TEST(VerbatimWidePath, PrefixesOnlyLongDriveAndSharePaths) {
  const std::string long_tail(290, 'x');
  struct Case {
    std::string path;
    std::u16string want;
  } cases[] = {
      {"C:\\" + std::string(97, 'a'), u"C:\\" + std::u16string(97, u'a')},
      {"C:\\" + long_tail, u"\\\\?\\C:\\" + std::u16string(290, u'x')},
      {"\\\\srv\\share\\" + long_tail, u"\\\\?\\UNC\\srv\\share\\" + std::u16string(290, u'x')},
      {"\\\\?\\C:\\" + long_tail, u"\\\\?\\C:\\" + std::u16string(290, u'x')},
      {"rel\\" + long_tail, u"rel\\" + std::u16string(290, u'x')},
      {"C:\\\xE2\x82\xAC\xF0\x9F\x98\x80", u"C:\\\u20AC\U0001F600"},
  };
  for (const auto& c : cases) {
    auto got = verbatim_wide_path(c.path);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), u'\0');
    got.pop_back();
    EXPECT_TRUE(got == c.want) << c.path.substr(0, 20);
  }
}

// A child process saves and is killed at each step of the save; the target
// is always the old or the new file whole, and the next save works beside
// what the crash left.
// Ends the process once the given call has been made; writes are cut to 64
// KiB so that an end after the first leaves a part of the text.
class KillAtCall final : public platform::FileCallObserver {
 public:
  explicit KillAtCall(platform::FileCall call) : call_(call) {}
  void made(platform::FileCall call, const fs::path&, std::size_t) override {
    if (call == call_) platform::kill_self();
  }
  std::size_t write_limit(std::size_t wanted) override { return std::min<std::size_t>(wanted, 64 * 1024); }

 private:
  platform::FileCall call_;
};

// Saves `text` to `target` in another process that ends itself at `step`:
// a forked copy of this one, or where there is no fork a program that does
// the same save. True when that process ended as a crash would.
::testing::AssertionResult crash_save_at(platform::FileCall step, const fs::path& target, const std::string& text) {
  if (!platform::host_is_windows()) {
    auto child = platform::run_in_forked_child([&] {
      KillAtCall killer(step);
      platform::set_file_call_observer(&killer);
      (void)save(target, text);
      platform::set_file_call_observer(nullptr);
    });
    if (!child) return ::testing::AssertionFailure() << child.error();
    if (child->signal != "SIGKILL") return ::testing::AssertionFailure() << "ended with code " << child->code;
    return ::testing::AssertionSuccess();
  }
  const auto source = target.parent_path() / "new-text";
  std::ofstream(source, std::ios::binary) << text;
  auto run = platform::run_process(platform::ProcessSpec{
      NOLVA_SAVE_CRASH_CHILD, {std::to_string(int(step)), source.string(), target.string()}, {}, {}, {}});
  fs::remove(source);
  if (!run) return ::testing::AssertionFailure() << run.error().describe();
  // platform::kill_self ends the process with code 137, as SIGKILL shows.
  if (run->exit.code != 137) return ::testing::AssertionFailure() << "ended with code " << run->exit.code << ": " << run->err;
  return ::testing::AssertionSuccess();
}

TEST(CrashDuringSave, LeavesTheOldOrTheNewFileWholeAndTheNextSaveWorksBesideWhatItLeft) {
  using platform::FileCall;
  const std::string old_text(100'000, 'o');
  const std::string new_text = std::string(150'000, 'n') + "end\n";
  struct Case {
    FileCall step;
    bool target_exists;
    bool new_in_place;
  } cases[] = {
      {FileCall::Write, true, false},   {FileCall::Flush, true, false},       {FileCall::Close, true, false},
      {FileCall::Rename, true, true},   {FileCall::FlushFolder, true, true},  {FileCall::Write, false, false},
      {FileCall::Flush, false, false},  {FileCall::Close, false, false},      {FileCall::Rename, false, true},
      {FileCall::FlushFolder, false, true},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Named once written where the file system makes a file with no name.
  const bool unnamed_first = [] {
    scratch::ScratchDir probe;
    return platform::folder_makes_unnamed_files(probe.path());
  }();
  if (unnamed_first) all.insert(all.end(), {{FileCall::Name, true, false}, {FileCall::Name, false, false}});
  // Where a save's temporary stays open until it is in place, it is closed
  // after the rename.
  const bool closed_last = !platform::host_is_windows();
  for (const auto& c : all) {
    scratch::ScratchDir dir;
    const auto target = dir.path() / "notes.md";
    if (c.target_exists) dir.write("notes.md", old_text);
    const auto label = ::testing::Message() << "after " << scratch::file_call_name(c.step)
                                            << (c.target_exists ? ", replacing" : ", creating");
    ASSERT_TRUE(crash_save_at(c.step, target, new_text)) << label;

    const bool new_in_place = c.new_in_place || (closed_last && c.step == FileCall::Close);
    if (new_in_place) {
      EXPECT_TRUE(slurp(target) == new_text) << label;
    } else if (c.target_exists) {
      EXPECT_TRUE(slurp(target) == old_text) << label;
    } else {
      EXPECT_FALSE(fs::exists(target)) << label;
    }

    // A crash before the rename leaves its temporary, which the next save
    // neither uses nor removes; one written with no name yet leaves none.
    const auto left = temporaries_in(dir.path());
    const bool named = !unnamed_first || c.step != FileCall::Write;
    EXPECT_EQ(left.size(), new_in_place || !named ? 0u : 1u) << label;
    ASSERT_TRUE(save(target, "after\n").has_value()) << label;
    EXPECT_EQ(slurp(target), "after\n") << label;
    EXPECT_EQ(temporaries_in(dir.path()), left) << label;
  }
}

// Names beyond ASCII: the temporary beside the file and the rename over it
// find the one file.
TEST(WriteTempFile, NamesBeyondAsciiAreSavedWholeAndLeaveNoTemporary) {
  scratch::ScratchDir dir;
  const auto target = dir.write("\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\xA1\xE3\x83\xA2.md", "old");
  const auto folder = target.parent_path();
  ASSERT_TRUE(save(target, "new \xC3\xA9\n").has_value());
  EXPECT_EQ(slurp(target), "new \xC3\xA9\n");
  EXPECT_TRUE(temporaries_in(folder).empty());

  const auto fresh = folder / platform::path_from_utf8("na\xC3\xAFve file.txt");
  ASSERT_TRUE(save(fresh, "x").has_value());
  EXPECT_EQ(slurp(fresh), "x");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(platform::path_to_utf8(e.path().filename()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"na\xC3\xAFve file.txt", "\xE3\x83\xA1\xE3\x83\xA2.md"}));
}

// Files named like a temporary of the target may be anyone's: committed
// files, another machine's save in progress on a shared folder, what a run
// that crashed left. A save makes its own and touches none of them.
TEST(WriteTempFile, LeavesEveryFileItDidNotMake) {
  scratch::ScratchDir dir;
  const auto target = dir.write("main.c", "int x;\n");
  const std::vector<std::string> look_alikes = {
      ".main.c.4000000.nolva-save~",                 // no such process here
      ".main.c.99999-3.nolva-save~",                 // a later attempt of another
      temp_file_name("main.c", 0, 999999999),        // a run that is gone
      temp_file_name("main.c", 2, 1),                // a process that lives
  };
  for (const auto& name : look_alikes) dir.write(name, "kept: " + name);
  ASSERT_TRUE(save(target, "int y;\n").has_value());
  EXPECT_EQ(slurp(target), "int y;\n");
  for (const auto& name : look_alikes) EXPECT_EQ(slurp(dir.path() / name), "kept: " + name) << name;
  EXPECT_EQ(temporaries_in(dir.path()).size(), look_alikes.size());
}

// Runs a program to its end; false when it cannot be run or fails.
bool run(std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.program = args.front();
  spec.args.assign(args.begin() + 1, args.end());
  auto out = platform::run_process(spec);
  return out && out->exit.success();
}

TEST(DiskFull, ASaveThatCannotBeWrittenLeavesTheOriginalAndNoTemporary) {
  scratch::ScratchDir dir;
  const auto mount_point = dir.path() / "small";
  fs::create_directory(mount_point);
  if (!run({"mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mount_point.string()}))
    GTEST_SKIP() << "no small file system can be mounted here";
  struct Unmount {
    fs::path p;
    ~Unmount() { run({"umount", p.string()}); }
  } unmount{mount_point};

  const auto target = mount_point / "notes.md";
  const std::string old_text(8 * 1024, 'o');
  ASSERT_TRUE(save(target, old_text).has_value());
  // Fill what is left but a little.
  {
    std::ofstream filler(mount_point / "filler", std::ios::binary);
    filler << std::string(40 * 1024, 'f');
  }
  auto failed = save(target, std::string(32 * 1024, 'n'));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, 28) << failed.error().text;  // ENOSPC
  EXPECT_TRUE(slurp(target) == old_text);
  EXPECT_TRUE(temporaries_in(mount_point).empty());
}

}  // namespace
}  // namespace nolva::disk
