// Background dispatch against a fake `claude` on a temporary PATH: the
// command line it is given, what it prints and how it ends.
#include "panes/queue/dispatch.hpp"

#include <chrono>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "../../test_files.hpp"
#include "../../skip.hpp"

namespace nolva::panes {
namespace {

using scratch::EnvOverride;
using scratch::ScratchDir;

// Every test gets its own scratch directory, holding a bin folder for the fake claude, a repo
// folder used as the work root, and the file the script writes its arguments to.
struct DispatchTest : ::testing::Test {
  ScratchDir dir;
  std::filesystem::path bin = dir.path() / "bin";
  std::filesystem::path root = dir.path() / "repo";
  std::filesystem::path args_file = dir.path() / "args";
  // Held in an optional so a test can replace the PATH override, or drop it, while the test runs.
  std::optional<EnvOverride> path;

  // Only the repo root is created up front; bin appears when fake_claude writes the script.
  DispatchTest() { std::filesystem::create_directories(root); }
  // The fake claude is a /bin/sh script, so these tests cannot run on Windows.
  void SetUp() override { NOLVA_SKIP_ON_WINDOWS("a #!/bin/sh script stands in for claude"); }

  // A fake claude that records its arguments (NUL-terminated) and its
  // folder, then runs `body`.
  void fake_claude(const std::string& body) {
    // Each argument is written followed by a NUL, so arguments that contain newlines, quotes or
    // spaces can be split back exactly. pwd records the folder the script was started in.
    dir.write("bin/claude",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + args_file.string() +
                  "'\npwd > '" + (dir.path() / "cwd").string() + "'\n" + body + "\n",
              true);
    // bin comes first so "claude" resolves to the script, and /usr/bin and /bin stay so the
    // script's own commands are found.
    path.emplace("PATH", bin.string() + ":/usr/bin:/bin");
  }
  DispatchOutcome dispatch(const std::string& text) { return run_dispatch(root, "claude", text); }
  std::vector<std::string> args() const {
    std::vector<std::string> out;
    std::string all = scratch::slurp(args_file);
    std::size_t start = 0;
    // Splits at each NUL. Every argument the script writes ends in one, so none is lost and empty
    // arguments stay empty.
    for (std::size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
      out.push_back(all.substr(start, end - start));
    return out;
  }
};

TEST(DispatchIds, TokensAreReadByShape) {
  struct Case {
    std::string output;
    std::optional<std::string> id;
    std::optional<std::string> short_id;
  } cases[] = {
      {"started 1a2b3c4d (0f1e2d3c-aaaa-BBBB-cccc-0123456789ab)", "0f1e2d3c-aaaa-BBBB-cccc-0123456789ab", "1a2b3c4d"},
      {"id: 1a2b3c4d- ready", std::nullopt, "1a2b3c4d"},
      {"0f1e2d3c-aaaa-bbbb-cccc-0123456789ab-ffff", std::nullopt, std::nullopt},
      {"on 20250101 at noon", std::nullopt, "20250101"},
      {"--0f1e2d3c-aaaa-bbbb-cccc-0123456789ab--", "0f1e2d3c-aaaa-bbbb-cccc-0123456789ab", std::nullopt},
      {"1a2b3c4d5 0f1e2d3c-aaaa-bbbb-cccc-0123456789a", std::nullopt, std::nullopt},
      {"é1a2b3c4dé", std::nullopt, "1a2b3c4d"},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    DispatchStarted ids = read_dispatch_ids(c.output);
    EXPECT_EQ(ids.session_id, c.id) << c.output;
    EXPECT_EQ(ids.short_id, c.short_id) << c.output;
  }
}

TEST_F(DispatchTest, OnlyAClaudeSessionDispatchesAndItsClaudeIsFoundOnPath) {
  fake_claude("exit 0");
  // Dispatch is offered only when the hosted program is claude; the error names the program that
  // is being hosted instead.
  auto other = find_dispatch_claude(root, "copilot");
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().starts_with("nolva is hosting `copilot`, and dispatching a queued task is Claude's "))
      << other.error();
  EXPECT_NE(other.error().find("`copilot` publishes no equivalent"), std::string::npos);
  // The name is compared whole, so "claude.exe" is refused even though the comparison ignores
  // case, as "ClAuDe" shows below.
  EXPECT_FALSE(find_dispatch_claude(root, "claude.exe")) << "a program named like claude is not the entry";
  auto found = find_dispatch_claude(root, "ClAuDe");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->launch.target, bin / "claude");
  EXPECT_EQ(found->root, root);

  path.reset();
  // PATH now names a folder that does not exist, so no claude can be found on it.
  path.emplace("PATH", (dir.path() / "empty").string());
  auto missing = find_dispatch_claude(root, "claude");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("nolva has nothing to dispatch with: it looked for the Claude it is "
                                          "hosting and did not find one. Tried: claude. "))
      << missing.error();
  EXPECT_NE(missing.error().find("\n\nThat is odd rather than ordinary"), std::string::npos);
  EXPECT_TRUE(missing.error().ends_with("`npm i -g @anthropic-ai/claude-code`."));
}

TEST_F(DispatchTest, ThePromptReachesClaudeAsOneArgumentByteForByte) {
  fake_claude("echo 'started 0f1e2d3c-aaaa-bbbb-cccc-0123456789ab'");
  // The prompt begins with "-rf" and holds quotes, shell metacharacters, CR LF and a tab; all of
  // it must reach claude unchanged as a single argument.
  const std::string prompt = "-rf \"quoted\" 'single' back\\slash & | < > ^ % ! $HOME `id` *\nsecond line\r\n\ttab ";
  auto outcome = dispatch(prompt);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->session_id, "0f1e2d3c-aaaa-bbbb-cccc-0123456789ab");
  // The fixed flags come first and "--" ends the options, so a prompt that starts with "-" is not
  // read as a flag.
  EXPECT_EQ(args(), (std::vector<std::string>{"-p", "--bg", "--permission-mode", "acceptEdits", "--", prompt}));
  // pwd prints the root followed by a newline, which shows claude was started in the work root.
  EXPECT_EQ(scratch::slurp(dir.path() / "cwd"), root.string() + "\n");
}

