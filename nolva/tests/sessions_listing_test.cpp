/*
 * Tests reading the agent listing. read_agents_listing turns a recorded ListingRun, made of
 * standard output, standard error and exit code, into sessions or a refusal text.
 * list_claude_agents runs the listing command found on PATH. agents_poll_thread wraps that call in
 * a time and size limit and sends one result on a channel. The POSIX cases put a shell script in
 * place of the command on a temporary PATH, so the real command is never needed.
 */
#include "sessions_listing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "background.hpp"
#include "test_files.hpp"
#include "skip.hpp"

namespace nolva {
namespace {

// One element carrying every field the reader uses, also reused as the payload that the fake
// scripts print.
const std::string kUsable = R"({"id":"a1","sessionId":"s1","cwd":"/repo","kind":"bg","status":"busy","startedAt":5})";

TEST(ReadAgentsListing, OutputAndExitStatusDecide) {
  struct Case {
    const char* what;
    ListingRun run;
    std::optional<std::size_t> sessions;  // none: an error
    // The expected refusal text. One ending in a space is matched only as a prefix, because parser
    // detail follows it. It must be non-empty for every error case, since its last character is
    // read.
    std::string error = "";
  } cases[] = {
      {"an empty array, whatever the exit", {"[]", "", 3}, 0},
      {"a valid array with exit 1 is used", {"[" + kUsable + "]\r\n", "", 1}, 1},
      {"unusable elements are left out",
       {"[" + kUsable + R"(,7,{"id":"x","peerProtocol":2},{"pid":"9","id":"y"},[1,"b","c","/r","bg","idle",null,1,1]])",
        "", 0},
       2},
      {"a repeated key keeps the last value", {R"([{"id":"x","status":"idle","status":"busy"}])", "", 0}, 1},
      {"text after the array, exit 0",
       {"[]\nmore", "", 0},
       std::nullopt,
       "`claude agents --json` did not print an array of sessions: "},
      {"another JSON value, exit 0",
       {R"({"sessions":[]})", "", 0},
       std::nullopt,
       "`claude agents --json` did not print an array of sessions: "},
      {"nothing at all, exit 2",
       {"", "", 2},
       std::nullopt,
       "`claude agents --json --all` failed (exit code: 2) and printed nothing nolva could read: it printed nothing"},
      {"the first line of standard error with words",
       {"[]x", "\n  \r\n\t  not logged in \r\nsecond\n", 1},
       std::nullopt,
       "`claude agents --json --all` failed (exit code: 1) and printed nothing nolva could read: not logged in"},
      {"a code with its highest bit set",
       {"", "", 0xC0000005u},
       std::nullopt,
       "`claude agents --json --all` failed (exit code: 0xc0000005) and printed nothing nolva could read: it printed "
       "nothing"},
      {"nesting past the limit is refused, not recursed into",
       {std::string(100000, '[') + std::string(100000, ']'), "", 0},
       std::nullopt,
       "`claude agents --json` did not print an array of sessions: "},
  };
  // The cases show the rules. A readable array wins over any exit code. With exit 0, output that
  // is not a single array is refused. With a failing exit, the first non-blank standard-error
  // line, trimmed, gives the reason. A code with its high bit set is printed in hex.
  for (const auto& c : cases) {
    auto got = read_agents_listing(c.run);
    if (c.sessions) {
      ASSERT_TRUE(got) << c.what << ": " << got.error();
      EXPECT_EQ(got->size(), *c.sessions) << c.what;
    } else {
      ASSERT_FALSE(got) << c.what;
      EXPECT_TRUE(got.error().starts_with(c.error)) << c.what << ": " << got.error();
      if (c.error.back() != ' ') {
        EXPECT_EQ(got.error(), c.error) << c.what;
      }
    }
  }
  // This is checked apart from the table, which only counts sessions: of the repeated status
  // values, the last is kept.
  auto repeated = read_agents_listing({R"([{"id":"x","status":"idle","status":"busy"}])", "", 0});
  ASSERT_TRUE(repeated);
  EXPECT_EQ((*repeated)[0].status, "busy");
}

TEST(ReadAgentsListing, AStandardErrorLineIsCutTo200Columns) {
  auto got = read_agents_listing({"", std::string(500, 'e'), 1});
  ASSERT_FALSE(got);
  // The line is taken after the last ": ", so the cut can be checked alone: 500 characters become
  // 199 plus an ellipsis, 200 columns in all.
  auto line = got.error().substr(got.error().rfind(": ") + 2);
  EXPECT_EQ(line, std::string(199, 'e') + "\u2026");
}

// A fake `claude` on a temporary PATH answering with a recorded output.
struct FakeClaude {
  scratch::ScratchDir bin;
  std::optional<scratch::EnvOverride> path;
  // Writes an executable #!/bin/sh script and puts its folder first on PATH, followed by /usr/bin
  // and /bin so that the commands the script uses still resolve. The override is held for the
  // lifetime of the object.
  explicit FakeClaude(const std::string& body) {
    bin.write("claude", "#!/bin/sh\n" + body, true);
    path.emplace("PATH", bin.path().string() + ":/usr/bin:/bin");
  }
};

TEST(ListClaudeAgents, RunsTheFakeClaudeWithItsArguments) {
  NOLVA_SKIP_ON_WINDOWS("a #!/bin/sh script stands in for claude");
  // The script appends each argument on its own line to an args file beside itself, then prints a
  // one-element array, so the test can check exactly what was passed.
  FakeClaude fake("for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$(dirname \"$0\")/args\"; done\n"
                  "printf '[%s]' '" + kUsable + "'\n");
  scratch::ScratchDir repo;
  // A folder name with spaces, quotes, & and $ shows that the folder reaches the command as one
  // argument, unchanged.
  auto dir = repo.path() / "a dir with 'quotes' & $x";
  std::filesystem::create_directories(dir);
  auto got = list_claude_agents(dir);
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].session_id, "s1");
  std::ifstream in(fake.bin.path() / "args");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "agents\n--json\n--all\n--cwd\n" + dir.string() + "\n");
}

