#include "app/end_keep.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "app_fixture.hpp"
#include "disk/recovery.hpp"
#include "panes/viewer/viewer.hpp"
#include "platform/console_modes.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/path_text.hpp"

namespace nolva::app {
namespace {

namespace fs = std::filesystem;
using testing::AppFixture;

// One round of recording with the given sources and versions.
void round(EndKeep& keep, const std::map<std::string, std::uint64_t>& sources, int& made) {
  keep.begin_round();
  for (const auto& [key, version] : sources) keep.note(key, version, [&] {
      ++made;
      return EndKeep::Keep{};
    });
  keep.end_round();
}

TEST(EndKeep, CopiesATextOnlyWhenItChangedAndForgetsWhatIsNoLongerUnsaved) {
  EndKeep keep;
  int made = 0;
  round(keep, {{"pad", 1}, {"editor", 1}}, made);
  EXPECT_EQ(made, 2);
  round(keep, {{"pad", 1}, {"editor", 1}}, made);
  EXPECT_EQ(made, 2) << "an unchanged text is not copied again";
  round(keep, {{"pad", 1}, {"editor", 2}}, made);
  EXPECT_EQ(made, 3);
  // The pad saved: it is no longer kept at an end.
  round(keep, {{"editor", 2}}, made);
  EXPECT_EQ(keep.keys(), std::vector<std::string>{"editor"});
  round(keep, {{"pad", 1}, {"editor", 2}}, made);
  EXPECT_EQ(made, 4) << "a source noted again after it was forgotten is copied afresh";
}

TEST(EndKeep, WritesOnceAndNothingOnceTheLoopKeptItAll) {
  int writes = 0;
  auto record = [&](EndKeep& keep) {
    keep.begin_round();
    keep.note("pad", 1, [&] {
      return EndKeep::Keep([&] {
        ++writes;
        return std::optional<disk::KeptNote>(disk::KeptNote{disk::KeptNote::Kind::Kept, "unsaved pad", "/d/p.txt", {}});
      });
    });
    keep.end_round();
  };
  EndKeep stuck;
  record(stuck);
  EXPECT_EQ(stuck.keep_now(), "nolva kept unsaved pad in /d/p.txt\n");
  EXPECT_EQ(stuck.keep_now(), "");
  EXPECT_EQ(writes, 1);
  EXPECT_FALSE(stuck.take_for_exit_path()) << "the end's keeper has begun: the exit path keeps nothing more";

  EndKeep answered;
  record(answered);
  ASSERT_TRUE(answered.take_for_exit_path());
  answered.exit_path_kept("nolva kept unsaved pad in /d/q.txt\n");
  EXPECT_EQ(answered.keep_now(), "nolva kept unsaved pad in /d/q.txt\n")
      << "the end names what the exit path kept, which it may not live to say";
  EXPECT_EQ(writes, 1) << "the loop's exit path kept the text; the end writes nothing over it";
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file in `dir` whose text holds `needle`.
std::vector<fs::path> holding(const fs::path& dir, std::string_view needle) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (slurp(entry.path()).find(needle) != std::string::npos) out.push_back(entry.path());
  return out;
}

// The profile folder in a scratch folder of the test's own, set before the
// application is built so that its pads and drafts live there.
struct ProfileFixture {
  scratch::ScratchDir profile;
  scratch::EnvOverride var{platform::host_is_windows() ? "APPDATA" : "XDG_CONFIG_HOME", profile.path().string()};
};

class EndKeepAppTest : public ::testing::Test, protected ProfileFixture {
 protected:
  AppFixture fx;
};

TEST_F(EndKeepAppTest, AnEndTheLoopCannotAnswerKeepsTheLastRecordedPadEditorAndQueueText) {
  App& app = fx.app;
  const auto drafts = disk::drafts_dir();
  ASSERT_TRUE(drafts);
  ASSERT_EQ(app.files.drafts, drafts);
  {
    std::ofstream(fx.root / "notes.txt", std::ios::binary) << "first line\n";
  }
  ASSERT_TRUE(panes::viewer::open_document(app.files, fx.root / "notes.txt"));
  ASSERT_EQ(panes::viewer::open_edit_session(app.files), panes::KeyOutcome::Handled);
  for (char c : std::string("edit-kept a")) (void)panes::viewer::edit_view_key(app.files, pty::KeyEvent::character(c));
  panes::PadPane& pad = app.workspaces.front().pad;
  for (char c : std::string("pad-kept")) ASSERT_TRUE(pad.handle_key(pty::KeyEvent::character(c)));
  ASSERT_TRUE(pad.has_unsaved_edits());
  app.queue.editor = "queued-kept";

  EndKeep keep;
  record_end_keep(app, keep);
  EXPECT_EQ(keep.keys().size(), 3u);
  // More typing in the same run (one undo step), recorded by the next turn.
  for (char c : std::string("gain")) (void)panes::viewer::edit_view_key(app.files, pty::KeyEvent::character(c));
  record_end_keep(app, keep);
  // Typed after the last turn: the stuck loop never recorded it.
  (void)pad.handle_key(pty::KeyEvent::character('!'));
  const std::string told = keep.keep_now();

  // The editor's text as the file's recovery copy, offered when it is opened
  // again; the pad's under a name of its own; neither file touched.
  const disk::RecoveryRead copy = disk::read_recovery_copy(*drafts, fs::canonical(fx.root / "notes.txt"));
  const auto* found = std::get_if<disk::RecoveryCopy>(&copy.result);
  ASSERT_NE(found, nullptr) << "no recovery copy of the edited file";
  EXPECT_EQ(found->text, "edit-kept againfirst line\n");
  const auto pads = holding(*drafts, "pad-kept");
  ASSERT_EQ(pads.size(), 1u);
  EXPECT_EQ(slurp(pads.front()).find("pad-kept!"), std::string::npos);
  const auto queues = holding(*drafts, "queued-kept");
  ASSERT_EQ(queues.size(), 1u);
  EXPECT_EQ(slurp(fx.root / "notes.txt"), "first line\n");
  // Each file named for the user, as the lines after an ordinary exit do.
  for (const fs::path& kept : {disk::recovery_copy_path(*drafts, fs::canonical(fx.root / "notes.txt")), pads.front(),
                               queues.front()})
    EXPECT_NE(told.find(" " + platform::path_to_utf8(kept)), std::string::npos) << kept << " unnamed in:\n" << told;
  EXPECT_NE(told.find("nolva kept unsaved notes.txt as a recovery copy in "), std::string::npos) << told;
}

TEST_F(EndKeepAppTest, AnotherWindowsRecoveryCopyIsNotWrittenOver) {
  App& app = fx.app;
  const auto drafts = disk::drafts_dir();
  ASSERT_TRUE(drafts);
  {
    std::ofstream(fx.root / "notes.txt", std::ios::binary) << "first line\n";
  }
  ASSERT_TRUE(panes::viewer::open_document(app.files, fx.root / "notes.txt"));
  ASSERT_EQ(panes::viewer::open_edit_session(app.files), panes::KeyOutcome::Handled);
  (void)panes::viewer::edit_view_key(app.files, pty::KeyEvent::character('X'));
  EndKeep keep;
  record_end_keep(app, keep);
  // Meanwhile a window of an earlier run's process wrote its own copy.
  const fs::path edited = fs::canonical(fx.root / "notes.txt");
  ASSERT_FALSE(disk::write_recovery_copy(*drafts, fx.root, edited, "theirs\n", std::nullopt,
                                         sync::SteadyClock::instance(), disk::CopyWriter{1, 1}));
  keep.keep_now();
  const disk::RecoveryRead copy = disk::read_recovery_copy(*drafts, edited);
  const auto* found = std::get_if<disk::RecoveryCopy>(&copy.result);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->text, "theirs\n");
  EXPECT_EQ(holding(*drafts, "Xfirst line").size(), 1u) << "the text is kept under a name of its own";
}

// Opens notes.txt ("first line") in the editor.
void edit_notes(AppFixture& fx) {
  {
    std::ofstream(fx.root / "notes.txt", std::ios::binary) << "first line\n";
  }
  ASSERT_TRUE(panes::viewer::open_document(fx.app.files, fx.root / "notes.txt"));
  ASSERT_EQ(panes::viewer::open_edit_session(fx.app.files), panes::KeyOutcome::Handled);
}

void type(App& app, std::string_view text) {
  for (char c : text) (void)panes::viewer::edit_view_key(app.files, pty::KeyEvent::character(c));
}

// The loop writes the editor's recovery copy inside a turn (keys and Ctrl+S
// handled in one batch), after the turn that the end's snapshot is of: the
// copy on disk is newer than the snapshot and stays, the one copy of the
// text. A snapshot newer than the copy still replaces it.
TEST_F(EndKeepAppTest, TheEndNeverWritesItsSnapshotOverANewerCopyNorKeepsATextTwice) {
  App& app = fx.app;
  const auto drafts = disk::drafts_dir();
  ASSERT_TRUE(drafts);
  edit_notes(fx);
  const fs::path edited = fs::canonical(fx.root / "notes.txt");
  auto write_copy = [&] { app.files.keep_due_recovery_copy(); };
  struct Case {
    const char* name;
    std::vector<std::function<void()>> turns;  // the snapshot is taken after them
    std::vector<std::function<void()>> after;  // what the loop did past the snapshot
    std::string kept;
  };
  const std::vector<Case> cases = {
      {"no copy yet", {[&] { type(app, "A1"); }}, {[&] { type(app, "A2"); }, write_copy}, "A1A2"},
      {"a copy written before",
       {[&] { type(app, "B1"); }, write_copy},
       {[&] { type(app, "B2"); }, write_copy},
       "B1B2"},
      {"the snapshot newer than the copy",
       {[&] { type(app, "C1"); }, write_copy, [&] { type(app, "C2"); }},
       {},
       "C1C2"},
  };
  std::string typed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndKeep keep;
    for (const auto& turn : c.turns) turn();
    record_end_keep(app, keep);
    for (const auto& step : c.after) step();
    (void)keep.keep_now();
    const disk::RecoveryRead copy = disk::read_recovery_copy(*drafts, edited);
    const auto* found = std::get_if<disk::RecoveryCopy>(&copy.result);
    ASSERT_NE(found, nullptr);
    typed += c.kept;
    EXPECT_EQ(found->text, typed + "first line\n");
    EXPECT_EQ(holding(*drafts, c.kept.substr(0, 2)).size(), 1u) << "the text is kept once";
  }
}

