#include "panes/git.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "git/repo_fixture.hpp"
#include "platform/env.hpp"
#include "platform/thread_name.hpp"
#include "tui/buffer.hpp"
#include "../drawn_text.hpp"
#include "../skip.hpp"

namespace nolva::panes {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using git::EntryKind;
using git::GitEntry;
using git::GitSnapshot;
using git::GitState;
using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyModifiers;

// git as the worker sees it in these tests: the status answer for each
// directory, and gates that hold a directory's reading until opened.
class ScriptedGit {
 public:
  void answer(const std::filesystem::path& dir, std::string status) {
    std::lock_guard lock(mutex_);
    status_[dir] = std::move(status);
  }
  void hold(const std::filesystem::path& dir) {
    std::lock_guard lock(mutex_);
    held_[dir] = true;
  }
  void release(const std::filesystem::path& dir) {
    {
      std::lock_guard lock(mutex_);
      held_[dir] = false;
    }
    changed_.notify_all();
  }
  // Waits (in real time, for the worker thread) until `dir` has been asked
  // for at least `n` times.
  void wait_for_calls(const std::filesystem::path& dir, std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 20s, [&] { return status_calls_[dir] >= n; });
  }
  std::size_t status_calls(const std::filesystem::path& dir) {
    std::lock_guard lock(mutex_);
    return status_calls_[dir];
  }
  std::size_t toplevel_calls() {
    std::lock_guard lock(mutex_);
    return toplevel_calls_;
  }
  std::size_t log_calls() {
    std::lock_guard lock(mutex_);
    return log_calls_;
  }
  // The file `rev-parse --git-path index` names (git fails without one).
  void index_at(std::filesystem::path index) {
    std::lock_guard lock(mutex_);
    index_ = std::move(index);
  }
  // Each status from now on costs `time` of processor time, as the meter
  // of the worker's git commands counts it.
  void cost(std::chrono::nanoseconds time) {
    std::lock_guard lock(mutex_);
    status_cost_ = time;
  }
  git::CpuMeter meter() {
    return [this] {
      std::lock_guard lock(mutex_);
      return cpu_spent_;
    };
  }
  // The name of the thread that ran git last.
  std::string thread_name() {
    std::lock_guard lock(mutex_);
    return thread_name_;
  }

  git::GitRunner runner() {
    return [this](const std::vector<std::string>& args, const std::filesystem::path& dir,
                  const git::GitEnv&) -> git::GitOutput {
      std::unique_lock lock(mutex_);
      thread_name_ = platform::current_thread_name();
      const std::string command = git::testing::command_of(args);
      if (command == "rev-parse") {
        if (args.at(1) == "--git-path" && index_) return index_->string() + "\n";
        if (args.at(1) != "--show-toplevel") return std::unexpected(git::GitError{git::GitError::Kind::Failed, "no"});
        ++toplevel_calls_;
        return dir.string() + "\n";
      }
      if (command == "log") {
        ++log_calls_;
        return std::string("abc\x1f" "1\x1f" "subject\n");
      }
      if (command != "status") return std::unexpected(git::GitError{git::GitError::Kind::Failed, "no"});
      ++status_calls_[dir];
      cpu_spent_ += status_cost_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !held_[dir]; });
      auto it = status_.find(dir);
      if (it == status_.end()) return std::unexpected(git::GitError{git::GitError::Kind::NotARepository, {}});
      return it->second;
    };
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::filesystem::path, std::string> status_;
  std::map<std::filesystem::path, bool> held_;
  std::map<std::filesystem::path, std::size_t> status_calls_;
  std::size_t toplevel_calls_ = 0;
  std::size_t log_calls_ = 0;
  std::optional<std::filesystem::path> index_;
  std::chrono::nanoseconds status_cost_{};
  std::chrono::nanoseconds cpu_spent_{};
  std::string thread_name_;
};

// Ticks until the outstanding reading is answered; the fake clock does not
// move, so only the worker's reply can end the wait. Returns whether any
// tick asked for a redraw.
bool tick_until_answered(GitPane& pane) {
  bool redraw = false;
  auto give_up = std::chrono::steady_clock::now() + 20s;
  while (pane.pending_since && std::chrono::steady_clock::now() < give_up) {
    redraw = pane.tick() || redraw;
    std::this_thread::yield();
  }
  EXPECT_FALSE(pane.pending_since) << "no answer from the worker";
  return redraw;
}

std::string head_of(const GitPane& pane) {
  if (pane.state.kind != GitState::Kind::Ready) return "<not ready>";
  return pane.state.snapshot->head.value_or("<none>");
}

class GitPaneWorker : public ::testing::Test {
 protected:
  sync::FakeClock clock;
  ScriptedGit git;
  const std::filesystem::path a = "/ws/a";
  const std::filesystem::path b = "/ws/b";

  std::unique_ptr<GitPane> make() {
    return new_git_pane(a, "claude", {"claude"}, {}, {&clock, git.runner(), true, true, git.meter()});
  }
};

TEST_F(GitPaneWorker, CreationShowsReadingWithTheFirstRequestSent) {
  git.answer(a, "# branch.oid 1\0# branch.head main\0"s);
  git.hold(a);
  auto pane = make();
  EXPECT_EQ(pane->state.kind, GitState::Kind::Loading);
  EXPECT_EQ(pane->title(), "git · reading");
  ASSERT_EQ(pane->rows.size(), 1u);
  EXPECT_EQ(git::draw_git_rows(pane->rows[0], 40, false, 0).text(), "reading the repository…");
  EXPECT_TRUE(pane->pending_since);
  git.wait_for_calls(a, 1);
  git.release(a);
  EXPECT_TRUE(tick_until_answered(*pane));
  EXPECT_EQ(pane->title(), "git · main · clean");
  EXPECT_EQ(git.thread_name(), "nolva-git");
}

TEST_F(GitPaneWorker, AWorkerThatNeverStartedIsShownAsStopped) {
  auto pane = new_git_pane(a, "claude", {}, {}, {&clock, git.runner(), false});
  EXPECT_EQ(pane->state, GitState::failed("the git worker stopped"));
  EXPECT_FALSE(pane->worker_alive);
  EXPECT_EQ(pane->title(), "git · error");
  // Further attempts change nothing and ask for no redraw.
  clock.advance(5s);
  EXPECT_FALSE(pane->tick());
  EXPECT_FALSE(request_git_refresh(*pane));
}

