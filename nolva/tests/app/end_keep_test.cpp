#include "app/end_keep.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "app_fixture.hpp"
#include "disk/recovery.hpp"
#include "panes/viewer/viewer.hpp"
#include "platform/host.hpp"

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
    keep.note("pad", 1, [&] { return EndKeep::Keep([&] { ++writes; }); });
    keep.end_round();
  };
  EndKeep stuck;
  record(stuck);
  stuck.keep_now();
  stuck.keep_now();
  EXPECT_EQ(writes, 1);

  EndKeep answered;
  record(answered);
  answered.retire();
  answered.keep_now();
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
  keep.keep_now();

  // The editor's text as the file's recovery copy, offered when it is opened
  // again; the pad's under a name of its own; neither file touched.
  const disk::RecoveryRead copy = disk::read_recovery_copy(*drafts, fs::canonical(fx.root / "notes.txt"));
  const auto* found = std::get_if<disk::RecoveryCopy>(&copy.result);
  ASSERT_NE(found, nullptr) << "no recovery copy of the edited file";
  EXPECT_EQ(found->text, "edit-kept againfirst line\n");
  const auto pads = holding(*drafts, "pad-kept");
  ASSERT_EQ(pads.size(), 1u);
  EXPECT_EQ(slurp(pads.front()).find("pad-kept!"), std::string::npos);
  EXPECT_EQ(holding(*drafts, "queued-kept").size(), 1u);
  EXPECT_EQ(slurp(fx.root / "notes.txt"), "first line\n");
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

}  // namespace
}  // namespace nolva::app
