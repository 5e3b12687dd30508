/*
 * Checks how the end of a hosted agent's run becomes text and an exit status. exit_line writes an
 * agent name and a pty::ExitStatus in a record form, escaping quotes, backslashes and control
 * characters. end_of_run combines the run's result, an optional failure message from the restore
 * step and the agent's name into a RunEnd: out text, err text, an agent_exited flag and a status.
 */
#include "hosting.hpp"

#include <gtest/gtest.h>

namespace nolva {
namespace {

TEST(ExitLine, NamesTheAgentAndItsStatusInRecordForm) {
  // No signal prints as `None`, and a signal name prints as `Some("…")`.
  EXPECT_EQ(exit_line("claude", pty::ExitStatus{1, std::nullopt}), "claude exited: ExitStatus { code: 1, signal: None }");
  EXPECT_EQ(exit_line("agent", pty::ExitStatus{143, "SIGTERM"}),
            "agent exited: ExitStatus { code: 143, signal: Some(\"SIGTERM\") }");
  // The largest 32-bit code prints unsigned, not wrapped.
  EXPECT_EQ(exit_line("big", pty::ExitStatus{4294967295u, std::nullopt}),
            "big exited: ExitStatus { code: 4294967295, signal: None }");
  // The signal text stays inside its quotes and on its line.
  EXPECT_EQ(exit_line("odd", pty::ExitStatus{1, "a \"b\" \\ c\nd\x01"}),
            "odd exited: ExitStatus { code: 1, signal: Some(\"a \\\"b\\\" \\\\ c\\nd\\u{1}\") }");
  // The name as the user wrote it after a `+` reaches the terminal escaped.
  EXPECT_EQ(exit_line("tool\x1b]0;t\x07", pty::ExitStatus{0, std::nullopt}),
            "tool\\u{1b}]0;t\\u{7} exited: ExitStatus { code: 0, signal: None }");
}

// The middle row is empty, so the joined output shows it as a blank line between the other two.
AgentOutcome exited(std::uint32_t code) {
  return AgentOutcome{pty::ExitStatus{code, std::nullopt}, {"row one", "", "row three"}};
}

TEST(EndOfRun, AnExitedAgentLeavesItsRowsTheExitLineAndItsCode) {
  // Each row ends in a newline, then the exit line follows, and the status is the agent's own
  // code.
  RunEnd end = end_of_run(app::RunResult(exited(3)), std::nullopt, "bash");
  EXPECT_TRUE(end.agent_exited);
  EXPECT_EQ(end.out, "row one\n\nrow three\nbash exited: ExitStatus { code: 3, signal: None }\n");
  EXPECT_EQ(end.err, "");
  EXPECT_EQ(end.status, 3);
}

TEST(EndOfRun, AFailedRestoreKeepsTheAgentsOutcome) {
  // A restore failure goes to err as "Error: …" plus a newline and does not replace the agent's
  // code.
  RunEnd end = end_of_run(app::RunResult(exited(3)), std::string("console mode refused"), "bash");
  EXPECT_TRUE(end.agent_exited);
  EXPECT_EQ(end.err, "Error: console mode refused\n");
  EXPECT_EQ(end.out, "row one\n\nrow three\nbash exited: ExitStatus { code: 3, signal: None }\n");
  EXPECT_EQ(end.status, 3);
}

TEST(EndOfRun, AQuitEndsWithZeroUnlessTheRestoreFailed) {
  RunEnd quit = end_of_run(app::RunResult(std::nullopt), std::nullopt, "bash");
  EXPECT_FALSE(quit.agent_exited);
  EXPECT_EQ(quit.out, "");
  EXPECT_EQ(quit.status, 0);

  // With no agent outcome, the restore failure becomes the status itself, so err stays empty and
  // it is not reported twice.
  RunEnd failed = end_of_run(app::RunResult(std::nullopt), std::string("console mode refused"), "bash");
  EXPECT_FALSE(failed.agent_exited);
  EXPECT_EQ(failed.err, "");
  EXPECT_EQ(failed.status, std::unexpected(std::string("console mode refused")));
}

TEST(EndOfRun, ARunErrorIsTheStatusAndARestoreFailureIsStillReported) {
  app::RunResult error = std::unexpected(app::AppError{"pty write failed"});
  RunEnd alone = end_of_run(error, std::nullopt, "bash");
  EXPECT_FALSE(alone.agent_exited);
  EXPECT_EQ(alone.err, "");
  EXPECT_EQ(alone.status, std::unexpected(std::string("pty write failed")));

  // A run error keeps the status, and the restore failure still reaches err.
  RunEnd both = end_of_run(error, std::string("console mode refused"), "bash");
  EXPECT_EQ(both.err, "Error: console mode refused\n");
  EXPECT_EQ(both.status, std::unexpected(std::string("pty write failed")));
}

TEST(EndOfRun, ACodeAboveTheSignedRangeKeepsItsBitPattern) {
  // The bits 0xFFFFFFFF read as a signed 32-bit value give -1, while out still shows the unsigned
  // code.
  RunEnd end = end_of_run(app::RunResult(exited(4294967295u)), std::nullopt, "big");
  EXPECT_EQ(end.status, -1);
  EXPECT_NE(end.out.find("code: 4294967295,"), std::string::npos);
}

}  // namespace
}  // namespace nolva
