#include "platform/console_modes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/console_output.hpp"
#include "platform/end_request.hpp"
#include "platform/windows/console_events.hpp"

namespace nolva::platform {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kCookedBits = 0x0007;  // processed, line and echo input

// The process's own console: the test needs one (run under a pseudo
// terminal), and is skipped with the reason where there is none.
TEST(HostConsole, ModesAreSetAndPutBackExactly) {
  ConsoleModes& host = host_console();
  const auto before = console_input_state(host);
  if (!before) GTEST_SKIP() << "standard input is no console here: run under a pseudo terminal to check it";

  // Before mouse reporting was ever switched on there is no input mode to
  // set back: restoring fails at that step and leaves the modes as they were.
  auto early = restore_console(host);
  ASSERT_FALSE(early);
  EXPECT_NE(early.error().describe().find("no input mode was saved"), std::string::npos) << early.error().describe();
  EXPECT_EQ(console_input_state(host), before);

  auto on = switch_on_console(host);
  if (!on && on.error().describe() == "the console does not take escape sequences") {
    ASSERT_TRUE(restore_console(host));
    EXPECT_EQ(console_input_state(host), before);
    GTEST_SKIP() << "this console takes no escape sequences; its modes were put back";
  }
  ASSERT_TRUE(on) << on.error().describe();
  // Mouse reporting's mode replaced the raw one: no line, echo or processed
  // input, and no quick edit.
  EXPECT_EQ(console_input_state(host), 0x0098u);
  EXPECT_EQ(*console_input_state(host) & kCookedBits, 0u);

  auto size = standard_output().size();
  ASSERT_TRUE(size) << size.error().describe();
  EXPECT_GT(size->columns, 0);
  EXPECT_GT(size->rows, 0);
  auto cursor = standard_output().cursor_position();
  ASSERT_TRUE(cursor) << cursor.error().describe();
  EXPECT_LT(cursor->column, size->columns);
  EXPECT_LT(cursor->row, size->rows);

  ASSERT_TRUE(restore_console(host));
  EXPECT_EQ(console_input_state(host), before);
  ASSERT_TRUE(restore_console(host));  // again, harmlessly
  EXPECT_EQ(console_input_state(host), before);
}

TEST(HostConsole, WritesToNoStreamFailWithTheSystemsText) {
  auto r = write_fully(kNoConsoleHandle, "x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().describe().find("(os error 6)"), std::string::npos) << r.error().describe();
}

// An input that is no console stops the switch-on before the output is
// touched, and the restore writes nothing to it: its only failure is the
// input mode never saved, not a write to the output (which, being no
// stream either, would fail).
TEST(ConsoleModes, NothingIsWrittenWhenRawModeCannotBeEntered) {
  ConsoleModesPtr modes = console_modes_over(kNoConsoleHandle, kNoConsoleHandle);
  ASSERT_FALSE(switch_on_console(*modes));
  auto restored = restore_console(*modes);
  ASSERT_FALSE(restored);
  EXPECT_NE(restored.error().describe().find("no input mode was saved"), std::string::npos)
      << restored.error().describe();
}

// The console's control events, as the system numbers them.
constexpr unsigned long kCtrlC = 0;
constexpr unsigned long kCtrlBreak = 1;
constexpr unsigned long kClose = 2;
constexpr unsigned long kLogoff = 5;
constexpr unsigned long kShutdown = 6;
// The exit status of a process ended by a console event.
constexpr int kEndedByConsoleEvent = int(0xC000013Au);

// The last step of the fatal path, where the program ends its children: it
// tells a death test that the fatal path ran.
void report_fatal_cleanup() noexcept {
  std::fputs("children ended\n", stderr);
  std::fflush(stderr);
}

// What the screen loop does once asked to end: it leaves through its exit
// path, which ends the process itself (noted in `ran` before it does).
[[noreturn]] void run_exit_path_when_asked(std::atomic<bool>* ran = nullptr) {
  while (!end_requested()) std::this_thread::sleep_for(10ms);
  std::fputs("exit path ran\n", stderr);
  if (ran) ran->store(true);
  end_if_requested();
  std::_Exit(8);
}

// The system delivers a console event on a thread of its own and ends the
// process once the handler returns; the screen loop notices the request and
// leaves through its exit path, which ends the process first. Ctrl+C and
// Ctrl+Break, which only another program sends to a console in raw input,
// ask as SIGINT does on POSIX.
TEST(ConsoleEndEvents, EveryEndEventEndsTheProcessAfterTheExitPath) {
  for (unsigned long event : {kCtrlC, kCtrlBreak, kClose, kLogoff, kShutdown}) {
    EXPECT_EXIT(
        {
          install_fatal_handlers(30s);
          set_fatal_cleanup(report_fatal_cleanup);
          // What the system does once the handler returns is left out: the
          // status must be the exit path's own.
          std::thread([event] {
            on_console_event(event);
            std::this_thread::sleep_for(60s);
          }).detach();
          run_exit_path_when_asked();
        },
        ::testing::ExitedWithCode(kEndedByConsoleEvent), "exit path ran\n$")
        << "event " << event;
  }
}

TEST(ConsoleEndEvents, AnExitPathPastTheDeadlineIsCutShort) {
  EXPECT_EXIT(
      {
        install_fatal_handlers(100ms);
        set_fatal_cleanup(report_fatal_cleanup);
        // Nobody runs the exit path: the handler returns after the deadline,
        // the children ended, and the system ends the process.
        std::_Exit(on_console_event(kClose) == 0 && end_requested() ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "children ended\n$");
}

// A close followed at once by a log-off or shut-down: the second waits for
// the exit path the first started rather than cut it short.
TEST(ConsoleEndEvents, ASecondEventWaitsForTheSameExitPath) {
  EXPECT_EXIT(
      {
        install_fatal_handlers(30s);
        set_fatal_cleanup(report_fatal_cleanup);
        std::thread([] { on_console_event(kClose); }).detach();
        while (!end_requested()) std::this_thread::sleep_for(10ms);
        std::fputs("the first asked\n", stderr);
        std::thread([] {
          on_console_event(kShutdown);
          std::this_thread::sleep_for(60s);
        }).detach();
        std::this_thread::sleep_for(200ms);
        run_exit_path_when_asked();
      },
      ::testing::ExitedWithCode(kEndedByConsoleEvent), "the first asked\nexit path ran\n$");
}

// A process that has loaded user32 hears of a log-off or shut-down at its
// top-level windows instead, as these messages.
constexpr unsigned kQueryEndSession = 0x0011;
constexpr unsigned kEndSession = 0x0016;
constexpr std::intptr_t kLogoffReason = std::intptr_t(0x80000000u);  // else a shut-down

// The window is made on a thread of its own: it may take a moment.
std::optional<std::intptr_t> send_when_made(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < give_up) {
    if (auto answer = send_to_session_end_window(message, wparam, lparam)) return answer;
    std::this_thread::sleep_for(10ms);
  }
  std::fputs("no session-end window\n", stderr);
  return std::nullopt;
}

std::atomic<bool> g_exit_path_ran{false};

// The system may end the process as soon as the window answers the end, so
// the window holds it until the exit path has ended the process itself.
TEST(SessionEndWindow, LogoffAndShutdownEndTheProcessAfterTheExitPath) {
  for (std::intptr_t reason : {kLogoffReason, std::intptr_t{0}}) {
    EXPECT_EXIT(
        {
          install_fatal_handlers(30s);
          set_fatal_cleanup(report_fatal_cleanup);
          if (send_when_made(kQueryEndSession, 0, reason) != 1) std::_Exit(5);
          std::thread([reason] {
            if (!send_when_made(kEndSession, 1, reason)) std::_Exit(6);
            // As the system would: an answer before the exit path ends it here.
            if (!g_exit_path_ran.load()) std::_Exit(6);
            std::this_thread::sleep_for(60s);
          }).detach();
          run_exit_path_when_asked(&g_exit_path_ran);
        },
        ::testing::ExitedWithCode(kEndedByConsoleEvent), "exit path ran\n$")
        << "reason " << reason;
  }
}

// Being asked whether the session may end, or told that it will not after
// all, ends nothing.
TEST(SessionEndWindow, AQueryOrAnEndCalledOffAsksNothing) {
  EXPECT_EXIT(
      {
        install_fatal_handlers(30s);
        set_fatal_cleanup(report_fatal_cleanup);
        const bool may_end = send_when_made(kQueryEndSession, 0, kLogoffReason) == 1;
        const bool called_off = send_when_made(kEndSession, 0, kLogoffReason) == 0;
        std::_Exit(may_end && called_off && !end_requested() ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), ::testing::Not(::testing::HasSubstr("children ended")));
}

TEST(SessionEndWindow, AnExitPathPastTheDeadlineIsCutShort) {
  EXPECT_EXIT(
      {
        install_fatal_handlers(100ms);
        set_fatal_cleanup(report_fatal_cleanup);
        // Nobody runs the exit path: the window answers after the deadline,
        // the children ended, and the system ends the process.
        std::_Exit(send_when_made(kEndSession, 1, 0) == 0 && end_requested() ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "children ended\n$");
}

TEST(SessionEndWindow, AnEndAfterTheConsolesCloseWaitsForTheSameExitPath) {
  EXPECT_EXIT(
      {
        install_fatal_handlers(30s);
        set_fatal_cleanup(report_fatal_cleanup);
        std::thread([] { on_console_event(kClose); }).detach();
        while (!end_requested()) std::this_thread::sleep_for(10ms);
        std::fputs("the first asked\n", stderr);
        std::thread([] {
          if (!send_when_made(kEndSession, 1, kLogoffReason)) std::_Exit(6);
          std::this_thread::sleep_for(60s);
        }).detach();
        std::this_thread::sleep_for(200ms);
        run_exit_path_when_asked();
      },
      ::testing::ExitedWithCode(kEndedByConsoleEvent), "the first asked\nexit path ran\n$");
}

}  // namespace
}  // namespace nolva::platform