TEST_F(GitPaneWorker, AWorkerThatEndsIsShownAsStopped) {
  // A failure escaping a reading ends the worker, never the program.
  git::GitRunner failing = [](const std::vector<std::string>& args, const std::filesystem::path&,
                               const git::GitEnv&) -> git::GitOutput {
    if (args.at(0) == "status") throw std::bad_alloc();
    return std::string("/ws/a\n");
  };
  auto pane = new_git_pane(a, "claude", {}, {}, {&clock, failing, true});
  ASSERT_TRUE(pane->pending_since);
  bool redraw = false;
  auto give_up = std::chrono::steady_clock::now() + 20s;
  while (pane->worker_alive && std::chrono::steady_clock::now() < give_up) {
    redraw = pane->tick() || redraw;
    std::this_thread::yield();
  }
  EXPECT_FALSE(pane->worker_alive);
  EXPECT_TRUE(redraw);
  EXPECT_EQ(pane->state, GitState::failed("the git worker stopped"));
  EXPECT_FALSE(pane->pending_since);
  EXPECT_EQ(git::draw_git_rows(pane->rows[2], 40, false, 0).text(), "the git worker stopped");
  // Nothing is retried, and nothing more is drawn.
  clock.advance(5s);
  EXPECT_FALSE(pane->tick());
  EXPECT_FALSE(pane->pending_since);
}

TEST_F(GitPaneWorker, SlowMarkFromSixTenthsOfASecondUntilTheAnswer) {
  git.answer(a, "# branch.oid 1\0# branch.head main\0"s);
  auto pane = make();
  tick_until_answered(*pane);
  ASSERT_EQ(head_of(*pane), "main");

  // The idle re-read after two seconds, held by the worker.
  git.hold(a);
  clock.advance(1999ms);
  EXPECT_FALSE(pane->tick());
  EXPECT_FALSE(pane->pending_since);
  clock.advance(1ms);
  EXPECT_FALSE(pane->tick());
  ASSERT_TRUE(pane->pending_since);
  clock.advance(599ms);
  EXPECT_FALSE(pane->tick());
  EXPECT_FALSE(pane->slow);
  clock.advance(1ms);
  EXPECT_TRUE(pane->tick());
  EXPECT_TRUE(pane->slow);
  EXPECT_EQ(pane->title(), "git · main · clean …");
  EXPECT_FALSE(pane->tick());  // marked once

  // The same state comes back: no rebuild, but the mark goes.
  git.release(a);
  EXPECT_TRUE(tick_until_answered(*pane));
  EXPECT_FALSE(pane->slow);
  EXPECT_EQ(pane->title(), "git · main · clean");
}

TEST_F(GitPaneWorker, AnUnchangedAnswerCausesNoRedraw) {
  git.answer(a, "# branch.oid 1\0# branch.head main\0? x\0"s);
  auto pane = make();
  tick_until_answered(*pane);
  pane->selected_path = "x";
  const void* rows_before = pane->rows.data();
  clock.advance(2s);
  EXPECT_FALSE(pane->tick());
  EXPECT_FALSE(tick_until_answered(*pane));
  EXPECT_EQ(pane->rows.data(), rows_before);  // not rebuilt
  EXPECT_EQ(git.status_calls(a), 2u);
}

TEST_F(GitPaneWorker, ShownItReadsAgainNoSoonerAfterAnAnswerThanThatReadingTook) {
  git.answer(a, "# branch.oid 1\0# branch.head main\0"s);
  auto pane = make();
  tick_until_answered(*pane);

  // The timed reading takes three seconds.
  git.hold(a);
  clock.advance(2s);
  pane->tick();
  ASSERT_TRUE(pane->pending_since);
  git.wait_for_calls(a, 2);
  clock.advance(3s);
  git.release(a);
  tick_until_answered(*pane);

  // So the next one waits three seconds after that answer, not two.
  clock.advance(2s);
  pane->tick();
  EXPECT_FALSE(pane->pending_since);
  clock.advance(999ms);
  pane->tick();
  EXPECT_FALSE(pane->pending_since);
  clock.advance(1ms);
  pane->tick();
  EXPECT_TRUE(pane->pending_since);
  tick_until_answered(*pane);

  // A quick reading brings the two seconds back.
  clock.advance(2s);
  pane->tick();
  EXPECT_TRUE(pane->pending_since);
  tick_until_answered(*pane);
  EXPECT_EQ(git.status_calls(a), 4u);
}