TEST_F(DispatchTest, OutputsAndExitsBecomeTheOutcome) {
  struct Case {
    std::string body;
    DispatchOutcome outcome;
  } cases[] = {
      {"echo 'session 1a2b3c4d'", DispatchStarted{std::nullopt, "1a2b3c4d"}},
      {"exit 0", DispatchStarted{}},
      {"echo 'not an id at all'; exit 0", DispatchStarted{}},
      {"echo '0f1e2d3c-aaaa-bbbb-cccc-0123456789ab'; exit 1",
       DispatchStarted{"0f1e2d3c-aaaa-bbbb-cccc-0123456789ab", std::nullopt}},
      {"exit 1", std::unexpected("`" + (bin / "claude").string() +
                                 "` exited with status 1 without starting a background agent.\nIt printed nothing at all.")},
      {"echo '  out only  '; exit 3", std::unexpected("`" + (bin / "claude").string() +
                                                     "` exited with status 3 without starting a background agent.\nout only")},
      {"echo out; echo ' not logged in ' >&2; exit 2",
       std::unexpected("`" + (bin / "claude").string() +
                       "` exited with status 2 without starting a background agent.\nnot logged in")},
      {"kill -9 $$", std::unexpected("`" + (bin / "claude").string() +
                                     "` exited with status 137 without starting a background agent.\nIt printed nothing at all.")},

      // Output without end, on either stream, is not kept past the bound:
      // the claude is ended and the dispatch fails.
      {"exec yes", std::unexpected("`" + (bin / "claude").string() +
                                   "` was ended by nolva without starting a background agent.\nIt printed more than 1 MiB.")},
      {"exec yes >&2", std::unexpected("`" + (bin / "claude").string() +
                                       "` was ended by nolva without starting a background agent.\nIt printed more than 1 MiB.")},
  };
  // Each case rewrites the script and the PATH override before dispatching.
  for (const auto& c : cases) {
    fake_claude(c.body);
    EXPECT_EQ(dispatch("task"), c.outcome) << c.body;
  }
}

TEST_F(DispatchTest, ItemsThatCannotBeAnArgumentAreRefusedBeforeAnythingStarts) {
  fake_claude("exit 0");
  // Only whitespace, including the ideographic space U+3000, counts as empty.
  auto empty = dispatch(" \n\t\u3000\n");
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().starts_with("an empty queue item is not a task to dispatch."));
  // The length is given explicitly, so the string keeps the NUL and the text after it.
  auto nul = dispatch(std::string("before\0after", 12));
  ASSERT_FALSE(nul);
  EXPECT_TRUE(nul.error().starts_with("this queue item contains a NUL byte"));
  // The absent arguments file shows the script never ran for either refused item.
  EXPECT_FALSE(std::filesystem::exists(args_file)) << "nothing was started";

  // 200 KiB is 204800 bytes, the number the error quotes.
  std::string huge(200 * 1024, 'x');
  auto too_long = dispatch(huge);
  ASSERT_FALSE(too_long);
  EXPECT_TRUE(too_long.error().starts_with("this queue item is 204800 bytes long and the kernel refused to carry it"))
      << too_long.error();

  // Built by hand with a target that does not exist, so starting it fails and the error names that
  // path.
  DispatchClaude gone{root, LaunchCommand{bin / "missing", bin / "missing", {}, {}}};
  auto failed = dispatch_item(gone, "task");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("nolva could not start `" + (bin / "missing").string() + "`: "))
      << failed.error();
}

TEST_F(DispatchTest, AStoppedDispatchEndsItsSlowClaude) {
  auto pid_file = dir.path() / "pid";
  // exec keeps the shell's process id, so the recorded pid belongs to the sleeping process that
  // the stop has to end.
  fake_claude("echo $$ > '" + pid_file.string() + "'; exec sleep 300");
  std::stop_source stop;
  std::optional<DispatchOutcome> outcome;
  std::thread worker([&] { outcome = run_dispatch(root, "claude", "slow task", stop.get_token()); });
  // Waits up to 500 polls of 10 ms for the script to write its pid.
  for (int i = 0; i < 500 && scratch::slurp(pid_file).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(scratch::slurp(pid_file).empty());
  stop.request_stop();
  worker.join();
  ASSERT_TRUE(outcome);
  // A stopped dispatch returns an outcome, and that outcome is an error.
  EXPECT_FALSE(*outcome);
  std::string pid = scratch::slurp(pid_file);
  // Removes the newline that echo wrote after the pid.
  pid.pop_back();
  // The process is checked through /proc; on a system without /proc this check passes whatever
  // happened.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + pid)) << "the slow claude was ended and reaped";
}

TEST_F(DispatchTest, ABackgroundSessionLeftHoldingTheOutputDoesNotStallTheDispatch) {
  // The subshell's background sleep keeps the output open for 8 seconds after the script exits.
  // The dispatch must return once the script ends, not when the output closes.
  fake_claude("(sleep 8 &) ; echo 1a2b3c4d");
  auto start = std::chrono::steady_clock::now();
  auto outcome = dispatch("task");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->short_id, "1a2b3c4d");
}

}  // namespace
}  // namespace nolva::panes