TEST(ListClaudeAgents, FailuresBecomeTheirTexts) {
  NOLVA_SKIP_ON_WINDOWS("a #!/bin/sh script stands in for claude");
  {
    scratch::ScratchDir empty;
    // PATH names an empty folder, so the command cannot be started and the could-not-run text is
    // expected.
    scratch::EnvOverride path("PATH", empty.path().string());
    auto got = list_claude_agents(empty.path());
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("nolva could not run `claude agents --json --all`: ")) << got.error();
  }
  {
    // The script exits with 4 after printing one standard-error line, and that line becomes the
    // reason.
    FakeClaude fake("echo 'rate limited' >&2\nexit 4\n");
    auto got = list_claude_agents(fake.bin.path());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(),
              "`claude agents --json --all` failed (exit code: 4) and printed nothing nolva could read: rate limited");
  }
}

std::optional<background::Agents> poll_once(const std::filesystem::path& dir, std::chrono::milliseconds limit) {
  // agents_poll_thread runs on the calling thread here, so its result is already in the channel
  // when it returns and try_recv need not wait. std::get expects the Agents alternative.
  auto [tx, rx] = sync::bounded<BackgroundResult>(kBackgroundChannelBound);
  agents_poll_thread(std::move(tx), dir, limit);
  auto got = rx.try_recv();
  if (!got) return std::nullopt;
  return std::get<background::Agents>(std::move(*got));
}

TEST(AgentsPollThread, ErrorsBecomeAnEmptyListAndAHangOrAFloodIsEnded) {
  NOLVA_SKIP_ON_WINDOWS("a #!/bin/sh script stands in for claude");
  struct Case {
    const char* what;
    std::string body;
    std::size_t sessions;
    std::string gave_up = "";  // the notice's start; empty: none
    std::chrono::milliseconds limit = std::chrono::milliseconds(60'000);
  } cases[] = {
      {"valid", "printf '[%s]' '" + kUsable + "'\n", 1},
      {"empty", "printf '[]'\n", 0},
      {"malformed", "printf '[{'\n", 0},
      {"failing", "exit 9\n", 0},
      {"slow", "sleep 60\n", 0, "`claude agents --json --all` did not answer within ", std::chrono::milliseconds(400)},
      // An array that never ends: ended at the size a listing is read at.
      {"endless", "printf '['\nexec yes '" + kUsable + ",'\n", 0,
       "`claude agents --json --all` failed (ended by nolva) and printed nothing nolva could read: it printed more "
       "than 16 MiB"},
      {"endless errors", "exec yes 'not logged in' >&2\n", 0, "`claude agents --json --all` failed (ended by nolva)"},
  };
  // Every failure yields an empty list. gave_up carries a notice only when the command runs past
  // the limit or floods past the read size. The 30-second bound shows that neither case is left
  // running.
  for (const auto& c : cases) {
    FakeClaude fake(c.body);
    auto start = std::chrono::steady_clock::now();
    auto got = poll_once(fake.bin.path(), c.limit);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << c.what;
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->sessions.size(), c.sessions) << c.what;
    EXPECT_EQ(got->gave_up.has_value(), !c.gave_up.empty()) << c.what;
    if (got->gave_up) { EXPECT_TRUE(got->gave_up->starts_with(c.gave_up)) << *got->gave_up; }
  }
}

}  // namespace
}  // namespace nolva