// The folder of the index copy outlives the view while its worker is still
// inside a git command (which may write there), and goes once it is done.
TEST_F(GitPaneWorker, TheIndexCopysFolderGoesWhenBothTheViewAndItsWorkerAreDone) {
  git.answer(a, "# branch.oid 1\0# branch.head main\0"s);
  scratch::ScratchDir scratch;
  scratch.write("index", "DIRC");
  git.index_at(scratch.path() / "index");
  git.hold(a);
  auto pane = make();
  ASSERT_TRUE(pane->index_folder && pane->index_folder->path());
  const std::filesystem::path folder = pane->index_folder->name();
  git.wait_for_calls(a, 1);
  EXPECT_TRUE(std::filesystem::exists(folder / "index"));
  pane.reset();
  EXPECT_TRUE(std::filesystem::is_directory(folder)) << "removed under the worker's git";
  git.release(a);
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (std::filesystem::exists(folder) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// A folder for temporaries with room for the copy but not for git's rewrite
// of it: the reading is answered in place, the copy given up with a notice
// said once, and later readings go to the index straight away.
TEST(GitPaneCopy, ACopyGitCannotWriteFallsBackToReadingInPlaceSaidOnce) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  git::testing::TempRepo repo;
  repo.init();
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  repo.write("a.txt", "two\n");
  std::mutex mutex;
  std::size_t through_copy = 0, in_place = 0;
  auto runner = [&](const std::vector<std::string>& args, const std::filesystem::path& dir,
                    const git::GitEnv& env) -> git::GitOutput {
    if (git::testing::command_of(args) == "status") {
      const bool copy = std::ranges::any_of(env, [](const auto& pair) { return pair.first == "GIT_INDEX_FILE"; });
      std::lock_guard lock(mutex);
      ++(copy ? through_copy : in_place);
      if (copy) return std::unexpected(git::GitError{git::GitError::Kind::Failed, "index.lock write error. Out of diskspace"});
    }
    return git::run_git(args, dir, env);
  };
  sync::FakeClock clock;
  auto pane = new_git_pane(repo.path(), "claude", {"claude"}, {}, {&clock, runner, true, true, [] { return 0ns; }});
  tick_until_answered(*pane);
  ASSERT_EQ(pane->state.kind, GitState::Kind::Ready) << pane->state.message;
  EXPECT_EQ(pane->state.snapshot->entries, (std::vector<GitEntry>{{"a.txt", std::nullopt, '.', 'M', EntryKind::Ordinary}}));
  ASSERT_TRUE(pane->notice);
  EXPECT_EQ(*pane->notice,
            "the git view reads the index in place: its copy failed (index.lock write error. Out of diskspace)");
  pane->notice.reset();
  refresh_git_next(*pane);
  tick_until_answered(*pane);
  EXPECT_EQ(pane->state.kind, GitState::Kind::Ready);
  EXPECT_EQ(pane->notice, std::nullopt);
  std::lock_guard lock(mutex);
  EXPECT_EQ(through_copy, 1u);
  EXPECT_EQ(in_place, 2u);
}

#ifndef _WIN32
// The view going while its git writes in the copy's folder (an end asked by
// SIGHUP or SIGINT, say): that git is ended, and the folder is gone by the
// time the view is, lock and all.
TEST(GitPaneCopy, TheViewEndsItsGitBeforeItsFolderGoes) {
  scratch::ScratchDir bin;
  bin.write("index", "DIRC");
  // A git that answers the lookups and, asked for a status, takes the
  // copy's lock and stays.
  scratch::write_program(bin.path() / "git", "#!/bin/sh\n"
                                            "case \"$*\" in\n"
                                            "*--show-toplevel*) pwd ;;\n"
                                            "*--git-path*) echo '" + (bin.path() / "index").string() + "'; echo sha1 ;;\n"
                                            "*status*) : > \"$GIT_INDEX_FILE.lock\"; exec sleep 60 ;;\n"
                                            "esac\n");
  scratch::EnvOverride path("PATH", bin.path().string() + ":" + platform::env_var("PATH").value_or("/usr/bin:/bin"));
  sync::FakeClock clock;
  auto pane = new_git_pane(bin.path(), "claude", {"claude"}, {}, {.clock = &clock});
  ASSERT_TRUE(pane->index_folder && pane->index_folder->path());
  const std::filesystem::path folder = pane->index_folder->name();
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!std::filesystem::exists(folder / "index.lock") && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(std::filesystem::exists(folder / "index.lock")) << "git never took the lock";
  pane.reset();
  EXPECT_FALSE(std::filesystem::exists(folder));
}
#endif

// While the watcher sees every change, the timed re-read is a rare safety
// net; where it does not (failed, overflowed, no watcher), every 2 s.
TEST_F(GitPaneWorker, WatchedItRereadsEveryThirtySecondsUnwatchedEveryTwo) {
  git.answer(a, "# branch.oid 1\0# branch.head main\0"s);
  auto pane = make();
  tick_until_answered(*pane);
  pane->watched = true;
  for (int i = 0; i < 29; ++i) {
    clock.advance(1s);
    pane->tick();
    ASSERT_FALSE(pane->pending_since) << "read " << i + 1 << " s after the answer";
  }
  clock.advance(1s);
  pane->tick();
  EXPECT_TRUE(pane->pending_since);
  tick_until_answered(*pane);
  EXPECT_EQ(git.status_calls(a), 2u);

  // A change the watcher reports is read at once all the same, and r too.
  clock.advance(5s);
  refresh_git_soon(*pane);
  EXPECT_TRUE(pane->pending_since);
  tick_until_answered(*pane);
  refresh_git_next(*pane);
  EXPECT_TRUE(pane->pending_since);
  tick_until_answered(*pane);

  // The watch fails: two seconds again.
  pane->watched = false;
  clock.advance(2s);
  pane->tick();
  EXPECT_TRUE(pane->pending_since);
  tick_until_answered(*pane);
  EXPECT_EQ(git.status_calls(a), 5u);
}

TEST_F(GitPaneWorker, HiddenItReadsNeitherOnItsTimerNorForFileChangesButOnceShownAgain) {
  git.answer(a, "# branch.oid 1\0# branch.head main\0"s);
  auto pane = make();
  tick_until_answered(*pane);
  set_git_shown(*pane, false);
  EXPECT_FALSE(pane->pending_since);

  // No readings however long it stays hidden, nor however much changes.
  git.answer(a, "# branch.oid 1\0# branch.head main\0? new\0"s);
  for (int i = 0; i < 50; ++i) {
    clock.advance(1100ms);
    EXPECT_FALSE(refresh_git_soon(*pane));
    clock.advance(100ms);
    refresh_git_soon(*pane);
    pane->tick();
    ASSERT_FALSE(pane->pending_since) << i;
  }
  EXPECT_EQ(git.status_calls(a), 1u);

  // Shown again, it reads once, at once; staying shown asks for nothing more.
  set_git_shown(*pane, true);
  EXPECT_TRUE(pane->pending_since);
  set_git_shown(*pane, true);
  tick_until_answered(*pane);
  EXPECT_EQ(pane->title(), "git · main · 1 changed");
  set_git_shown(*pane, true);
  pane->tick();
  EXPECT_FALSE(pane->pending_since);
  EXPECT_EQ(git.status_calls(a), 2u);
  // ... and reads on its timer again.
  clock.advance(2s);
  pane->tick();
  EXPECT_TRUE(pane->pending_since);
  tick_until_answered(*pane);

  // Shown again while a reading is on its way: that reading serves, unless
  // a file changed meanwhile; then one more follows its answer.
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed while hidden" : "unchanged");
    std::size_t before = git.status_calls(a);
    git.hold(a);
    request_git_refresh(*pane);
    git.wait_for_calls(a, before + 1);
    set_git_shown(*pane, false);
    clock.advance(5s);
    if (changed) refresh_git_soon(*pane);
    set_git_shown(*pane, true);
    git.release(a);
    tick_until_answered(*pane);
    EXPECT_EQ(git.status_calls(a), before + (changed ? 2 : 1));
  }
}

TEST_F(GitPaneWorker, HiddenNeitherTheSlowMarkNorANewStateAsksForAFrame) {
  git.answer(a, "# branch.oid 1\0# branch.head main\0"s);
  auto pane = make();
  tick_until_answered(*pane);
  set_git_shown(*pane, false);

  git.hold(a);
  git.answer(a, "# branch.oid 2\0# branch.head next\0"s);
  request_git_refresh(*pane);
  git.wait_for_calls(a, 2);
  clock.advance(5s);
  EXPECT_FALSE(pane->tick());
  EXPECT_TRUE(pane->slow);  // kept for the title once the view is shown
  EXPECT_EQ(pane->title(), "git · main · clean …");
  git.release(a);
  EXPECT_FALSE(tick_until_answered(*pane));
  EXPECT_FALSE(pane->slow);
  EXPECT_EQ(head_of(*pane), "next");  // the rows follow, unseen

  // Shown, the same reading marks the title and the answer redraws.
  set_git_shown(*pane, true);
  tick_until_answered(*pane);  // the reading shown again asked for
  git.hold(a);
  git.answer(a, "# branch.oid 3\0# branch.head last\0"s);
  request_git_refresh(*pane);
  git.wait_for_calls(a, 4);
  clock.advance(5s);
  EXPECT_TRUE(pane->tick());
  git.release(a);
  EXPECT_TRUE(tick_until_answered(*pane));
  EXPECT_EQ(head_of(*pane), "last");
}

