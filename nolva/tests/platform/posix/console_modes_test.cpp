#include "platform/console_modes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <stdexcept>
#include <thread>

#include "platform/console_reader.hpp"
#include "platform/end_request.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/temporaries.hpp"
#include "../../test_files.hpp"

namespace nolva::platform {
namespace {

using namespace std::chrono_literals;

const std::string kSwitchOn = "\x1b[?1049h\x1b[?1000h\x1b[?1002h\x1b[?1006h\x1b[?2004h";
const std::string kRestore = "\x1b[?2026l\x1b[?25h\x1b[?2004l\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?1049l";

struct ConsoleModesTest : ::testing::Test {
  TerminalPair pair = *TerminalPair::open(80, 24);
  ConsoleModesPtr modes = console_modes_over(pair.terminal(), pair.terminal());
};

TEST_F(ConsoleModesTest, SwitchOnAndRestore) {
  ASSERT_FALSE(pair.is_raw());
  const auto before = console_input_state(*modes);
  ASSERT_TRUE(before.has_value());
  ASSERT_TRUE(switch_on_console(*modes));
  EXPECT_TRUE(pair.is_raw());
  EXPECT_NE(console_input_state(*modes), before);
  EXPECT_EQ(pair.output(), kSwitchOn);

  ASSERT_TRUE(restore_console(*modes));
  EXPECT_FALSE(pair.is_raw());
  EXPECT_EQ(console_input_state(*modes), before);
  EXPECT_EQ(pair.output(), kRestore);
  // Again, harmlessly.
  ASSERT_TRUE(restore_console(*modes));
  EXPECT_EQ(pair.output(), kRestore);
}

// A terminal that takes no output (a stalled connection: nobody reads it and
// its buffers are full) still gets its modes back, which wait for no output:
// they change first, and the escape sequences go once it reads again.
TEST_F(ConsoleModesTest, ModesComeBackWhileTheTerminalTakesNoOutput) {
  ASSERT_TRUE(switch_on_console(*modes));
  EXPECT_EQ(pair.output(), kSwitchOn);
  ASSERT_TRUE(pair.fill_output());
  std::atomic<bool> restored{false};
  std::thread restore([&] {
    (void)restore_console(*modes);
    restored = true;
  });
  bool raw = true;
  for (int i = 0; i < 500 && (raw = pair.is_raw()); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(raw) << "the modes waited for the output";
  EXPECT_FALSE(restored) << "the terminal took output after all";
  // Read again: the escape sequences follow.
  std::string out;
  while (!restored) out += pair.output(10ms, 10ms);
  restore.join();
  out += pair.output(100ms, 50ms);
  EXPECT_TRUE(out.ends_with(kRestore)) << out.size();
}

TEST_F(ConsoleModesTest, RestoreWithoutSwitchOnSucceedsAndWritesNothing) {
  // Nothing of nolva's is on the terminal to undo: a refusal printed before
  // the switch-on must not come after escape sequences.
  ASSERT_TRUE(restore_console(*modes));
  EXPECT_EQ(pair.output(std::chrono::milliseconds(200)), "");
  EXPECT_FALSE(pair.is_raw());
}

TEST_F(ConsoleModesTest, FailedWriteStillLeavesRawMode) {
  ConsoleModesPtr broken = console_modes_over(pair.terminal(), -1);
  auto on = switch_on_console(*broken);
  ASSERT_FALSE(on);  // raw mode was entered before the write failed
  EXPECT_TRUE(pair.is_raw());
  auto restored = restore_console(*broken);
  ASSERT_FALSE(restored);
  EXPECT_NE(restored.error().describe().find("(os error 9)"), std::string::npos);
  EXPECT_FALSE(pair.is_raw());
}

TEST_F(ConsoleModesTest, NothingIsWrittenWhenRawModeCannotBeEntered) {
  // Raw mode comes first: an input that is no terminal stops the sequence
  // before the alternate screen, mouse reporting or bracketed paste.
  ConsoleModesPtr no_input = console_modes_over(-1, pair.terminal());
  auto on = switch_on_console(*no_input);
  ASSERT_FALSE(on);
  EXPECT_NE(on.error().describe().find("(os error 9)"), std::string::npos);
  EXPECT_EQ(pair.output(std::chrono::milliseconds(200)), "");
  // Restoring what was not done succeeds and writes nothing: raw mode was
  // never entered, and nothing reached the terminal.
  ASSERT_TRUE(restore_console(*no_input));
  EXPECT_EQ(pair.output(std::chrono::milliseconds(200)), "");
}

TEST_F(ConsoleModesTest, InputThatIsNoTerminalIsNamed) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ConsoleModesPtr redirected = console_modes_over(fileno(file), pair.terminal());
  auto on = switch_on_console(*redirected);
  std::fclose(file);
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error().describe().rfind("standard input is not a terminal: ", 0), 0u) << on.error().describe();
  EXPECT_NE(on.error().describe().find("(os error 25)"), std::string::npos);
  EXPECT_EQ(pair.output(std::chrono::milliseconds(200)), "");
}

TEST_F(ConsoleModesTest, FatalHookRestoresOnceBeforeThePreviousHook) {
  ASSERT_TRUE(switch_on_console(*modes));
  (void)pair.output();
  std::string seen_by_previous;
  bool raw_when_reported = true;
  int reports = 0;
  FatalHook hook = restore_console_hook(*modes, [&](std::string_view report) {
    ++reports;
    seen_by_previous = pair.output();
    raw_when_reported = pair.is_raw();
    EXPECT_EQ(report, "boom");
  });
  hook("boom");
  EXPECT_EQ(seen_by_previous, kRestore);
  EXPECT_FALSE(raw_when_reported);
  hook("boom");
  EXPECT_EQ(reports, 2);
  EXPECT_EQ(pair.output(std::chrono::milliseconds(200)), "");  // restored once only
}

TEST_F(ConsoleModesTest, FatalHookOverABrokenOutputStillLeavesRawMode) {
  ConsoleModesPtr broken = console_modes_over(pair.terminal(), -1);
  ASSERT_FALSE(switch_on_console(*broken));
  ASSERT_TRUE(pair.is_raw());
  bool raw_when_reported = true;
  auto hook = restore_console_hook(*broken, [&](std::string_view) { raw_when_reported = pair.is_raw(); });
  hook("boom");
  EXPECT_FALSE(raw_when_reported);
}

// A stop gives the console back; while it is away nothing restores it again
// (the shell has it), not even the fatal path, until it is taken back.
TEST_F(ConsoleModesTest, AConsoleGivenBackStaysTheShellsUntilTakenAgain) {
  ASSERT_TRUE(switch_on_console(*modes));
  (void)pair.output();
  ASSERT_TRUE(give_console_back(*modes));
  EXPECT_EQ(pair.output(), kRestore);
  EXPECT_FALSE(pair.is_raw());
  EXPECT_TRUE(console_given_back(*modes));
  ASSERT_TRUE(restore_console(*modes));
  restore_console_hook(*modes, nullptr)("boom");
  EXPECT_EQ(pair.output(std::chrono::milliseconds(200)), "");

  ASSERT_TRUE(take_console_again(*modes));
  EXPECT_FALSE(console_given_back(*modes));
  EXPECT_TRUE(pair.is_raw());
  EXPECT_EQ(pair.output(), kSwitchOn);
  ASSERT_TRUE(restore_console(*modes));
  EXPECT_EQ(pair.output(), kRestore);
}

TEST_F(ConsoleModesTest, ClipboardGoesOutAsOsc52) {
  ASSERT_TRUE(write_to_host(*modes, "hello"));
  EXPECT_EQ(pair.output(), "\x1b]52;c;aGVsbG8=\x1b\\");
}

TEST_F(ConsoleModesTest, UncaughtExceptionRestoresThenReports) {
  EXPECT_DEATH(
      {
        ASSERT_TRUE(switch_on_console(*modes));
        set_fatal_hook(restore_console_hook(*modes, [&](std::string_view report) {
          std::fprintf(stderr, "raw=%d report=%.*s\n", int(pair.is_raw()), int(report.size()), report.data());
        }));
        install_fatal_handlers();
        // A worker thread that fails: its exception reaches std::terminate.
        std::thread([] { throw std::runtime_error("kaput"); }).join();
      },
      "raw=0 report=terminate called after throwing an exception: kaput");
}

// The last step of the fatal path, where the program ends its children: it
// tells a death test that the fatal path ran.
void report_fatal_cleanup() noexcept {
  std::fputs("children ended\n", stderr);
  std::fflush(stderr);
}

TEST(FatalHandlers, FatalSignalStillEndsTheProcess) {
  EXPECT_EXIT(
      {
        install_fatal_handlers();
        set_fatal_cleanup(report_fatal_cleanup);
        std::raise(SIGSYS);
        std::fputs("went on\n", stderr);
      },
      ::testing::KilledBySignal(SIGSYS), "children ended\n$");
}

// The screen loop's part in a request to end: it notices the request within
// a turn and leaves through its exit path, which ends the process.
void run_exit_path() {
  while (!end_requested()) std::this_thread::sleep_for(10ms);
  std::fputs("exit path ran\n", stderr);
  end_if_requested();
}

// Requests come from other programs, to the process: the thread that takes
// them is the one that leaves them unblocked. Every signal whose default
// would end the process and that reports no fault is such a request (SIGPWR
// is what an init system may send on a power failure).
TEST(EndRequests, EndSignalsEndTheProcessOnlyAfterTheExitPath) {
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGPWR, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                  SIGIO}) {
    EXPECT_EXIT(
        {
          install_fatal_handlers(30s);
          set_fatal_cleanup(report_fatal_cleanup);
          signal_self(sig);
          std::fputs("the signal asked\n", stderr);
          run_exit_path();
          std::_Exit(9);
        },
        // The exit path ends the children itself: the fatal path never ran.
        ::testing::KilledBySignal(sig), "the signal asked\nexit path ran\n$")
        << "signal " << sig;
  }
}

