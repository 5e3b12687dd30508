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
}

}  // namespace
}  // namespace nolva