TEST_F(GitPaneWorker, ChangesDuringAReadingFoldIntoOneMoreReading) {
  git.answer(a, "# branch.oid 1\0# branch.head main\0"s);
  git.hold(a);
  auto pane = make();
  git.wait_for_calls(a, 1);
  EXPECT_FALSE(refresh_git_soon(*pane));
  EXPECT_FALSE(refresh_git_soon(*pane));
  ASSERT_EQ(pane->handle_key(KeyEvent::character('r')), KeyOutcome::Handled);
  EXPECT_TRUE(pane->refresh_wanted);
  git.answer(a, "# branch.oid 2\0# branch.head next\0"s);
  git.release(a);
  // The tick that takes the answer sends exactly one further request.
  while (git.status_calls(a) < 2 && pane->pending_since) {
    pane->tick();
    std::this_thread::yield();
  }
  EXPECT_TRUE(pane->pending_since);
  EXPECT_FALSE(pane->refresh_wanted);
  tick_until_answered(*pane);
  EXPECT_EQ(git.status_calls(a), 2u);
  EXPECT_EQ(head_of(*pane), "next");
}

// File changes going on: one reading at a time, and the next no sooner after
// the last answer than a second, nor than four times that reading's length;
// the first change after a quiet second is read at once, or on the answer
// of the reading in flight. Readings are held by the worker so that each
// takes the time the test gives it on the fake clock.
class GitPaneChanges : public GitPaneWorker {
 protected:
  std::unique_ptr<GitPane> pane;
  void SetUp() override {
    git.answer(a, "# branch.oid 1\0# branch.head main\0"s);
    pane = make();
    tick_until_answered(*pane);
    git.hold(a);
  }
  // A test that failed with a reading held lets it go, so that the worker
  // is not left waiting on what the test is about to destroy.
  void TearDown() override {
    git.release(a);
    if (pane->pending_since) tick_until_answered(*pane);
  }
  // The outstanding reading, the n-th, is answered after `length`.
  void answer_after(std::size_t n, sync::Duration length) {
    git.wait_for_calls(a, n);
    ASSERT_EQ(git.status_calls(a), n);
    clock.advance(length);
    git.release(a);
    tick_until_answered(*pane);
    git.hold(a);
  }
  // Changes every 200 ms from now until `until` after the last answer (in
  // the git folders with `git`), ticking after each; whether any tick sent
  // a request.
  bool churn_until(sync::Duration until, bool git = false) {
    while (clock.now() - pane->last_reply + 200ms < until) {
      clock.advance(200ms);
      refresh_git_soon(*pane, git);
      pane->tick();
      if (pane->pending_since) return true;
    }
    clock.advance(until - (clock.now() - pane->last_reply));
    refresh_git_soon(*pane, git);
    pane->tick();
    return bool(pane->pending_since);
  }
  // Changes going on are read no sooner than `at` after the last answer,
  // and then at once.
  bool read_at(sync::Duration at) {
    if (churn_until(at - 1ms)) return false;
    clock.advance(1ms);
    pane->tick();
    return bool(pane->pending_since);
  }
};

TEST_F(GitPaneChanges, GoingOnTheyAreReadAfterTheFloorOrFourTimesTheLastReading) {
  refresh_git_soon(*pane);  // the first change, after a quiet start: at once
  ASSERT_TRUE(pane->pending_since);
  answer_after(2, 300ms);
  ASSERT_TRUE(read_at(1200ms));  // 4 × 300 ms

  // More changes while it is read ask for nothing more until its answer.
  for (int i = 0; i < 5; ++i) {
    clock.advance(10ms);
    refresh_git_soon(*pane);
    pane->tick();
  }
  answer_after(3, 50ms);
  EXPECT_FALSE(pane->pending_since);
  // A quick reading: the floor of a second rules.
  EXPECT_TRUE(read_at(1s));
  answer_after(4, 0ms);
  EXPECT_EQ(git.status_calls(a), 4u);
}

// git's processor time paces as its wall time does, where it is the longer:
// `git status` works on several threads.
TEST_F(GitPaneChanges, AReadingWhoseGitTookMoreProcessorTimeThanItsLengthIsPacedByThat) {
  git.cost(450ms);
  refresh_git_soon(*pane);
  ASSERT_TRUE(pane->pending_since);
  answer_after(2, 300ms);
  git.cost(100ms);
  ASSERT_TRUE(read_at(1800ms));  // 4 × 450 ms, not 4 × 300 ms
  // Cheap again: the length rules.
  answer_after(3, 400ms);
  EXPECT_TRUE(read_at(1600ms));
}

TEST_F(GitPaneChanges, AfterAQuietSecondAChangeIsReadAtOnceOrOnTheAnswerInFlight) {
  // A reading of 2.5 s while changes go on: the timer waits as long after
  // its answer, the changes that came meanwhile ten seconds.
  refresh_git_soon(*pane);
  for (int i = 0; i < 12; ++i) {
    clock.advance(200ms);
    refresh_git_soon(*pane);
  }
  answer_after(2, 100ms);
  clock.advance(899ms);
  refresh_git_soon(*pane);  // 999 ms after the last change: not quiet
  pane->tick();
  EXPECT_FALSE(pane->pending_since);
  clock.advance(1s);
  refresh_git_soon(*pane);  // after a quiet second: at once
  EXPECT_TRUE(pane->pending_since);
  answer_after(3, 0ms);

  // With a reading in flight, the quiet change is read on its answer: the
  // clock stands still while the worker answers both.
  clock.advance(1s);
  request_git_refresh(*pane);
  git.wait_for_calls(a, 4);
  clock.advance(1s);
  refresh_git_soon(*pane);
  EXPECT_EQ(git.status_calls(a), 4u);
  git.release(a);
  tick_until_answered(*pane);
  EXPECT_EQ(git.status_calls(a), 5u);
}

