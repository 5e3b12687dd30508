// The Windows child runner, with the pseudo-console library's small test
// program in place of the POSIX tests' shell scripts.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../../test_files.hpp"
#include "helpers/heartbeat.hpp"
#include "nolva_pty/descendants.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"

namespace nolva::platform {
namespace {

using namespace std::chrono_literals;

// NOLVA_TEST_CHILD names the test child program. It is made absolute against the current folder at
// the time of the call.
std::string test_child() { return std::filesystem::absolute(NOLVA_TEST_CHILD).string(); }

// Builds a spec that runs the test child with the given steps as its arguments. The tests read
// these as steps carried out in order, for example "print", "to out" and then "exit", "4".
ProcessSpec child(std::vector<std::string> steps) {
  ProcessSpec spec;
  spec.program = test_child();
  spec.args = std::move(steps);
  return spec;
}

// A file or folder in this run's own scratch folder, removed at its end.
std::filesystem::path scratch_file(const std::string& name) {
  // A function-local static, so every test in the run shares one folder. Each test therefore uses
  // its own names, such as beat-limit and beat-drop.
  static const scratch::ScratchDir dir;
  return dir.path() / name;
}

using test_child::beat;
using test_child::stopped_beating;

// Polls every 20 ms, for up to 20 s, until beat(file) returns at least two characters. It returns
// false if that never happens.
bool beats(const std::filesystem::path& file) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (beat(file).size() < 2) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(WindowsProcess, RunCapturesBothStreamsAndTheExitCode) {
  auto ran = run_process(child({"print", "to out", "error", "to err", "exit", "4"}));
  ASSERT_TRUE(ran) << ran.error().message;
  // The child's lines come back ending in "\r\n", unchanged by the runner.
  EXPECT_EQ(ran->out, "to out\r\n");
  EXPECT_EQ(ran->err, "to err\r\n");
  // Exit code 4, with the second field of ProcessExit empty.
  EXPECT_EQ(ran->exit, (ProcessExit{4, std::nullopt}));
}

// A run's child adds its processor time, not its wall time, to the total
// of the thread that waited for it. Wine reports another process's times
// only roughly (a start alone can count a fifth of a second, a busy child
// little more), so here a sleep counts less than it lasts and a busy child
// counts at all.
TEST(WindowsProcess, AChildsProcessorTimeCountsForTheThreadThatWaitedForIt) {
  auto before = children_cpu_time();
  ASSERT_TRUE(run_process(child({"sleep", "1500"})));
  // The child sleeps for 1500 ms. Counting under 1000 ms shows that its wall time was not added.
  EXPECT_LT(children_cpu_time() - before, 1000ms) << "a sleeping child counted its wall time";
  before = children_cpu_time();
  ASSERT_TRUE(run_process(child({"spin", "300"})));
  EXPECT_GT(children_cpu_time() - before, 0ms);
}

TEST(WindowsProcess, ArgumentsEnvironmentAndFolderReachTheChild) {
  // The arguments test quoting: a space, an empty argument, an embedded quote, a trailing
  // backslash and a path. The child prints each one in brackets, so empty values and trailing
  // characters show.
  auto spec = child({"cwd", "env", "NOLVA_RUN_VALUE", "args", "two words", "", "q\"x", "back\\", "C:\\a\\b"});
  // A non-ASCII value checks that the environment passes through encoding intact.
  spec.env = {{"NOLVA_RUN_VALUE", "ümlaut"}};
  const auto dir = scratch_file("a folder");
  std::filesystem::create_directories(dir);
  spec.cwd = dir;
  auto ran = run_process(spec);
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(ran->out, dir.string() + "\r\nümlaut\r\n[two words]\r\n[]\r\n[q\"x]\r\n[back\\]\r\n[C:\\a\\b]\r\n");
}

TEST(WindowsProcess, EnvironmentPairsReplaceInheritedVariablesOfAnyCase) {
  // Windows names ignore case: a pair replaces the inherited variable
  // rather than standing beside it, where the child might read either.
  ASSERT_TRUE(set_env_var("NOLVA_RUN_REPLACED", "inherited"));
  ASSERT_TRUE(set_env_var("NOLVA_RUN_KEPT", "kept"));
  auto spec = child({"env", "NOLVA_RUN_REPLACED", "env", "NOLVA_RUN_KEPT", "env", "NOLVA_RUN_ADDED"});
  // The lower-case name must replace the inherited upper-case NOLVA_RUN_REPLACED.
  spec.env = {{"nolva_run_replaced", "given"}, {"NOLVA_RUN_ADDED", "added"}};
  auto ran = run_process(spec);
  (void)unset_env_var("NOLVA_RUN_REPLACED");
  (void)unset_env_var("NOLVA_RUN_KEPT");
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(ran->out, "given\r\nkept\r\nadded\r\n");
}

TEST(WindowsProcess, LargeOutputOnBothStreamsDoesNotStall) {
  // More than a pipe holds on each stream, written alternately.
  auto ran = run_process(child({"flood", "2000"}));
  ASSERT_TRUE(ran) << ran.error().message;
  // Each stream carries 2000 lines of 102 bytes, that is 204000 bytes.
  EXPECT_EQ(ran->out.size(), 2000u * 102);
  EXPECT_EQ(ran->err.size(), 2000u * 102);
  EXPECT_TRUE(ran->exit.success());
}

TEST(WindowsProcess, OutputPastTheLimitEndsTheChild) {
  // A flood that would not end for hours is ended once a stream passes the
  // limit; one within it is read whole.
  auto endless = child({"flood", "1000000000"});
  endless.output_limit = 64 * 1024;
  auto ran = run_process(endless);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, SpawnError::Kind::TooMuchOutput);
  // A limit of 64 * 1024 = 65536 bytes is reported as "64 KiB".
  EXPECT_EQ(ran.error().message, "it printed more than 64 KiB");
  // Even with a 60 s time limit, the output limit is the one that ends this run.
  auto timed = run_process(endless, 60'000ms);
  ASSERT_FALSE(timed);
  EXPECT_EQ(timed.error().kind, SpawnError::Kind::TooMuchOutput);

  auto within = child({"flood", "100"});
  // The limit equals the exact output of 100 * 102 = 10200 bytes. Output that reaches the limit
  // without passing it is read whole.
  within.output_limit = 100 * 102;
  auto whole = run_process(within);
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(whole->out.size(), 100u * 102);
}

TEST(WindowsProcess, AChildWithinItsTimeLimitIsReadWhole) {
  auto ran = run_process(child({"print", "done", "exit", "4"}), 20'000ms);
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(ran->out, "done\r\n");
  EXPECT_EQ(ran->exit.code, 4u);
}

TEST(WindowsProcess, PipedInputReachesTheChildAndAGoneReaderIsAnError) {
  auto spec = child({"read-line"});
  spec.stdin_mode = StdinMode::Pipe;
  auto started = spawn_process(spec);
  ASSERT_TRUE(started) << started.error().message;
  PipeWriter in = started->take_stdin();
  PipeReader out = started->take_stdout();
  ASSERT_TRUE(in.write_all("hello\n"));
  auto text = out.read_all();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "got:hello\r\n");
  ASSERT_TRUE(started->wait());
  // The child is gone: writing is an error value.
  EXPECT_FALSE(in.write_all(std::string(1 << 17, 'x')));
}

TEST(WindowsProcess, StartFailuresSayWhy) {
  // A bare name found nowhere on PATH gives NotFound, and the message carries os error 2.
  auto missing = spawn_process(ProcessSpec{.program = "nolva-no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, SpawnError::Kind::NotFound);
  EXPECT_NE(missing.error().message.find("(os error 2)"), std::string::npos) << missing.error().message;

  auto spec = child({"exit", "0"});
  spec.cwd = scratch_file("no such folder");
  auto no_folder = spawn_process(spec);
  ASSERT_FALSE(no_folder);
  // rfind with position 0 only matches at the start, so this checks that the message begins with
  // the prefix.
  EXPECT_EQ(no_folder.error().message.rfind("cannot enter `", 0), 0u) << no_folder.error().message;

  // A three-byte argument with an embedded NUL, which cannot be passed on, so spawning fails and
  // names it.
  auto nul = spawn_process(child({std::string("a\0b", 3)}));
  ASSERT_FALSE(nul);
  EXPECT_NE(nul.error().message.find("NUL"), std::string::npos) << nul.error().message;
}

TEST(WindowsProcess, BareNamesAreFoundOnPathAndScriptsRunThroughCmd) {
  // The bare "cmd" is found through PATH. /d /c runs one command and then exits.
  auto found = run_process(ProcessSpec{.program = "cmd", .args = {"/d", "/c", "echo found"}});
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->out, "found\r\n");

  const auto script = scratch_file("say.cmd");
  // %~1 is the first argument with its quotes removed, and exit /b 6 gives the exit code that is
  // checked below.
  std::ofstream(script) << "@echo said %~1\r\n@exit /b 6\r\n";
  auto ran = run_process(ProcessSpec{.program = script.string(), .args = {"two words"}});
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(ran->out, "said two words\r\n");
  EXPECT_EQ(ran->exit.code, 6u);
}

TEST(WindowsProcess, StandardInputIsTheNullDeviceOrAPipe) {
  // With no stdin_mode set, echo-input reads nothing, so only "end" is printed.
  auto null_input = run_process(child({"echo-input", "print", "end"}));
  ASSERT_TRUE(null_input) << null_input.error().message;
  EXPECT_EQ(null_input->out, "end\r\n");

  auto spec = child({"echo-input"});
  spec.stdin_mode = StdinMode::Pipe;
  auto piped = spawn_process(spec);
  ASSERT_TRUE(piped) << piped.error().message;
  PipeWriter in = piped->take_stdin();
  ASSERT_TRUE(in.write_all("fed\n"));
  // Closing the pipe ends the child's input, so echo-input can finish and exit.
  in.close();
  auto out = piped->take_stdout().read_all();
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "fed\r\n");
  EXPECT_TRUE(piped->wait().value().success());
}

TEST(WindowsProcess, AWriterWithoutWaitingTakesOnlyWhatFits) {
  auto spec = child({"sleep", "20000"});
  spec.stdin_mode = StdinMode::Pipe;
  auto started = spawn_process(spec);
  ASSERT_TRUE(started) << started.error().message;
  PipeWriter in = started->take_stdin();
  ASSERT_TRUE(in.set_nonblocking());
  const std::string big(4 << 20, 'x');
  // A 4 << 20 = 4 MiB write to a sleeping reader takes only part of the data and returns without
  // waiting.
  auto first = in.write_some(big);
  ASSERT_TRUE(first) << first.error();
  EXPECT_GT(*first, 0u);
  EXPECT_LT(*first, big.size());
  // The pipe is still full, so this write takes 0 bytes instead of blocking.
  auto full = in.write_some(big);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(*full, 0u);
  { auto gone = std::move(*started); }
  // The reader is gone: an error value.
  auto closed = in.write_some("more");
  ASSERT_FALSE(closed);
  // Once the moved-out process object is destroyed, the pipe's reader is gone and the write fails
  // with os error 232.
  EXPECT_NE(closed.error().find("(os error 232)"), std::string::npos) << closed.error();
}

TEST(WindowsProcess, AStopSignalWakesAWaitingReader) {
  auto started = spawn_process(child({"print", "one", "sleep", "20000"}));
  ASSERT_TRUE(started) << started.error().message;
  PipeReader out = started->take_stdout();
  auto stop = StopSignal::make();
  ASSERT_TRUE(stop);
  char buf[64];
  // Unraised, it lets what the child writes through.
  auto first = out.read(buf, *stop);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(std::string(buf, **first), "one\r\n");

  std::thread raiser([&] {
    std::this_thread::sleep_for(100ms);
    StopSignal copy = *stop;
    // The raise goes through a copy of the signal, and stop->raised() below shows that the copy
    // and the original share one state.
    copy.raise();
  });
  auto got = out.read(buf, *stop);
  raiser.join();
  ASSERT_TRUE(got) << got.error();
  // An empty optional means the read ended on the signal, not on data.
  EXPECT_FALSE(got->has_value());
  EXPECT_TRUE(stop->raised());
}

TEST(WindowsProcess, ATimeLimitEndsTheChildAndWhatItStarted) {
  const auto file = scratch_file("beat-limit");
  const auto began = std::chrono::steady_clock::now();
  // The tree step leaves a descendant that beats into file. The 3 s limit ends the run long before
  // the 60 s sleep is over.
  auto ran = run_process(child({"tree", file.string(), "sleep", "60000"}), 3000ms);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, SpawnError::Kind::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
  // stopped_beating shows that the descendant was ended along with the child.
  EXPECT_TRUE(stopped_beating(file));
}

TEST(WindowsProcess, DroppingARunningChildEndsItsDescendants) {
  const auto file = scratch_file("beat-drop");
  {
    auto started = spawn_process(child({"tree", file.string(), "sleep", "60000"}));
    ASSERT_TRUE(started) << started.error().message;
    // Waiting for beats makes sure the descendant is running before the child is dropped at the
    // end of the scope.
    ASSERT_TRUE(beats(file));
  }
  EXPECT_TRUE(stopped_beating(file));
}

TEST(WindowsProcess, EndingAnExitedChildEndsWhatItLeftRunning) {
  const auto file = scratch_file("beat-left");
  auto started = spawn_process(child({"tree", file.string(), "exit", "0"}));
  ASSERT_TRUE(started) << started.error().message;
  ASSERT_TRUE(beats(file));
  // The child has already exited, but the descendant it left keeps beating until this call ends
  // it.
  auto ended = started->end_with_descendants();
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_TRUE(stopped_beating(file));
}

TEST(WindowsProcess, AReleasedChildGoesOnUntilItsJobIsEnded) {
  const auto file = scratch_file("beat-released");
  auto started = spawn_process(child({"heartbeat", file.string()}));
  ASSERT_TRUE(started) << started.error().message;
  // The id is saved before started is moved away and destroyed, because it is needed later to end
  // the released child.
  const auto pid = std::uint32_t(started->id());
  started->release();
  { auto gone = std::move(*started); }
  ASSERT_TRUE(beats(file)) << "releasing ended the child";
  const std::string before = beat(file);
  std::this_thread::sleep_for(300ms);
  // The beat must change over 300 ms, which shows the released child is still running after its
  // handle was dropped.
  EXPECT_NE(beat(file), before) << "the released child stopped";
  // Its job stays with nolva, which ends it with the rest at its end.
  pty::end_descendants(pid, false, true, pty::EndSignal::Kill);
  EXPECT_TRUE(stopped_beating(file));
}

}  // namespace
}  // namespace nolva::platform
