#include "platform/console_modes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <thread>

#include "platform/console_reader.hpp"
#include "platform/end_request.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace nolva::platform {
namespace {

using namespace std::chrono_literals;

const std::string kSwitchOn = "\x1b[?1049h\x1b[?1000h\x1b[?1002h\x1b[?1006h\x1b[?2004h";
const std::string kRestore = "\x1b[?2026l\x1b[?25h\x1b[?2004l\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[?1049l";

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

TEST_F(ConsoleModesTest, RestoreWithoutSwitchOnSucceeds) {
  // Mouse reporting is switched off by escape sequence: nothing saved is
  // needed, so the run does not fail for it.
  ASSERT_TRUE(restore_console(*modes));
  EXPECT_EQ(pair.output(), kRestore);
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
  // Restoring what was not done still succeeds: raw mode was never entered.
  ASSERT_TRUE(restore_console(*no_input));
  EXPECT_EQ(pair.output(), kRestore);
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
        std::raise(SIGINT);
        std::fputs("went on\n", stderr);
      },
      ::testing::KilledBySignal(SIGINT), "children ended\n$");
}

// The screen loop's part in a request to end: it notices the request within
// a turn and leaves through its exit path, which ends the process.
void run_exit_path() {
  while (!end_requested()) std::this_thread::sleep_for(10ms);
  std::fputs("exit path ran\n", stderr);
  end_if_requested();
}

TEST(EndRequests, HangUpAndTerminationEndTheProcessOnlyAfterTheExitPath) {
  for (int sig : {SIGHUP, SIGTERM}) {
    EXPECT_EXIT(
        {
          install_fatal_handlers(30s);
          set_fatal_cleanup(report_fatal_cleanup);
          std::raise(sig);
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
        std::raise(SIGQUIT);
        std::_Exit(end_requested() ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(EndRequests, AnExitPathPastTheDeadlineIsCutShort) {
  EXPECT_EXIT(
      {
        install_fatal_handlers(100ms);
        set_fatal_cleanup(report_fatal_cleanup);
        std::raise(SIGTERM);
        std::fputs("the signal asked\n", stderr);
        std::this_thread::sleep_for(30s);  // an exit path that never ends
        std::_Exit(9);
      },
      ::testing::KilledBySignal(SIGTERM), "the signal asked\nchildren ended\n$");
}

TEST(EndRequests, ASecondRequestEndsTheProcessAtOnce) {
  EXPECT_EXIT(
      {
        install_fatal_handlers(30s);
        set_fatal_cleanup(report_fatal_cleanup);
        std::raise(SIGTERM);
        std::fputs("the first asked\n", stderr);
        std::raise(SIGHUP);
        std::_Exit(9);
      },
      ::testing::KilledBySignal(SIGHUP), "the first asked\nchildren ended\n$");
}

TEST(EndRequests, AForkedCopyDiesOfTheSignalAndLeavesTheProgramAlone) {
  // Until a forked child starts its program it runs the program's handlers:
  // a request there is no request of the program's.
  EXPECT_EXIT(
      {
        install_fatal_handlers(100ms);
        auto child = run_in_forked_child([] { std::raise(SIGTERM); });
        std::this_thread::sleep_for(300ms);  // past the deadline
        const bool killed = child && child->signal == "SIGTERM";
        std::_Exit(killed && !end_requested() ? 7 : 8);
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