// git writes its records in steps (a stash: its commit, then the index and
// the files): a reading started by the first may catch git halfway, so the
// git folders changing again is read as soon as it is answered, once; a
// change of files alone keeps the pace.
TEST_F(GitPaneChanges, GitWritingOnAfterAQuietChangeIsReadOnTheAnswerOnce) {
  refresh_git_soon(*pane, true);  // after a quiet start: at once
  ASSERT_TRUE(pane->pending_since);
  clock.advance(100ms);
  refresh_git_soon(*pane, true);  // git goes on while it is read
  answer_after(2, 200ms);
  EXPECT_EQ(git.status_calls(a), 3u) << "read again on the answer, not a second later";
  EXPECT_FALSE(churn_until(999ms, true)) << "only once";
  clock.advance(1ms);
  pane->tick();
  ASSERT_TRUE(pane->pending_since);
  answer_after(4, 0ms);

  // Just after the answer to a quiet change counts too.
  clock.advance(2s);
  refresh_git_soon(*pane);
  answer_after(5, 100ms);
  clock.advance(300ms);
  EXPECT_FALSE(refresh_git_soon(*pane, true));
  EXPECT_TRUE(pane->pending_since);
  answer_after(6, 0ms);

  // Files changing on after a quiet change wait on the pace.
  clock.advance(2s);
  refresh_git_soon(*pane);
  answer_after(7, 100ms);
  EXPECT_FALSE(churn_until(999ms));
  EXPECT_EQ(git.status_calls(a), 7u);
}

TEST_F(GitPaneWorker, AStaleAnswerIsDroppedAfterSwitchingWorkspace) {
  git.answer(a, "# branch.oid 1\0# branch.head from-a\0"s);
  git.answer(b, "# branch.oid 2\0# branch.head from-b\0"s);
  git.hold(a);
  git.hold(b);
  auto pane = make();
  git.wait_for_calls(a, 1);

  // The view changed to "reading the repository…": it must be drawn again.
  EXPECT_TRUE(set_git_workspace(*pane, b));
  EXPECT_EQ(pane->generation, 1u);
  EXPECT_EQ(pane->state.kind, GitState::Kind::Loading);
  EXPECT_TRUE(pane->pending_since);  // sent at once

  // a's answer is sent before the worker takes b's request.
  git.release(a);
  git.wait_for_calls(b, 1);
  pane->tick();
  EXPECT_EQ(pane->state.kind, GitState::Kind::Loading);
  EXPECT_EQ(pane->title(), "git · reading");
  EXPECT_TRUE(pane->pending_since);

  git.release(b);
  tick_until_answered(*pane);
  EXPECT_EQ(head_of(*pane), "from-b");
  EXPECT_EQ(pane->state.snapshot->top_level, b);
}

TEST_F(GitPaneWorker, TheTopLevelAndTheLogAreReadAgainOnlyForAnotherPath) {
  git.answer(a, "# branch.oid 1\0"s);
  git.answer(b, "# branch.oid 1\0"s);
  auto pane = make();
  tick_until_answered(*pane);
  set_git_workspace(*pane, a);
  tick_until_answered(*pane);
  // The same folder spelled with a trailing separator is the same path.
  set_git_workspace(*pane, "/ws/a/");
  tick_until_answered(*pane);
  EXPECT_EQ(git.status_calls(a), 3u);
  EXPECT_EQ(git.toplevel_calls(), 1u);
  EXPECT_EQ(git.log_calls(), 1u);
  ASSERT_EQ(pane->state.kind, GitState::Kind::Ready);
  EXPECT_EQ(pane->state.snapshot->commits.size(), 1u);
  // Another checkout starts with an empty log cache, even at the same commit.
  set_git_workspace(*pane, b);
  tick_until_answered(*pane);
  EXPECT_EQ(git.toplevel_calls(), 2u);
  EXPECT_EQ(git.log_calls(), 2u);
  set_git_workspace(*pane, "/ws/not-a-repository");
  tick_until_answered(*pane);
  EXPECT_EQ(pane->state.kind, GitState::Kind::NotARepository);
  EXPECT_EQ(pane->title(), "git · no repo");
}

// ----- status view without a worker --------------------------------------

class GitPaneView : public ::testing::Test {
 protected:
  sync::FakeClock clock{sync::Instant{} + 1h, 1'700'000'000'000};
  std::unique_ptr<GitPane> pane = new_git_pane("/ws", "claude", {}, {}, {&clock, {}, false});

  void show(GitSnapshot snap) {
    pane->state = GitState{GitState::Kind::Ready, std::make_unique<GitSnapshot>(std::move(snap)), {}};
    rebuild_git_rows(*pane);
  }
  static GitSnapshot with(std::vector<GitEntry> entries) {
    GitSnapshot s{"0123456789", "main"};
    s.entries = std::move(entries);
    return s;
  }
  std::string selected_row_path() const {
    return std::get<git::EntryRow>(pane->rows[pane->selectable[pane->selected]]).path;
  }
  KeyOutcome key(KeyEvent k) { return pane->handle_key(k).value(); }
  // Untracked files f0, f1, ...
  static std::vector<GitEntry> untracked_files(int n) {
    std::vector<GitEntry> out;
    for (int i = 0; i < n; ++i) out.push_back({"f" + std::to_string(i), std::nullopt, '?', '?', EntryKind::Untracked});
    return out;
  }
  void draw(tui::Buffer& buf) {
    tui::Frame frame{buf, std::nullopt};
    pane->render(frame, buf.area());
  }
};

const GitEntry kBoth{"both.txt", std::nullopt, 'M', 'M', EntryKind::Ordinary};
const GitEntry kGone{"gone.txt", std::nullopt, '.', 'D', EntryKind::Ordinary};
const GitEntry kDir{"newdir/", std::nullopt, '?', '?', EntryKind::Untracked};
const GitEntry kNew{"new.txt", std::nullopt, '?', '?', EntryKind::Untracked};

TEST_F(GitPaneView, SelectionStaysOnTheNearestOccurrenceOfTheSameFile) {
  show(with({kBoth, kNew}));
  ASSERT_EQ(pane->selectable.size(), 3u);  // Staged both, Changed both, Untracked new
  key(KeyEvent::key(KeyCode::Tab));
  EXPECT_EQ(pane->selected, 1u);
  EXPECT_EQ(pane->selected_path, "both.txt");
  // Rows after it change: the same occurrence stays selected.
  show(with({kBoth, kNew, kDir}));
  EXPECT_EQ(pane->selected, 1u);
  EXPECT_EQ(std::get<git::EntryRow>(pane->rows[pane->selectable[1]]).color, tui::colors::Yellow);
  // A file staged ahead of it shifts the rows: of the two occurrences the
  // one nearest to the old place is kept, so the file stays selected.
  GitEntry added{"aaa.txt", std::nullopt, 'A', '.', EntryKind::Ordinary};
  show(with({added, kBoth, kNew}));
  EXPECT_EQ(pane->selected, 1u);
  EXPECT_EQ(selected_row_path(), "both.txt");
}

