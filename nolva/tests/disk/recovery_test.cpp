#include "disk/recovery.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "../skip.hpp"
#include "disk/atomic_save.hpp"
#include "../test_files.hpp"
#include "platform/console_modes.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"

namespace nolva::disk {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::sys_seconds;

using scratch::slurp;

// The end of the path line in this process's copies: its PID namespace
// where the system tells it, then the writer, after the last tab.
std::string writer_suffix() {
  const CopyWriter self = this_writer();
  std::string out;
  if (self.pid_namespace)
    out = fmt::format("\tpid namespace: {} {}", self.pid_namespace->device, self.pid_namespace->inode);
  return out + (self.started ? fmt::format("\twriter: {} {}", self.pid, *self.started)
                             : fmt::format("\twriter: {} unknown", self.pid));
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) out.push_back(platform::path_to_utf8(entry.path().filename()));
  return out;
}

struct Drafts : ::testing::Test {
  scratch::ScratchDir dir;
  fs::path root = dir.path() / "repo";
  fs::path drafts = dir.path() / "profile" / "drafts";
  fs::path edited = root / "src" / "Main.rs";
  sync::FakeClock clock{sync::Instant{}, 1'700'000'123'456};
  void SetUp() override { fs::create_directories(root / "src"); }
};

TEST_F(Drafts, ACopyIsWrittenOwnerOnlyAndReadBack) {
  const std::string bytes = "fn main() {}\r\n";
  const auto base = base_identity_of(bytes);
  EXPECT_EQ(base, (BaseIdentity{14, 0x2af6f24b0fe39984ULL}));
  ASSERT_EQ(write_recovery_copy(drafts, root, edited, "fn main() {\n    \xC3\xA9\n}\n", base, clock), std::nullopt);

  const auto copy = recovery_copy_path(drafts, edited);
  EXPECT_EQ(copy.parent_path(), drafts);
  EXPECT_TRUE(copy.filename().string().starts_with("main.rs-")) << copy;
  EXPECT_TRUE(copy.filename().string().ends_with(".txt")) << copy;
  EXPECT_NE(copy, recovery_copy_path(drafts, root / "docs" / "Main.rs"));

  EXPECT_EQ(slurp(copy), fmt::format("nolva recovery copy 1\npath: {}{}\nbase: 14:{:016x}\nsaved: 1700000123\ntext: 21\n"
                                     "fn main() {{\n    \xC3\xA9\n}}\n",
                                     edited.string(), writer_suffix(), base.hash));
  EXPECT_EQ(scratch::access_of(copy), "owner only");
  EXPECT_EQ(scratch::access_of(drafts), "owner only");
  if (!platform::host_is_windows()) {
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(drafts).permissions() & fs::perms::all, fs::perms::owner_all);
  }

  auto read = read_recovery_copy(drafts, edited);
  EXPECT_EQ(read.result, (RecoveryRead::Result{RecoveryCopy{base, sys_seconds(seconds(1'700'000'123)),
                                                            "fn main() {\n    \xC3\xA9\n}\n", this_writer()}}));

  // A second copy replaces the first whole and leaves no temporary.
  ASSERT_EQ(write_recovery_copy(drafts, root, edited, "", std::nullopt, sync::FakeClock{sync::Instant{}, 0}),
            std::nullopt);
  EXPECT_EQ(read_recovery_copy(drafts, edited).result, (RecoveryRead::Result{RecoveryCopy{std::nullopt, std::nullopt, "", this_writer()}}));
  EXPECT_TRUE(slurp(copy).ends_with("base: none\nsaved: unknown\ntext: 0\n"));
  EXPECT_EQ(std::distance(fs::directory_iterator(drafts), fs::directory_iterator()), 1);

  // Taking the name only while it is free leaves a copy there whole.
  EXPECT_EQ(take_recovery_copy(drafts, root, edited, "other", std::nullopt, clock), false);
  EXPECT_EQ(read_recovery_copy(drafts, edited).result, (RecoveryRead::Result{RecoveryCopy{std::nullopt, std::nullopt, "", this_writer()}}));
  EXPECT_EQ(std::distance(fs::directory_iterator(drafts), fs::directory_iterator()), 1);

  ASSERT_EQ(remove_recovery_copy(drafts, edited), std::nullopt);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(take_recovery_copy(drafts, root, edited, "taken", std::nullopt, clock), true);
  EXPECT_EQ(std::get<RecoveryCopy>(read_recovery_copy(drafts, edited).result).text, "taken");
  ASSERT_EQ(remove_recovery_copy(drafts, edited), std::nullopt);
  EXPECT_EQ(remove_recovery_copy(drafts, edited), std::nullopt);
  EXPECT_EQ(read_recovery_copy(drafts, edited).result, (RecoveryRead::Result{RecoveryRead::NoCopy{}}));
}

void expect_path_line(const Drafts& t, const fs::path& odd, const std::string& shown) {
  ASSERT_EQ(write_recovery_copy(t.drafts, t.root, odd, "x", std::nullopt, t.clock), std::nullopt);
  const auto content = slurp(recovery_copy_path(t.drafts, odd));
  // The root's text and separator as the system writes them, then the name.
  std::string want = platform::path_to_utf8(t.root / "x");
  want.pop_back();
  EXPECT_NE(content.find("path: " + want + shown + writer_suffix() + "\n"), std::string::npos) << content;
  EXPECT_EQ(std::get<RecoveryCopy>(read_recovery_copy(t.drafts, odd).result).text, "x");
}

TEST_F(Drafts, APathWithALineFeedStaysOneLineOfText) {
  expect_path_line(*this, root / "a\nb\r.md", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD.md");
  // A tab would look like the start of the writer.
  expect_path_line(*this, root / "a\twriter: 1 2", "a\xEF\xBF\xBDwriter: 1 2");
}

TEST_F(Drafts, APathWithBytesThatAreNotUtf8StaysOneLineOfText) {
  NOLVA_SKIP_ON_WINDOWS("a name of raw bytes that are not UTF-8");
  expect_path_line(*this, root / "a\nb\r\xE9.md", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD.md");
}

// A profile and an edited file named beyond ASCII: the copy lands in the
// drafts folder that is there, names the file in UTF-8 and reads back.
TEST_F(Drafts, NamesBeyondAsciiKeepAndFindTheirCopy) {
  const auto profile = dir.path() / platform::path_from_utf8("Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC");
  const auto wide_drafts = profile / "drafts";
  const auto memo = root / platform::path_from_utf8("\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\xA1\xE3\x83\xA2.md");
  ASSERT_EQ(write_recovery_copy(wide_drafts, root, memo, "\xC3\xA9\n", std::nullopt, clock), std::nullopt);

  const auto copy = recovery_copy_path(wide_drafts, memo);
  EXPECT_EQ(copy.parent_path(), wide_drafts);
  EXPECT_TRUE(fs::is_regular_file(copy)) << platform::path_to_utf8(copy);
  EXPECT_NE(slurp(copy).find("path: " + platform::path_to_utf8(memo) + writer_suffix() + "\n"), std::string::npos);
  EXPECT_EQ(std::get<RecoveryCopy>(read_recovery_copy(wide_drafts, memo).result).text, "\xC3\xA9\n");
  EXPECT_NE(copy, recovery_copy_path(wide_drafts, root / platform::path_from_utf8("\xE3\x83\xA1\xE3\x83\xA2.md")));

  ASSERT_EQ(remove_recovery_copy(wide_drafts, memo), std::nullopt);
  EXPECT_FALSE(fs::exists(copy));
}

TEST_F(Drafts, CopiesAreNeverKeptInsideTheWorkspace) {
  const auto inside = root / ".drafts";
  const std::string refusal = fmt::format(
      "nolva did not keep a recovery copy of {}: the drafts directory, {}, is inside this workspace, and a copy of "
      "unsaved text there would be committed with the work. Save to keep what you typed.",
      edited.string(), inside.string());
  EXPECT_EQ(write_recovery_copy(inside, root, edited, "x", std::nullopt, clock), CopyProblem{refusal});
  EXPECT_FALSE(fs::exists(inside));
}

TEST_F(Drafts, ADraftsFolderLinkedIntoTheWorkspaceIsCaughtOnceFollowed) {
  NOLVA_SKIP_ON_WINDOWS("symbolic links made with symlink()");
  fs::create_directories(dir.path() / "profile");
  fs::create_directories(root / "kept");
  fs::create_directory_symlink(root / "kept", drafts);
  auto via_link = write_recovery_copy(drafts, root, edited, "x", std::nullopt, clock);
  ASSERT_TRUE(via_link.has_value());
  EXPECT_TRUE(via_link->text.starts_with("nolva did not keep a recovery copy of")) << via_link->text;
  EXPECT_FALSE(via_link->placed);
  EXPECT_TRUE(fs::is_empty(root / "kept"));
}

TEST_F(Drafts, AFolderThatCannotBeMadeIsToldWithTheReason) {
  std::ofstream(dir.path() / "profile") << "a file where the folder should be";
  auto failed = write_recovery_copy(drafts, root, edited, "x", std::nullopt, clock);
  EXPECT_EQ(failed, CopyProblem{fmt::format("nolva could not keep a recovery copy of {} in {}: {}. What "
                                            "you typed is still on screen; save to keep it.",
                                            edited.string(), drafts.string(),
                                            platform::not_a_directory_error().text)});
}

TEST_F(Drafts, DamagedCopiesAreLeftWhereTheyAreAndSaidToBeUnreadable) {
  const auto copy = recovery_copy_path(drafts, edited);
  const std::string reason = fmt::format(
      "nolva found a recovery copy of {} at {} and could not read it: it is not a recovery copy this nolva can read. It "
      "has been left where it is.",
      edited.string(), copy.string());
  const std::string good_base = "base: 3:00000000000000ff\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool readable;
  } cases[] = {
      {"good", "nolva recovery copy 1\npath: p\n" + good_base + "saved: 5\ntext: 3\nabc", true},
      {"plus signs", "nolva recovery copy 1\npath: p\nbase: +3:+0000000000000ff\nsaved: +5\ntext: +3\nabc", true},
      {"upper-case hex", "nolva recovery copy 1\npath: p\nbase: 3:00000000000000FF\nsaved: 5\ntext: 3\nabc", true},
      {"one byte more", "nolva recovery copy 1\npath: p\n" + good_base + "saved: 5\ntext: 3\nabcd", false},
      {"one byte less", "nolva recovery copy 1\npath: p\n" + good_base + "saved: 5\ntext: 3\nab", false},
      {"last header without lf", "nolva recovery copy 1\npath: p\n" + good_base + "saved: 5\ntext: 0", false},
      {"version 2", "nolva recovery copy 2\npath: p\n" + good_base + "saved: 5\ntext: 0\n", false},
      {"None", "nolva recovery copy 1\npath: p\nbase: None\nsaved: 5\ntext: 0\n", false},
      {"15 hex digits", "nolva recovery copy 1\npath: p\nbase: 3:0000000000000ff\nsaved: 5\ntext: 0\n", false},
      {"no path line", "nolva recovery copy 1\n" + good_base + "saved: 5\ntext: 0\n", false},
      {"text not utf-8", "nolva recovery copy 1\npath: p\n" + good_base + "saved: 5\ntext: 1\n\xFF", false},
      {"time past the system's", "nolva recovery copy 1\npath: p\n" + good_base + "saved: 18446744073709551615\ntext: 0\n",
       false},
      {"magic only", "nolva recovery copy 1\n", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    fs::create_directories(drafts);
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << c.bytes;
    auto read = read_recovery_copy(drafts, edited);
    if (c.readable) {
      EXPECT_TRUE(std::holds_alternative<RecoveryCopy>(read.result)) << c.name;
    } else {
      EXPECT_EQ(read.result, (RecoveryRead::Result{RecoveryRead::Unreadable{reason}})) << c.name;
    }
    EXPECT_EQ(slurp(copy), c.bytes) << c.name;
  }
}

TEST_F(Drafts, ACopyThatIsNotARegularFileIsToldMidSentenceAndLeftAlone) {
  NOLVA_SKIP_ON_WINDOWS("a link to /dev/null");
  const auto copy = recovery_copy_path(drafts, edited);
  fs::create_directories(drafts);
  fs::create_symlink("/dev/null", copy);
  EXPECT_EQ(read_recovery_copy(drafts, edited).result,
            (RecoveryRead::Result{RecoveryRead::Unreadable{fmt::format(
                "nolva found a recovery copy of {} at {} and could not read it: not a regular file. It has been left "
                "where it is.",
                edited.string(), copy.string())}}));
  EXPECT_TRUE(fs::is_symlink(copy));
}

// The writer rides at the end of the path line: a copy without it (an older
// nolva's) reads as before, and one with it still reads in an older nolva,
// which takes the line whole.
TEST_F(Drafts, TheWriterIsReadFromThePathLineAndMayBeMissing) {
  const auto copy = recovery_copy_path(drafts, edited);
  const std::string rest = "\nbase: none\nsaved: 5\ntext: 1\nx";
  struct Case {
    const char* name;
    std::string path_line;
    std::optional<CopyWriter> writer;
  } cases[] = {
      {"none", "path: /r/a.md", std::nullopt},
      {"pid and start", "path: /r/a.md\twriter: 4242 987654321", CopyWriter{4242, 987654321}},
      {"start unknown", "path: /r/a.md\twriter: 4242 unknown", CopyWriter{4242, std::nullopt}},
      {"a tab in an older path", "path: /r/a\tb.md", std::nullopt},
      {"no start", "path: /r/a.md\twriter: 4242", std::nullopt},
      {"not a number", "path: /r/a.md\twriter: 42x 1", std::nullopt},
      {"its PID namespace before it", "path: /r/a.md\tpid namespace: 4 4026531836\twriter: 4242 987654321",
       CopyWriter{4242, 987654321, platform::PidNamespace{4, 4026531836}}},
      {"a namespace not told in numbers", "path: /r/a.md\tpid namespace: 4 x\twriter: 4242 1", std::nullopt},
      {"a namespace of one number", "path: /r/a.md\tpid namespace: 4\twriter: 4242 1", std::nullopt},
      // As an older nolva reads it: whatever follows the writer hides it.
      {"a namespace after the writer", "path: /r/a.md\twriter: 4242 1\tpid namespace: 4 5", std::nullopt},
  };
  for (const auto& c : cases) {
    fs::create_directories(drafts);
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << "nolva recovery copy 1\n" << c.path_line << rest;
    auto read = read_recovery_copy(drafts, edited);
    ASSERT_TRUE(std::holds_alternative<RecoveryCopy>(read.result)) << c.name;
    EXPECT_EQ(std::get<RecoveryCopy>(read.result).text, "x") << c.name;
    EXPECT_EQ(std::get<RecoveryCopy>(read.result).writer, c.writer) << c.name;
    EXPECT_EQ(recovery_copy_writer(drafts, edited), c.writer) << c.name;
  }
}

// Every flush stalls (a hung network disk), and a save waits in the first,
// its recovery copy's, when the process ends: by an end whose deadline
// passes, where the end's keeper writes its copy without waiting for the
// disk, or by a kill. The copy was put in place before its flush, so either
// way the text is under the copy's own name, where opening the file finds
// it, and no temporary is left in drafts.
TEST_F(Drafts, AnEndOrAKillWhileEveryFlushStallsLeavesTheCopyUnderItsNameAndNoTemporary) {
  if (platform::host_is_windows()) GTEST_SKIP() << "no end signals or fork on this system";
  class StallFlushes final : public platform::FileCallObserver {
   public:
    StallFlushes() { platform::set_file_call_observer(this); }
    void made(platform::FileCall, const fs::path&, std::size_t) override {}
    void flushing(platform::FileCall, const fs::path&) override {
      stalled_.store(true);
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    bool stalled() const { return stalled_.load(); }

   private:
    std::atomic<bool> stalled_{false};
  };
  for (const bool killed : {false, true}) {
    const char* label = killed ? "killed" : "ended past the deadline";
    fs::remove_all(drafts);
    auto child = platform::run_in_forked_child([&] {
      platform::install_fatal_handlers(std::chrono::milliseconds(100));
      static StallFlushes stall;
      // As the end's keeper writes over this window's own copy.
      platform::set_end_keeper([&] {
        auto failed = write_recovery_copy(drafts, root, edited, "the keeper's text\n", std::nullopt, clock);
        return std::string(failed ? "lost\n" : "kept\n");
      });
      std::thread([&] { (void)write_recovery_copy(drafts, root, edited, "the save's text\n", std::nullopt, clock); })
          .detach();
      while (!stall.stalled()) std::this_thread::yield();
      if (killed) platform::kill_self();
      platform::signal_self(SIGTERM);
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // an exit path that never comes
    });
    ASSERT_TRUE(child.has_value()) << child.error();
    EXPECT_EQ(child->signal, killed ? "SIGKILL" : "SIGTERM") << label;
    const RecoveryRead read = read_recovery_copy(drafts, edited);
    const auto* copy = std::get_if<RecoveryCopy>(&read.result);
    ASSERT_NE(copy, nullptr) << label << ": no recovery copy in " << ::testing::PrintToString(names_in(drafts));
    EXPECT_EQ(copy->text, killed ? "the save's text\n" : "the keeper's text\n") << label;
    EXPECT_EQ(names_in(drafts), std::vector{recovery_copy_path(drafts, edited).filename().string()}) << label;
  }
}

// What gone runs left in drafts: each of their temporaries is taken up as
// its copy where it holds the latest whole text, or removed; nothing of a
// running window's, another user's or a name of another shape is touched,
// nor anything beside a copy that cannot be read.
TEST_F(Drafts, ASweepTakesUpAGoneRunsLatestCopiesAndRemovesTheRestOfItsTemporaries) {
  const CopyWriter self = this_writer();
  ASSERT_TRUE(self.started.has_value());
  // This process's id with another start: a run that is gone, its id since
  // taken (the id in the temporary's name must be the writer's).
  const CopyWriter gone{self.pid, *self.started + 1};
  constexpr std::uint32_t kNoProcess = 4'194'305;  // past every system's largest id
  fs::create_directories(drafts);
  const fs::path made = dir.path() / "made";
  // A whole copy written by `writer`, at `name` in drafts, `age` seconds old.
  const auto copy_at = [&](const std::string& name, const std::string& text, const CopyWriter& writer, int age) {
    EXPECT_EQ(write_recovery_copy(made, root, edited, text, std::nullopt, clock, writer), std::nullopt);
    const fs::path to = drafts / name;
    fs::rename(recovery_copy_path(made, edited), to);
    fs::last_write_time(to, fs::file_time_type::clock::now() - std::chrono::seconds(age));
    return to;
  };
  const auto temp_of = [&](const std::string& target, std::uint32_t pid) {
    return temp_file_name(target, 0, pid);
  };
  const std::string key = recovery_copy_path(drafts, edited).filename().string();
  const std::string missing_key = "gone.md-00000000000000aa.txt";
  const std::string other_key = "notes.md-0123456789abcdef.txt";
  const std::string same_key = "same.md-00000000000000bb.txt";
  const std::string kept = "main.rs-0123456789abcdef-20261215-093000.txt";
  // The time `clock` gives the copies, as kept names carry it.
  const std::string at = "-20231114-221523.txt";
  const std::string key_kept = key.substr(0, key.size() - 4) + at;
  const std::string other_kept = other_key.substr(0, other_key.size() - 4) + at;
  // The file's copy missing: a killed save's whole copy is put in its place.
  copy_at(temp_of(missing_key, gone.pid), "the killed save's text\n", gone, 5);
  // Beside an older copy with other text: it takes the copy's place, and the
  // older is kept under a name of its own.
  copy_at(other_key, "older\n", gone, 60);
  copy_at(temp_of(other_key, gone.pid), "newer\n", gone, 5);
  // Beside a newer one (a window that resumed an older copy, typed and quit
  // while this one's rename stalled): it is kept under a name of its own,
  // here the next one free.
  copy_at(key, "newest\n", gone, 1);
  copy_at(temp_of(key, gone.pid), "stale\n", gone, 30);
  copy_at(key_kept, "kept at an end\n", gone, 60);
  // Beside its own text: it goes.
  copy_at(same_key, "same\n", gone, 60);
  copy_at(temp_of(same_key, gone.pid), "same\n", gone, 5);
  // Beside a kept copy with other text: both kept.
  copy_at(kept, "kept earlier\n", gone, 60);
  copy_at(temp_of(kept, gone.pid), "kept later\n", gone, 5);
  // Cut short, its writer gone: removed.
  ASSERT_TRUE(platform::write_new_file(drafts / temp_of("cut-0123456789abcdef.txt", kNoProcess),
                                       "nolva recovery copy 1\npath: /x", 0600));
  // Left alone: this run's own, a running window's, one beside a copy that
  // cannot be read, names of another shape.
  const std::vector<std::string> stay = {
      temp_of("mine-0123456789abcdef.txt", self.pid),
      temp_of("unreadable-0123456789abcdef.txt", kNoProcess - 1),
      "unreadable-0123456789abcdef.txt",
      ".x.txt.12ab.nolva-save~",
      "x.txt.4194305.nolva-save~",
      ".x.txt.4194305.nolva-save",
  };
  copy_at(stay[0], "this run's\n", self, 5);
  copy_at(stay[1], "beside what cannot be read\n", CopyWriter{kNoProcess - 1, std::nullopt}, 5);
  for (std::size_t i = 2; i < stay.size(); ++i) dir.write("profile/drafts/" + stay[i], "anything");
  // A window in another PID namespace, whose id names no process here.
  std::optional<std::string> contained;
  if (self.pid_namespace) {
    const CopyWriter there{kNoProcess - 3, 1, platform::PidNamespace{0, self.pid_namespace->inode + 1}};
    contained = copy_at(temp_of("contained-0123456789abcdef.txt", there.pid), "a container's\n", there, 5)
                    .filename()
                    .string();
  }
  // Another user's, where the tests may give a file away.
  std::optional<std::string> others;
  if (auto nobody = platform::account_of("nobody"); nobody && !platform::host_is_windows()) {
    const fs::path theirs = copy_at(temp_of("theirs-0123456789abcdef.txt", kNoProcess - 2), "theirs\n", gone, 5);
    if (platform::set_file_owner(theirs, *nobody)) others = theirs.filename().string();
    else fs::remove(theirs);
  }

  sweep_drafts(drafts, self);
  const auto text_of = [&](const std::string& name) -> std::string {
    auto copy = parse_recovery_copy(slurp(drafts / name));
    return copy ? copy->text : "(not a copy)";
  };
  const std::string key_kept_next = key_kept.substr(0, key_kept.size() - 4) + "-1.txt";
  const std::string kept_next = "main.rs-0123456789abcdef-20261215-093000-1.txt";
  const std::pair<std::string, std::string> texts[] = {
      {missing_key, "the killed save's text\n"},
      {other_key, "newer\n"},
      {other_kept, "older\n"},
      {key, "newest\n"},
      {key_kept, "kept at an end\n"},
      {key_kept_next, "stale\n"},
      {same_key, "same\n"},
      {kept, "kept earlier\n"},
      {kept_next, "kept later\n"},
  };
  std::vector<std::string> want;
  for (const auto& [name, text] : texts) {
    EXPECT_EQ(text_of(name), text) << name;
    want.push_back(name);
  }
  want.insert(want.end(), stay.begin(), stay.end());
  if (others) want.push_back(*others);
  if (contained) want.push_back(*contained);
  std::vector<std::string> got = names_in(drafts);
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  // Opening the file names what was kept beside its copy.
  EXPECT_EQ(copies_kept_aside(drafts, edited), std::vector<fs::path>{drafts / key_kept_next});
  EXPECT_EQ(copies_kept_aside(dir.path() / "elsewhere", edited), std::vector<fs::path>{});
  fs::remove(drafts / key_kept_next);
  EXPECT_EQ(copies_kept_aside(drafts, edited), std::vector<fs::path>{}) << "a copy since removed";

  // Once a run: a leftover made later waits for the next run.
  copy_at(temp_of("later-0123456789abcdef.txt", gone.pid), "later\n", gone, 5);
  sweep_drafts(drafts, self);
  EXPECT_TRUE(fs::exists(drafts / temp_of("later-0123456789abcdef.txt", gone.pid)));
}

TEST(WriterState, TellsThisWindowARunningOneAndOneThatIsGone) {
  const CopyWriter self = this_writer();
  ASSERT_TRUE(self.started.has_value()) << "this system does not tell when a process started";
  auto spawned = platform::spawn_process(platform::ProcessSpec{platform::host_is_windows() ? "cmd" : "cat", {}, {},
                                                               {}, platform::StdinMode::Pipe});
  ASSERT_TRUE(spawned.has_value()) << spawned.error().describe();
  std::optional<platform::ChildProcess> child(std::move(*spawned));
  const CopyWriter other{child->id(), platform::process_start_time(child->id())};
  ASSERT_TRUE(other.started.has_value());
  struct Case {
    const char* name;
    std::optional<CopyWriter> writer;
    WriterState want;
  } cases[] = {
      {"an older nolva's copy", std::nullopt, WriterState::Gone},
      {"this window", self, WriterState::This},
      {"another that runs", other, WriterState::Running},
      {"its id taken by a later process", CopyWriter{other.pid, *other.started + 1}, WriterState::Gone},
      {"a start it did not know", CopyWriter{other.pid, std::nullopt}, WriterState::Running},
      {"no such process", CopyWriter{0, 1}, WriterState::Gone},
  };
  for (const auto& c : cases) EXPECT_EQ(writer_state(c.writer, self), c.want) << c.name;

  // A window in another PID namespace (a container on the same home
  // folder): its id and start name no process here, or another one, so it
  // is running as far as this window can tell. Without a namespace on
  // either side it is judged by its id and start as above.
  const platform::PidNamespace ours{7, 4026531836};
  const platform::PidNamespace theirs{7, 4026532174};
  CopyWriter me = self;
  me.pid_namespace = ours;
  CopyWriter unknown_here = self;
  unknown_here.pid_namespace.reset();
  struct NamespaceCase {
    const char* name;
    CopyWriter writer;
    const CopyWriter& self;
    WriterState want;
  } namespace_cases[] = {
      {"no such process there", CopyWriter{0, 1, theirs}, me, WriterState::Running},
      {"its id and start another process's here", CopyWriter{other.pid, *other.started + 1, theirs}, me,
       WriterState::Running},
      {"this window's id and start there", CopyWriter{self.pid, self.started, theirs}, me, WriterState::Running},
      {"no such process in this namespace", CopyWriter{0, 1, ours}, me, WriterState::Gone},
      {"this window", me, me, WriterState::This},
      {"a copy that does not say", CopyWriter{0, 1}, me, WriterState::Gone},
      {"a window whose system does not say", CopyWriter{0, 1, theirs}, unknown_here, WriterState::Gone},
  };
  for (const auto& c : namespace_cases) EXPECT_EQ(writer_state(c.writer, c.self), c.want) << c.name;
  const std::uint32_t pid = other.pid;
  child.reset();
  // Once it has ended, its id is free or another process's.
  EXPECT_EQ(writer_state(other, self), WriterState::Gone) << pid;
}

TEST(ParseBase, TakesALengthAndSixteenHexDigits) {
  struct Case {
    const char* text;
    std::optional<BaseIdentity> want;
  } cases[] = {
      {"0:0000000000000000", BaseIdentity{0, 0}},
      {"18446744073709551615:ffffffffffffffff", BaseIdentity{UINT64_MAX, UINT64_MAX}},
      {"18446744073709551616:ffffffffffffffff", std::nullopt},
      {":0000000000000000", std::nullopt},
      {"+:0000000000000000", std::nullopt},
      {"1 :0000000000000000", std::nullopt},
      {"10000000000000000", std::nullopt},
      {"1:00000000000000000", std::nullopt},
      {"1:000000000000000g", std::nullopt},
      {"1:-000000000000001", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_base(c.text), c.want) << c.text;
}

TEST(NextLine, StopsAtAMissingLineFeedOrBytesThatAreNotText) {
  std::string_view rest = "one\ntwo\n\xFF\nlast";
  EXPECT_EQ(next_line(rest), "one");
  EXPECT_EQ(next_line(rest), "two");
  EXPECT_EQ(next_line(rest), std::nullopt);
  EXPECT_EQ(rest, "\xFF\nlast");
  rest = "last";
  EXPECT_EQ(next_line(rest), std::nullopt);
}

}  // namespace
}  // namespace nolva::disk
