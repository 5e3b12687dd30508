// The Windows pseudo console, with a small test program in place of the
// POSIX tests' shell scripts: output and exit code, the command line and
// environment the child gets, input, a program that cannot start, resizing,
// and the job that ends the child's descendants with the session. Under wine
// a hosted child is handed the pseudo console's streams only when this
// process runs in a console itself (the end-to-end smoke test does), so the
// tests that read its output skip there.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../helpers/heartbeat.hpp"
#include "../helpers/live_session.hpp"
#include "../helpers/scratch_dir.hpp"
#include "nolva_pty/session.hpp"
#include "skip.hpp"

namespace nolva::pty {
namespace {

using namespace std::chrono_literals;
using scratch::ScratchDir;

#define NEEDS_HOSTED_STREAMS() NOLVA_SKIP_UNDER_WINE("the hosted child takes the test process's own streams")

using live_session::eventually;
using live_session::screen_text;
using live_session::shows;
using live_session::wait_exit;

std::string test_child() { return std::filesystem::absolute(NOLVA_TEST_CHILD).string(); }

Session child(std::vector<std::string> steps, std::uint16_t rows = 12, std::uint16_t cols = 60) {
  auto s = Session::spawn(SpawnOptions::make(test_child()).with_args(steps).with_size(rows, cols));
  EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().describe() + ": " + s.error().source().describe());
  return std::move(*s);
}

TEST(WindowsSession, ShowsOutputReportsTheExitCodeAndEndsTheOutput) {
  NEEDS_HOSTED_STREAMS();
  Session s = child({"print", "hello", "print", "world", "exit", "3"});
  EXPECT_TRUE(eventually([&] { return shows(s, "hello") && shows(s, "world"); })) << screen_text(s);
  const auto status = wait_exit(s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (ExitStatus{3, std::nullopt}));
  EXPECT_FALSE(status->success());
  // The console is closed once the child has gone, which ends the output.
  EXPECT_TRUE(eventually([&] { return s.stats().reader_finished; }));
  EXPECT_GT(s.stats().bytes_read, 0u);
}

TEST(WindowsSession, ArgumentsEnvironmentAndFolderReachTheChild) {
  NEEDS_HOSTED_STREAMS();
  const ScratchDir scratch;
  const auto dir = scratch.path / "nolva pty folder";
  std::filesystem::create_directories(dir);
  auto s = Session::spawn(SpawnOptions::make(test_child())
                              .with_args({"cwd", "env", "NOLVA_PTY_VALUE", "env", "nolva_pty_case", "args", "two words",
                                          "", "q\"uote", "back\\", "C:\\dir\\x"})
                              .with_env("NOLVA_PTY_VALUE", "ümlaut value")
                              .with_env("NOLVA_PTY_CASE", "upper")
                              .with_cwd(dir)
                              .with_size(16, 70));
  ASSERT_TRUE(s) << s.error().describe();
  ASSERT_TRUE(wait_exit(*s));
  EXPECT_TRUE(eventually([&] { return shows(*s, "[C:\\dir\\x]"); })) << screen_text(*s);
  const std::string text = screen_text(*s);
  EXPECT_NE(text.find("nolva pty folder"), std::string::npos) << text;
  EXPECT_NE(text.find("ümlaut value"), std::string::npos) << text;
  // Names are the same whatever their case.
  EXPECT_NE(text.find("upper"), std::string::npos) << text;
  for (const char* arg : {"[two words]", "[]", "[q\"uote]", "[back\\]"})
    EXPECT_NE(text.find(arg), std::string::npos) << arg << "\n" << text;
}

TEST(WindowsSession, InputReachesTheChild) {
  NEEDS_HOSTED_STREAMS();
  Session s = child({"read-line", "exit", "0"});
  ASSERT_TRUE(s.write("typed here\r"));
  EXPECT_TRUE(eventually([&] { return shows(s, "got:typed here"); })) << screen_text(s);
  ASSERT_TRUE(wait_exit(s));
}

TEST(WindowsSession, AProgramThatCannotStartIsReportedWithTheSystemsReason) {
  auto missing = Session::spawn(SpawnOptions::make("nolva-no-such-program").with_name("ghost"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, PtyError::Kind::Spawn);
  EXPECT_EQ(missing.error().describe().rfind("failed to spawn `ghost`: ", 0), 0u) << missing.error().describe();
  EXPECT_NE(missing.error().describe().find("(os error 2)"), std::string::npos) << missing.error().describe();

  auto quoted = Session::spawn(SpawnOptions::make("a\"b.exe"));
  ASSERT_FALSE(quoted);
  EXPECT_EQ(quoted.error().kind, PtyError::Kind::Spawn);
}

TEST(WindowsSession, AResizeThatFailsChangesNothing) {
  Session s = child({"sleep", "5000"}, 10, 40);
  auto resized = s.resize(20, 50);
  if (resized) {
    EXPECT_EQ(s.pty_size().value(), (std::pair<std::uint16_t, std::uint16_t>{20, 50}));
    EXPECT_EQ(s.lock_live()->rows(), 20);
    EXPECT_EQ(s.stats().resizes, 1u);
  } else {
    // Some runtimes (wine) do not implement ResizePseudoConsole.
    EXPECT_EQ(resized.error().kind, PtyError::Kind::Resize);
    EXPECT_EQ(resized.error().describe(), "failed to resize the pty");
    EXPECT_EQ(s.pty_size().value(), (std::pair<std::uint16_t, std::uint16_t>{10, 40}));
    EXPECT_EQ(s.lock_live()->rows(), 10);
    EXPECT_EQ(s.stats().resizes, 0u);
  }
}

using test_child::beat;
using test_child::stopped_beating;

TEST(WindowsSession, DroppingTheSessionEndsTheChildsDescendants) {
  const ScratchDir scratch;
  const auto file = scratch.path / "beat";
  {
    Session s = child({"tree", file.string(), "print", "started", "sleep", "60000"});
    ASSERT_TRUE(eventually([&] { return beat(file) > "3" || beat(file).size() > 1; })) << screen_text(s);
  }
  EXPECT_TRUE(stopped_beating(file));
}

TEST(WindowsSession, DroppingEndsAGrandchildLeftByAnExitedChild) {
  const ScratchDir scratch;
  const auto file = scratch.path / "beat";
  {
    Session s = child({"tree", file.string(), "exit", "0"});
    ASSERT_TRUE(wait_exit(s));
    ASSERT_TRUE(eventually([&] { return beat(file).size() > 1; }));
  }
  EXPECT_TRUE(stopped_beating(file));
}

// The job of a session belongs to the process that made it: when that
// process is killed, the system closes its handles and the job's
// kill-on-close ends what its child started, though nothing of the killed
// process's own cleanup ran. Here the test program plays nolva.
TEST(WindowsSession, AHostThatIsKilledTakesItsChildsDescendantsWithIt) {
  const ScratchDir scratch;
  const auto file = scratch.path / "beat";
  Session host = child({"host", file.string()});
  const auto status = wait_exit(host);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 9u);
  EXPECT_TRUE(stopped_beating(file));
}

}  // namespace
}  // namespace nolva::pty