TEST_F(GitPaneView, ASelectedFileThatDisappearsKeepsItsIndexWithinTheRows) {
  show(with({kBoth, kNew}));
  key(KeyEvent::key(KeyCode::BackTab));  // wraps to the last row
  EXPECT_EQ(selected_row_path(), "new.txt");
  show(with({kBoth}));
  EXPECT_EQ(pane->selected, 1u);
  EXPECT_EQ(pane->selected_path, "both.txt");
  show(with({}));
  EXPECT_EQ(pane->selected, 0u);
  EXPECT_FALSE(pane->selected_path);
}

TEST_F(GitPaneView, OpenAndAskRequests) {
  show(with({kGone, kDir, kBoth}));
  // Rows: Staged both; Changed gone, both; Untracked newdir/.
  ASSERT_EQ(selected_row_path(), "both.txt");
  EXPECT_EQ(key(KeyEvent::key(KeyCode::Enter)), KeyOutcome::Handled);
  EXPECT_EQ(take_git_open_request(*pane), std::filesystem::path("/ws/both.txt"));
  EXPECT_EQ(take_git_open_request(*pane), std::nullopt);

  // A deleted file opens nothing and clears an older request.
  key(KeyEvent::key(KeyCode::Enter));
  key(KeyEvent::key(KeyCode::Tab));
  ASSERT_EQ(selected_row_path(), "gone.txt");
  key(KeyEvent::key(KeyCode::Enter));
  EXPECT_EQ(pane->open_request, std::nullopt);
  key(KeyEvent::character('?'));
  EXPECT_EQ(pane->ask_request, GitAskRequest{});

  // An untracked directory opens nothing either.
  key(KeyEvent::key(KeyCode::Tab));
  key(KeyEvent::key(KeyCode::Tab));
  ASSERT_EQ(selected_row_path(), "newdir/");
  key(KeyEvent::key(KeyCode::Enter));
  EXPECT_EQ(take_git_open_request(*pane), std::nullopt);

  // With a known top level, paths are joined to it.
  GitSnapshot snap = with({kBoth});
  snap.top_level = "/top";
  show(snap);
  key(KeyEvent::key(KeyCode::Enter));
  EXPECT_EQ(take_git_open_request(*pane), std::filesystem::path("/top/both.txt"));
  key(KeyEvent::character('?'));
  EXPECT_EQ(pane->ask_request, GitAskRequest{std::filesystem::path("/top/both.txt")});
  // F6 asks about nothing, though a file is selected.
  EXPECT_EQ(key(KeyEvent::function(6)), KeyOutcome::Handled);
  EXPECT_EQ(pane->ask_request, GitAskRequest{});

  // Switching workspace drops the open request and the selection.
  key(KeyEvent::key(KeyCode::Enter));
  key(KeyEvent::key(KeyCode::Tab));
  set_git_workspace(*pane, "/other");
  EXPECT_EQ(pane->open_request, std::nullopt);
  EXPECT_EQ(pane->selected, 0u);
  EXPECT_EQ(pane->state.kind, GitState::Kind::Failed);  // no worker here
}

TEST_F(GitPaneView, KeysThatLeaveTheViewAndKeysForTheApp) {
  show(with({kBoth}));
  tui::Buffer buf(tui::Rect{0, 0, 40, 20});
  draw(buf);  // everything fits: scroll keys cannot move
  struct Case {
    KeyEvent key;
    KeyOutcome outcome;
  };
  const Case cases[] = {
      {KeyEvent::key(KeyCode::Esc), KeyOutcome::Ignored},
      {KeyEvent::character('q'), KeyOutcome::Ignored},
      {KeyEvent::character('x'), KeyOutcome::Ignored},
      {KeyEvent::character('r', KeyModifiers::Control), KeyOutcome::Ignored},
      {KeyEvent::character('w', KeyModifiers::Alt), KeyOutcome::Ignored},
      {KeyEvent::key(KeyCode::Left), KeyOutcome::Ignored},
      {KeyEvent::key(KeyCode::Up), KeyOutcome::Ignored},  // a scroll key that cannot move
      {KeyEvent::character('j'), KeyOutcome::Ignored},
  };
  for (const auto& c : cases) EXPECT_EQ(key(c.key), c.outcome) << int(c.key.code) << " " << char(c.key.ch);
  EXPECT_FALSE(pane->start_request);
  EXPECT_FALSE(pane->list_open);

  EXPECT_EQ(key(KeyEvent::character('a')), KeyOutcome::Handled);
  EXPECT_EQ(pane->start_request, (AgentStartRequest{StartKind::Hosted, std::nullopt, "/ws"}));

  EXPECT_EQ(key(KeyEvent::character('w')), KeyOutcome::Handled);
  EXPECT_TRUE(pane->list_open);
  EXPECT_TRUE(pane->places_wanted);
  EXPECT_EQ(pane->title(), "git · worktrees (0)");
  EXPECT_EQ(pane->esc_hint(), "esc→git");
  EXPECT_EQ(key(KeyEvent::key(KeyCode::Esc)), KeyOutcome::Handled);
  EXPECT_FALSE(pane->list_open);
  EXPECT_TRUE(pane->places_wanted);  // sticky

  EXPECT_EQ(key(KeyEvent::character('A')), KeyOutcome::Handled);
  EXPECT_EQ(pane->chooser_directory, std::filesystem::path("/ws"));
  EXPECT_EQ(pane->title(), "git · start an agent in ws");
  EXPECT_EQ(pane->esc_hint(), "esc→list");
  EXPECT_EQ(pane->handle_mouse({pty::MouseEventKind::Down}).value(), KeyOutcome::Handled);
  EXPECT_EQ(key(KeyEvent::key(KeyCode::Esc)), KeyOutcome::Handled);
  EXPECT_EQ(pane->esc_hint(), "esc→agent");
}

TEST_F(GitPaneView, TitleFollowsTheReading) {
  GitSnapshot snap = with({kBoth, {"i", std::nullopt, '!', '!', EntryKind::IgnoredPath}});
  snap.upstream = "origin/main";
  snap.ahead = 2;
  snap.behind = 1;
  show(snap);
  EXPECT_EQ(pane->title(), "git · main ↑2 ↓1 · 1 changed");
  GitSnapshot detached{"0123456789"};
  show(detached);
  EXPECT_EQ(pane->title(), "git · 0123456 · clean");
  show(GitSnapshot{});
  EXPECT_EQ(pane->title(), "git · no branch · clean");
  pane->state = GitState{GitState::Kind::NotFound, nullptr, {}};
  EXPECT_EQ(pane->title(), "git · no git");
  // git allows C1 controls in branch names; the title never carries one.
  show(GitSnapshot{"0123", "csi\xC2\x9B" "31m"});
  EXPECT_EQ(pane->title(), "git · csi\xEF\xBF\xBD" "31m · clean");
}

// ----- drawing ------------------------------------------------------------