TEST(EndRequests, QuitAsksTheLoopToEndAsWell) {
  // Its default action may leave a core file, so the process leaves here.
  EXPECT_EXIT(
      {
        install_fatal_handlers(30s);
        signal_self(SIGQUIT);
        for (int i = 0; i < 500 && !end_requested(); ++i) std::this_thread::sleep_for(10ms);
        std::_Exit(end_requested() ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(EndRequests, AnExitPathPastTheDeadlineIsCutShort) {
  EXPECT_EXIT(
      {
        install_fatal_handlers(100ms);
        set_fatal_cleanup(report_fatal_cleanup);
        signal_self(SIGTERM);
        std::fputs("the signal asked\n", stderr);
        std::this_thread::sleep_for(30s);  // an exit path that never ends
        std::_Exit(9);
      },
      ::testing::KilledBySignal(SIGTERM), "the signal asked\nchildren ended\n$");
}

// A service manager sends SIGTERM and then SIGHUP to a session it stops: the
// second must not cut short the exit path the first started.
TEST(EndRequests, ALaterRequestWaitsForTheSameExitPath) {
  EXPECT_EXIT(
      {
        install_fatal_handlers(30s);
        set_fatal_cleanup(report_fatal_cleanup);
        signal_self(SIGTERM);
        while (!end_requested()) std::this_thread::sleep_for(1ms);
        std::fputs("the first asked\n", stderr);
        signal_self(SIGHUP);
        signal_self(SIGINT);
        std::this_thread::sleep_for(200ms);  // the exit path, still running
        run_exit_path();
        std::_Exit(9);
      },
      ::testing::KilledBySignal(SIGTERM), "the first asked\nexit path ran\n$");
}

// The exit path stuck writing to a terminal nobody reads (a stalled
// connection) holds neither the request nor its deadline, and the fatal path
// that follows ends the process although the console's restore cannot be
// written either.
TEST(EndRequests, TheDeadlineHoldsWhileTheTerminalTakesNoOutput) {
  EXPECT_EXIT(
      {
        TerminalPair stalled = *TerminalPair::open(80, 24);
        stalled.become_standard_streams();
        // Should the end never come, this says so rather than hang.
        std::thread([] {
          std::this_thread::sleep_for(20s);
          std::fputs("still running\n", stderr);
          std::_Exit(5);
        }).detach();
        install_fatal_handlers(100ms);
        set_fatal_cleanup(report_fatal_cleanup);
        if (!switch_on_console()) std::_Exit(6);
        std::thread([] {
          std::this_thread::sleep_for(300ms);
          signal_self(SIGTERM);
        }).detach();
        // A frame larger than any terminal's buffer: the write never ends.
        (void)write_fully(1, std::string(std::size_t(1) << 22, 'x'));
        std::_Exit(9);
      },
      ::testing::KilledBySignal(SIGTERM), "children ended\n$");
}

// Past the deadline with a terminal that works (the loop stuck in a save on
// a frozen disk), the files the keeper wrote are named on it once the
// console is back, as the lines after an ordinary exit would name them.
TEST(EndRequests, WhatTheEndKeptIsNamedOnceTheConsoleIsBack) {
  EXPECT_EXIT(
      {
        TerminalPair terminal = *TerminalPair::open(80, 24);
        terminal.become_standard_streams();
        install_fatal_handlers(100ms);
        set_fatal_cleanup(report_fatal_cleanup);
        if (!switch_on_console()) std::_Exit(6);
        set_end_keeper([] { return std::string("nolva kept unsaved pad in /drafts/pad.txt\n"); });
        signal_self(SIGTERM);
        std::this_thread::sleep_for(30s);  // an exit path that never ends
        std::_Exit(9);
      },
      ::testing::KilledBySignal(SIGTERM), "children ended\nnolva kept unsaved pad in /drafts/pad.txt\n$");
}

// The end's other chores never take from under the keeper what it is still
// writing: its temporary survives a removal of the noted temporaries that
// comes between its write and its rename, and it waits for no flush.
TEST(EndRequests, TheKeepersTemporariesAreItsOwn) {
  const scratch::ScratchDir dir;
  EXPECT_EXIT(
      {
        install_fatal_handlers(100ms);
        set_fatal_cleanup(report_fatal_cleanup);
        set_end_keeper([&dir] {
          const auto temp = dir.path() / ".pad.txt.tmp";
          NotedTemporary noted(temp);
          if (!write_new_file(temp, "text")) return std::string("not written\n");
          remove_noted_temporaries();
          return std::string(move_file(temp, dir.path() / "pad.txt") ? "kept\n" : "lost\n");
        });
        signal_self(SIGTERM);
        std::this_thread::sleep_for(30s);
        std::_Exit(9);
      },
      ::testing::KilledBySignal(SIGTERM), "children ended\n$");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "pad.txt"));
}

TEST(EndRequests, AForkedCopyLeavesTheProgramAlone) {
  // Until a forked child starts its program it has the program's handlers:
  // a request there is no request of the program's.
  EXPECT_EXIT(
      {
        install_fatal_handlers(100ms);
        auto child = run_in_forked_child([] {
          signal_self(SIGTERM);
          std::this_thread::sleep_for(100ms);
        });
        std::this_thread::sleep_for(300ms);  // past the deadline
        std::_Exit(child && !end_requested() ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(FatalHandlers, AnIgnoredSignalStaysIgnored) {
  EXPECT_EXIT(
      {
        std::signal(SIGHUP, SIG_IGN);
        install_fatal_handlers();
        struct sigaction now {};
        ::sigaction(SIGHUP, nullptr, &now);
        std::raise(SIGHUP);
        std::_Exit(now.sa_handler == SIG_IGN ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace nolva::platform