// Holds the first file the given thread creates in `dir` until released.
class HoldFirstCreate final : public platform::FileCallObserver {
 public:
  explicit HoldFirstCreate(fs::path dir) : dir_(std::move(dir)) { platform::set_file_call_observer(this); }
  ~HoldFirstCreate() { platform::set_file_call_observer(nullptr); }
  void hold_on(std::thread::id thread) { thread_ = thread; }
  void made(platform::FileCall call, const fs::path& p, std::size_t) override {
    // A file made with no name is told by its folder.
    const bool in_dir = p == dir_ || p.parent_path() == dir_;
    if (call != platform::FileCall::Create || !in_dir || std::this_thread::get_id() != thread_) return;
    std::unique_lock lock(mutex_);
    if (held_) return;
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  void await_held() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  fs::path dir_;
  std::atomic<std::thread::id> thread_{};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

// The loop comes back just as the deadline passes: the end's keeper has
// begun writing (its first write held) when the exit path gets to keep.
// One of them keeps each text, once; the other writes nothing.
TEST_F(EndKeepAppTest, TheExitPathAndTheEndKeeperKeepEachTextOnceWhicheverComesFirst) {
  App& app = fx.app;
  const auto drafts = disk::drafts_dir();
  ASSERT_TRUE(drafts);
  edit_notes(fx);
  type(app, "raced ");
  panes::PadPane& pad = app.workspaces.front().pad;
  for (char c : std::string("pad-raced")) ASSERT_TRUE(pad.handle_key(pty::KeyEvent::character(c)));
  app.queue.editor = "queued-raced";
  EndKeep keep;
  record_end_keep(app, keep);
  fs::create_directories(*drafts);
  std::string told;
  {
    HoldFirstCreate hold(*drafts);
    std::thread keeper([&] {
      hold.hold_on(std::this_thread::get_id());
      told = keep.keep_now();
    });
    hold.await_held();
    std::vector<std::string> after_exit{"stale"};
    keep_on_exit_path(app, keep, &after_exit);
    EXPECT_TRUE(after_exit.empty()) << "the keeper names what it kept";
    hold.release();
    keeper.join();
  }
  for (const char* text : {"raced first line", "queued-raced"})
    EXPECT_EQ(holding(*drafts, text).size(), 1u) << text << " in " << ::testing::PrintToString(holding(*drafts, ""));
  // The pad's text in drafts or saved in its own file, not both.
  ASSERT_TRUE(pad.store().path);
  EXPECT_EQ(holding(*drafts, "pad-raced").size() + (slurp(*pad.store().path).find("pad-raced") != std::string::npos),
            1u);
  EXPECT_NE(told.find("pad"), std::string::npos) << told;
}

}  // namespace
}  // namespace nolva::app