TEST_F(GitPaneView, ScrollingKeysMouseAndTheScrollbar) {
  show(with(untracked_files(30)));
  tui::Buffer buf(tui::Rect{0, 0, 30, 10});
  draw(buf);
  auto rows = drawn::rows(buf);
  EXPECT_EQ(rows[0], "main  no upstream            █");
  EXPECT_EQ(rows[9], " ?  f6" + std::string(23, ' ') + "║");
  EXPECT_EQ(pane->scroll.len, 34u);
  EXPECT_EQ(buf.at(29, 9).fg, tui::colors::DarkGray);  // track and thumb alike

  EXPECT_EQ(key(KeyEvent::key(KeyCode::PageDown)), KeyOutcome::Handled);
  EXPECT_EQ(pane->scroll.top, 9u);
  EXPECT_EQ(key(KeyEvent::key(KeyCode::End)), KeyOutcome::Handled);
  EXPECT_EQ(pane->scroll.top, 24u);
  EXPECT_EQ(key(KeyEvent::key(KeyCode::Down)), KeyOutcome::Ignored);
  EXPECT_EQ(pane->handle_mouse({pty::MouseEventKind::ScrollUp}).value(), KeyOutcome::Handled);
  EXPECT_EQ(pane->scroll.top, 21u);
  EXPECT_EQ(pane->scroll_key(KeyEvent::key(KeyCode::Home)).value(), KeyOutcome::Handled);
  EXPECT_EQ(pane->scroll.top, 0u);

  // A press selects the entry row under the pointer.
  EXPECT_EQ(pane->handle_mouse({pty::MouseEventKind::Down, pty::MouseButton::Left, 3, 5}).value(), KeyOutcome::Handled);
  EXPECT_EQ(pane->selected_path, "f2");
  EXPECT_EQ(pane->handle_mouse({pty::MouseEventKind::Down, pty::MouseButton::Left, 3, 0}).value(), KeyOutcome::Ignored);

  // Tab past the view's bottom brings the selection into view.
  for (int i = 0; i < 10; ++i) key(KeyEvent::key(KeyCode::Tab));
  EXPECT_EQ(pane->selected_path, "f12");
  EXPECT_EQ(pane->scroll.top, 6u);

  // Narrower than 24 columns: no scrollbar and the whole width for text.
  tui::Buffer narrow(tui::Rect{0, 0, 20, 4});
  pane->scroll.top = 0;
  draw(narrow);
  EXPECT_EQ(drawn::rows(narrow)[0], "main  no upstream");
  EXPECT_EQ(drawn::rows(narrow)[3], " ?  f0");
}

TEST_F(GitPaneView, UnderNoColorTheSelectedRowIsReversedAcrossTheText) {
  show(with({kBoth, kNew}));
  for (bool no_color : {false, true}) {
    pane->no_color = no_color;
    tui::Buffer buf(tui::Rect{0, 0, 30, 10});
    draw(buf);
    const auto rows = drawn::rows(buf);
    std::size_t selected_row = rows.size();
    for (std::size_t y = 0; y < rows.size() && selected_row == rows.size(); ++y)
      if (rows[y].find("both.txt") != std::string::npos) selected_row = y;
    ASSERT_LT(selected_row, rows.size());
    for (std::uint16_t y = 0; y < 10; ++y)
      for (std::uint16_t x = 0; x < 29; ++x) {
        const tui::Cell& cell = buf.at(x, y);
        const bool selected = y == selected_row;
        EXPECT_EQ(tui::has(cell.modifier, tui::Modifier::Reversed), selected && no_color) << no_color << " " << x << "," << y;
        // The highlighted background stays for a console that shows colour.
        if (selected) { EXPECT_EQ(cell.bg, tui::colors::DarkGray) << x; }
      }
  }
}

TEST_F(GitPaneView, TheWheelKeepsTheTopWithinRowsThatShrankSinceTheLastDrawing) {
  show(with(untracked_files(30)));
  tui::Buffer buf(tui::Rect{0, 0, 30, 10});
  draw(buf);
  ASSERT_EQ(key(KeyEvent::key(KeyCode::End)), KeyOutcome::Handled);
  ASSERT_EQ(pane->scroll.top, 24u);
  show(with(untracked_files(10)));  // 14 rows now: the top may be 4 at most
  EXPECT_EQ(pane->handle_mouse({pty::MouseEventKind::ScrollUp}).value(), KeyOutcome::Handled);
  EXPECT_EQ(pane->scroll.top, 4u);
  EXPECT_EQ(pane->handle_mouse({pty::MouseEventKind::ScrollDown}).value(), KeyOutcome::Ignored);
}

// The tracked files the file watcher drops, listed from the top level with
// the first reading and again when asked: forced past the ignore rules, or
// under a name the watch never enters, even where a rule keeps it in.
TEST(GitPaneInRepository, ListsTheTrackedFilesTheWatcherDropsWhenAsked) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  git::testing::TempRepo repo;
  repo.init();
  repo.write(".gitignore", "*.log\nbuild/\n!node_modules/\n");
  repo.write("sub/a.c", "x\n");
  repo.write("sub/dist", "a file named like a folder the watch leaves out\n");
  repo.write("node_modules/m/i.js", "x\n");
  repo.write("sub/target/t.o", "x\n");
  repo.write("keep.log", "x\n");
  repo.write("build/out.txt", "x\n");
  repo.write("untracked.log", "x\n");
  repo.git({"add", ".gitignore", "sub", "node_modules"});
  repo.git({"add", "-f", "keep.log", "build/out.txt"});
  repo.git({"commit", "-q", "-m", "first"});

  sync::FakeClock clock;
  auto pane = new_git_pane(repo.path() / "sub", "claude", {}, {}, {&clock, git::run_git, true});
  // The list comes after the reading, once no other request follows it.
  auto listed = [&](std::chrono::milliseconds within) {
    const auto give_up = std::chrono::steady_clock::now() + within;
    while (!pane->dropped && std::chrono::steady_clock::now() < give_up) {
      pane->tick();
      std::this_thread::sleep_for(5ms);
    }
    return pane->dropped.has_value();
  };
  tick_until_answered(*pane);
  ASSERT_TRUE(listed(20s));
  EXPECT_TRUE(pane->dropped->known);
  EXPECT_EQ(pane->dropped->paths,
            (std::vector<std::string>{"build/out.txt", "keep.log", "node_modules/m/i.js", "sub/dist", "sub/target/t.o"}));
  pane->dropped.reset();
  request_git_refresh(*pane);
  tick_until_answered(*pane);
  EXPECT_FALSE(listed(4 * git::kListingGrace)) << "listed only when asked";
  pane->list_dropped = true;
  request_git_refresh(*pane);
  EXPECT_FALSE(pane->list_dropped);
  tick_until_answered(*pane);
  EXPECT_TRUE(listed(20s));

  // Outside a repository there is nothing to list: not known.
  scratch::ScratchDir plain;
  pane->dropped.reset();
  set_git_workspace(*pane, plain.path());
  tick_until_answered(*pane);
  ASSERT_TRUE(listed(20s));
  EXPECT_FALSE(pane->dropped->known);
}

