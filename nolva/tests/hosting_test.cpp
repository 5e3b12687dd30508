#include "hosting.hpp"

#include <gtest/gtest.h>

namespace nolva {
namespace {

TEST(ExitLine, NamesTheAgentAndItsStatusInRecordForm) {
  EXPECT_EQ(exit_line("claude", pty::ExitStatus{1, std::nullopt}), "claude exited: ExitStatus { code: 1, signal: None }");
  EXPECT_EQ(exit_line("agent", pty::ExitStatus{143, "SIGTERM"}),
            "agent exited: ExitStatus { code: 143, signal: Some(\"SIGTERM\") }");
  EXPECT_EQ(exit_line("big", pty::ExitStatus{4294967295u, std::nullopt}),
            "big exited: ExitStatus { code: 4294967295, signal: None }");
  // The signal text stays inside its quotes and on its line.
  EXPECT_EQ(exit_line("odd", pty::ExitStatus{1, "a \"b\" \\ c\nd\x01"}),
            "odd exited: ExitStatus { code: 1, signal: Some(\"a \\\"b\\\" \\\\ c\\nd\\u{1}\") }");
}

}  // namespace
}  // namespace nolva
