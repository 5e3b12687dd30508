#include "platform/console_modes.hpp"

#include <gtest/gtest.h>

#include "platform/console_output.hpp"

namespace nolva::platform {
namespace {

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

}  // namespace
}  // namespace nolva::platform