TEST(GitPaneInRepository, ReadsAndDrawsARealRepository) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  git::testing::TempRepo repo;
  repo.init();
  repo.write("keep.txt", "one\n");
  repo.write("conflict.txt", "base\n");
  repo.write("dir/old.txt", "moving\n");
  repo.write("sub/stays.txt", "here\n");
  repo.commit_all("first commit");
  repo.conflict_on("conflict.txt");
  repo.write("keep.txt", "one\ntwo\n");
  repo.git({"add", "keep.txt"});
  repo.git({"mv", "dir/old.txt", "moved.txt"});
  repo.write("keep.txt", "one\ntwo\nthree\n");
  repo.write("fresh.txt", "new\n");

  sync::FakeClock clock{sync::Instant{} + 1h, (1'700'000'000ull + 3 * 3600) * 1000};
  auto pane = new_git_pane(repo.path() / "sub", "claude", {}, {}, {&clock, git::run_git, true});
  tick_until_answered(*pane);
  ASSERT_EQ(pane->state.kind, GitState::Kind::Ready) << pane->state.message;
  EXPECT_EQ(pane->state.snapshot->top_level, repo.path());

  tui::Buffer buf(tui::Rect{0, 0, 40, 20});
  tui::Frame frame{buf, std::nullopt};
  pane->render(frame, buf.area());
  std::vector<std::string> expected = {
      "main  no upstream",
      "",
      "Conflicts (1)",
      " UU conflict.txt",
      "",
      "Staged (2)  +1 -0",
      " M  keep.txt                      +1 -0",
      " R  dir/old.txt → moved.txt       +0 -0",
      "",
      // The unmerged file's own diff is counted in the totals too.
      "Changed (1)  +5 -0",
      " M  keep.txt                      +1 -0",
      "",
      "Untracked (1)",
      " ?  fresh.txt",
      "",
      "Recent",
      " " + repo.git({"rev-parse", "--short", "HEAD"}).substr(0, 7) + "  3h ours",
  };
  auto rows = drawn::rows(buf);
  rows.resize(expected.size());
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(pane->title(), "git · main · 4 changed");

  // The first entry row is selected and drawn on dark gray.
  EXPECT_EQ(buf.at(0, 3).bg, tui::colors::DarkGray);
  ASSERT_EQ(pane->handle_key(KeyEvent::key(KeyCode::Enter)).value(), KeyOutcome::Handled);
  EXPECT_EQ(take_git_open_request(*pane), repo.path() / "conflict.txt");
}

// A name that is not UTF-8 is drawn with a replacement character, but the
// file opened is the one on disk, by its bytes.
TEST(GitPaneInRepository, AChangedFileWhoseNameIsNotUtf8OpensByItsBytes) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  NOLVA_SKIP_ON_WINDOWS("file names are UTF-16 there");
  git::testing::TempRepo repo;
  repo.init();
  repo.write("sub/bad\xffname", "one\n");
  repo.commit_all("first commit");
  repo.write("sub/bad\xffname", "one\ntwo\n");

  sync::FakeClock clock{sync::Instant{} + 1h, (1'700'000'000ull + 3 * 3600) * 1000};
  auto pane = new_git_pane(repo.path(), "claude", {}, {}, {&clock, git::run_git, true});
  tick_until_answered(*pane);
  ASSERT_EQ(pane->state.kind, GitState::Kind::Ready) << pane->state.message;
  tui::Buffer buf(tui::Rect{0, 0, 40, 12});
  tui::Frame frame{buf, std::nullopt};
  pane->render(frame, buf.area());
  EXPECT_EQ(drawn::rows(buf)[3], " M  sub/bad\uFFFDname                  +1 -0");

  ASSERT_EQ(pane->handle_key(KeyEvent::key(KeyCode::Enter)).value(), KeyOutcome::Handled);
  const auto opened = take_git_open_request(*pane);
  EXPECT_EQ(opened, repo.path() / "sub" / "bad\xffname");
  ASSERT_TRUE(opened);
  EXPECT_TRUE(std::filesystem::is_regular_file(*opened));
}

TEST(GitPaneInRepository, AnUpstreamAheadAndBehindAndNamesHoldingAnyByte) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  git::testing::TempRepo upstream;
  upstream.init();
  upstream.write("a.txt", "a\n");
  upstream.commit_all("base");
  git::testing::TempRepo work;
  work.git({"clone", "-q", upstream.path().string(), "."});
  work.write("b.txt", "b\n");
  work.commit_all("local one");
  work.write("c.txt", "c\n");
  work.commit_all("local two");
  upstream.write("d.txt", "d\n");
  upstream.commit_all("upstream");
  work.git({"fetch", "-q"});
  work.write("with space.txt", "x");
  work.write("new\nline", "x");
  work.write("esc\x1b[2Jx", "x");
  work.write("bad\xffname", "x");

  sync::FakeClock clock{sync::Instant{} + 1h, (1'700'000'000ull + 3 * 3600) * 1000};
  auto pane = new_git_pane(work.path(), "claude", {}, {}, {&clock, git::run_git, true});
  tick_until_answered(*pane);
  ASSERT_EQ(pane->state.kind, GitState::Kind::Ready) << pane->state.message;

  tui::Buffer buf(tui::Rect{0, 0, 40, 12});
  tui::Frame frame{buf, std::nullopt};
  pane->render(frame, buf.area());
  const std::string hash = work.git({"rev-parse", "--short", "HEAD"}).substr(0, 7);
  std::vector<std::string> expected = {
      "main \u2192 origin/main  \u21912  \u21931",
      "",
      "Untracked (4)",
      " ?  bad\uFFFDname",
      " ?  esc\uFFFD[2Jx",
      " ?  new\uFFFDline",
      " ?  with space.txt",
      "",
      "Recent",
      " " + hash + "  3h local two",
  };
  auto rows = drawn::rows(buf);
  rows.resize(expected.size());
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(pane->title(), "git \u00b7 main \u21912 \u21931 \u00b7 4 changed");
  // No cell holds a control character.
  for (std::uint16_t y = 0; y < 12; ++y)
    for (std::uint16_t x = 0; x < 40; ++x)
      for (unsigned char ch : buf.at(x, y).symbol()) EXPECT_TRUE(ch >= 0x20 && ch != 0x7f) << x << "," << y;
}

}  // namespace
}  // namespace nolva::panes
