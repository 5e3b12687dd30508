#include "platform/console_output.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/console_modes.hpp"
#include "platform/console_reader.hpp"

namespace nolva::platform {
namespace {

using namespace std::chrono_literals;

// The cursor is asked of the terminal on standard input and output, so each
// case runs in a child process whose standard streams are a terminal pair.
// Exit codes: 0 as expected, 2 the terminal could not be set up, 3 a wrong
// position, 4 a wrong owed answer.
void run_with_terminal(void (*body)(TerminalPair&)) {
  auto pair = TerminalPair::open(80, 24);
  if (!pair || !pair->become_standard_streams() || !switch_on_console()) std::_Exit(2);
  body(*pair);
  std::_Exit(0);
}

// An answer that had begun when the wait ran out is read to its end: its
// rest would otherwise reach the agent as typed text ("[1;1R").
TEST(CursorPosition, AnAnswerBegunInTimeIsReadToItsEnd) {
  EXPECT_EXIT(run_with_terminal([](TerminalPair& pair) {
                if (!pair.type("\x1b[")) std::_Exit(2);
                std::thread late([&pair] {
                  std::this_thread::sleep_for(300ms);
                  (void)pair.type("5;7R");
                });
                auto at = standard_output().cursor_position();
                late.join();
                if (!at || at->column != 6 || at->row != 4) std::_Exit(3);
                if (take_owed_cursor_report()) std::_Exit(4);
                if (!pair.waiting_input().empty()) std::_Exit(3);
              }),
              ::testing::ExitedWithCode(0), "");
}

// A terminal silent past the wait leaves the cursor at the top left and its
// answer owed, which the input reader takes once.
TEST(CursorPosition, NoAnswerLeavesTheAnswerOwedOnce) {
  EXPECT_EXIT(run_with_terminal([](TerminalPair&) {
                auto at = standard_output().cursor_position();
                if (!at || at->column != 0 || at->row != 0) std::_Exit(3);
                if (!take_owed_cursor_report() || take_owed_cursor_report()) std::_Exit(4);
              }),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace nolva::platform
