/*
 * Tests how a `ClaudeSessionLink` picks and follows the session record of an agent among JSON
 * files in a sessions folder. `follow_session_file` maps the record's status to an `AgentState`,
 * keeps the same file across half-written rewrites, and rescans in the same call when the file
 * disappears. The scan reads the file named after the process id first. It passes over other
 * directories, non-interactive kinds, claimed ids and non-.json names, then picks the earliest
 * start at or after the launch, or else the latest older one. `LinkFixture` supplies a scratch
 * folder and a link anchored to /repo at `kLaunch`.
 */
#include "app/claude_link.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <string>

#include "../test_files.hpp"

namespace nolva::app {
namespace {

// The launch instant in milliseconds; every fixture session dates its `startedAt` relative to it.
constexpr std::uint64_t kLaunch = 1'700'000'000'000;

// A fake sessions folder and a link for an agent in /repo started at kLaunch.
struct LinkFixture {
  scratch::ScratchDir dir;
  ClaudeSessionLink link;

  // When a pid is given, the file named after it is consulted before any scan.
  explicit LinkFixture(std::optional<std::uint32_t> pid = std::nullopt) {
    link.dir = "/repo";
    link.sessions_folder = dir.path();
    link.process_id = pid;
    link.launch_ms = kLaunch;
  }

  std::filesystem::path put(const std::string& name, const std::string& text) const { return dir.write(name, text); }
  // A session record: interactive unless said otherwise, started `after` ms after the launch.
  static std::string session(const std::string& id, const std::string& cwd, const std::string& status,
                             std::int64_t after = 10, const std::string& kind = "interactive") {
    // Doubled braces are literal braces for fmt; `startedAt` is `kLaunch` plus `after`, so a
    // negative `after` dates a session before the launch.
    return fmt::format(R"({{"sessionId":"{}","cwd":"{}","status":"{}","kind":"{}","startedAt":{}}})", id, cwd,
                       status, kind, std::int64_t(kLaunch) + after);
  }
  AgentState follow() { return follow_session_file(link); }
  std::optional<std::string> followed_id() const { return followed_session_id(link); }
};

TEST(ClaudeSessionLink, FollowsTheAgentsSessionThroughItsStates) {
  LinkFixture f;
  f.put("100.json", LinkFixture::session("s1", "/repo", "idle"));
  EXPECT_EQ(f.follow(), AgentState::Idle);
  EXPECT_EQ(f.followed_id(), "s1");
  EXPECT_EQ(f.link.session_dir, std::filesystem::path("/repo"));
  // Status matching ignores case: "Idle" still maps to Idle.
  for (auto [status, want] : {std::pair{"busy", AgentState::Busy}, {"waiting", AgentState::WaitingOnYou},
                              {"Idle", AgentState::Idle}}) {
    f.put("100.json", LinkFixture::session("s1", "/repo", status));
    EXPECT_EQ(f.follow(), want) << status;
  }
}

TEST(ClaudeSessionLink, AFileBeingRewrittenIsNoChangeOfSession) {
  LinkFixture f;
  auto file = f.put("100.json", LinkFixture::session("s1", "/repo", "busy"));
  ASSERT_EQ(f.follow(), AgentState::Busy);
  // An empty file and a truncated record both give Unknown for this call, yet the link still
  // follows the same file, and it recovers once the full text is back.
  for (std::string half : {"", "{\"sessionId\":\"s1\",\"cwd\":"}) {
    f.put("100.json", half);
    EXPECT_EQ(f.follow(), AgentState::Unknown);
    ASSERT_TRUE(f.link.followed);
    EXPECT_EQ(f.link.followed->file, file);
  }
  f.put("100.json", LinkFixture::session("s1", "/repo", "idle"));
  EXPECT_EQ(f.follow(), AgentState::Idle);
}

TEST(ClaudeSessionLink, ADeletedFileIsLetGoAndANewOneTakenUpInTheSameCall) {
  LinkFixture f;
  auto old = f.put("100.json", LinkFixture::session("s1", "/repo", "busy"));
  ASSERT_EQ(f.follow(), AgentState::Busy);
  std::filesystem::remove(old);
  f.put("200.json", LinkFixture::session("s2", "/repo", "waiting", 50));
  // The deleted file is dropped and the scan in the same call takes up 200.json.
  EXPECT_EQ(f.follow(), AgentState::WaitingOnYou);
  EXPECT_EQ(f.followed_id(), "s2");
}

TEST(ClaudeSessionLink, ScanPassesOverSessionsThatAreNotTheAgents) {
  // Each case puts one more file beside a qualifying one in /repo; that one
  // must still be chosen.
  struct Case {
    const char* what;
    std::string name, text;
  } cases[] = {
      {"another directory", "1.json", LinkFixture::session("x", "/elsewhere", "busy", 1)},
      {"a background session", "2.json", LinkFixture::session("x", "/repo", "busy", 1, "bg")},
      {"a claimed session", "3.json", LinkFixture::session("claimed", "/repo", "busy", 1)},
      {"not a .json name", "4.txt", LinkFixture::session("x", "/repo", "busy", 1)},
      {"only the extension", ".json", LinkFixture::session("x", "/repo", "busy", 1)},
      {"an unusable file with a mixed name", "4a.json", "{"},
      {"an unusable file with a word name", "notes.json", ""},
  };
  // Each distractor starts at +1 ms, earlier than the qualifying 900.json at +5 ms, so any
  // distractor that was not excluded would win the earliest-start choice.
  for (const auto& c : cases) {
    LinkFixture f;
    claim_session(f.link, "claimed");
    f.put("900.json", LinkFixture::session("mine", "/repo", "idle", 5));
    f.put(c.name, c.text);
    EXPECT_EQ(f.follow(), AgentState::Idle) << c.what;
    EXPECT_EQ(f.followed_id(), "mine") << c.what;
  }
}

TEST(ClaudeSessionLink, AHalfWrittenNumberedFileSuspendsTheChoice) {
  LinkFixture f;
  f.put("900.json", LinkFixture::session("mine", "/repo", "idle", 5));
  // A half-written file with an all-digit name stops the choice, unlike "4a.json" above, because
  // it could turn out to be the earliest session.
  f.put("123.json", "{\"sessionId\":");
  EXPECT_EQ(f.follow(), AgentState::Unknown);
  EXPECT_FALSE(f.link.followed);
  // Once it is complete, its +1 ms start beats mine at +5 ms, so it is chosen.
  f.put("123.json", LinkFixture::session("earlier", "/repo", "busy", 1));
  EXPECT_EQ(f.follow(), AgentState::Busy);
  EXPECT_EQ(f.followed_id(), "earlier");
}

TEST(ClaudeSessionLink, ChoosesTheEarliestStartSinceTheLaunch) {
  LinkFixture f;
  // At -5 ms "before" predates the launch and cannot win; "early" at +20 beats "late" at +90.
  f.put("1.json", LinkFixture::session("before", "/repo", "waiting", -5));
  f.put("2.json", LinkFixture::session("late", "/repo", "busy", 90));
  f.put("3.json", LinkFixture::session("early", "/repo", "idle", 20));
  EXPECT_EQ(f.follow(), AgentState::Idle);
  EXPECT_EQ(f.followed_id(), "early");
}

TEST(PickEarliestSession, EqualStartsGoToTheFirstAndOldStartsNeverWin) {
  auto cand = [](const char* file, std::optional<std::uint64_t> start) {
    ClaudeSession s;
    s.started_at = start;
    return SessionCandidate{file, s};
  };
  // The result's `first` is the file name. Ties keep the current best, while missing or pre-launch
  // starts never replace it.
  SessionCandidate best = cand("best", kLaunch + 10);
  std::vector<SessionCandidate> rest{cand("same", kLaunch + 10), cand("old", kLaunch - 1), cand("none", std::nullopt)};
  EXPECT_EQ(pick_earliest_session(rest, best, kLaunch).first, "best");
  // A start exactly at the launch counts as since the launch and beats +10 ms.
  rest.push_back(cand("sooner", kLaunch));
  EXPECT_EQ(pick_earliest_session(rest, best, kLaunch).first, "sooner");
}

TEST(ClaudeSessionLink, OnlyOlderSessionsGiveTheLatestOnEveryCall) {
  LinkFixture f;
  // With only pre-launch sessions, the latest of them ("old" at -10 ms) wins over "older" at -50,
  // and the result holds on repeated calls.
  f.put("1.json", LinkFixture::session("older", "/repo", "busy", -50));
  f.put("2.json", LinkFixture::session("old", "/repo", "idle", -10));
  for (int call = 0; call < 3; ++call) {
    EXPECT_EQ(f.follow(), AgentState::Idle) << call;
    EXPECT_EQ(f.followed_id(), "old");
  }
}

TEST(ClaudeSessionLink, TheFollowedSessionMayMoveIntoAListedWorktree) {
  LinkFixture f;
  // Listed directories let a followed session move: `session_dir` tracks its cwd while that cwd is
  // the link's directory or a listed one.
  f.link.listed_dirs = {"/repo", "/wt/feature"};
  f.put("1.json", LinkFixture::session("s1", "/repo", "idle"));
  ASSERT_EQ(f.follow(), AgentState::Idle);
  f.put("1.json", LinkFixture::session("s1", "/wt/feature", "busy"));
  EXPECT_EQ(f.follow(), AgentState::Busy);
  EXPECT_EQ(f.link.session_dir, std::filesystem::path("/wt/feature"));
  // Elsewhere: still followed, state unknown, the directory kept.
  f.put("1.json", LinkFixture::session("s1", "/tmp/other", "busy"));
  EXPECT_EQ(f.follow(), AgentState::Unknown);
  EXPECT_EQ(f.followed_id(), "s1");
  EXPECT_EQ(f.link.session_dir, std::filesystem::path("/wt/feature"));
  f.put("1.json", LinkFixture::session("s1", "/repo", "waiting"));
  EXPECT_EQ(f.follow(), AgentState::WaitingOnYou);
  EXPECT_EQ(f.link.session_dir, std::filesystem::path("/repo"));
}

TEST(ClaudeSessionLink, TheProcessIdsFileIsReadFirst) {
  LinkFixture f(4242);
  f.put("1.json", LinkFixture::session("scan", "/repo", "idle", 1));
  // The pid's file wins even though the scanned session started earlier (+1 ms against +30 ms).
  f.put("4242.json", LinkFixture::session("own", "/repo", "busy", 30));
  EXPECT_EQ(f.follow(), AgentState::Busy);
  EXPECT_EQ(f.followed_id(), "own");

  // Its file half written: no scan in this call.
  LinkFixture g(4242);
  g.put("1.json", LinkFixture::session("scan", "/repo", "idle", 1));
  // A half-written pid file gives Unknown without falling back to a scan.
  g.put("4242.json", "{");
  EXPECT_EQ(g.follow(), AgentState::Unknown);
  EXPECT_FALSE(g.link.followed);

  // In another directory: the scan runs, and with nothing else, Unknown every time.
  LinkFixture h(4242);
  // A pid file for another directory is passed over; the scan finds nothing else, so nothing is
  // followed on any call.
  h.put("4242.json", LinkFixture::session("own", "/elsewhere", "busy", 30));
  EXPECT_EQ(h.follow(), AgentState::Unknown);
  EXPECT_EQ(h.follow(), AgentState::Unknown);
  EXPECT_FALSE(h.link.followed);
}

TEST(ClaudeSessionLink, AClaimedSessionIsLetGoAndNeverTakenUp) {
  LinkFixture f;
  f.put("1.json", LinkFixture::session("ask", "/repo", "busy", 40));
  ASSERT_EQ(f.follow(), AgentState::Busy);
  claim_session(f.link, "ask");
  // Claiming twice stores the id once; claiming the followed id makes the next call let it go.
  claim_session(f.link, "ask");
  EXPECT_EQ(f.link.claimed.size(), 1u);
  EXPECT_EQ(f.follow(), AgentState::Unknown);
  EXPECT_FALSE(f.link.followed);
}

TEST(ClaudeSessionLink, ARecordWithoutSessionIdStaysOnlyInTheAgentsDirectory) {
  LinkFixture f;
  f.link.listed_dirs = {"/wt/feature"};
  // This record has no `sessionId`, so a move into a listed worktree is not followed; it holds
  // only while its cwd is the link's own directory.
  f.put("1.json", R"({"pid":1,"cwd":"/repo","kind":"interactive","status":"idle","startedAt":1700000000010})");
  ASSERT_EQ(f.follow(), AgentState::Idle);
  f.put("1.json", R"({"pid":1,"cwd":"/wt/feature","kind":"interactive","status":"busy","startedAt":1700000000010})");
  EXPECT_EQ(f.follow(), AgentState::Unknown);
  EXPECT_FALSE(f.link.followed);
}

TEST(ClaudeSessionLink, NoFolderMeansUnknown) {
  LinkFixture f;
  // Without a sessions folder, even a matching file is never read.
  f.link.sessions_folder.reset();
  f.put("1.json", LinkFixture::session("s", "/repo", "idle"));
  EXPECT_EQ(f.follow(), AgentState::Unknown);
  // A folder made after the link is never used by it.
  scratch::ScratchDir config;
  scratch::EnvOverride env("CLAUDE_CONFIG_DIR", config.path().string());
  // `new_session_link` resolves its folder under `CLAUDE_CONFIG_DIR` when it is created; the
  // sessions subfolder does not exist yet, since the write below creates it.
  ClaudeSessionLink early = new_session_link("/repo", std::nullopt, kLaunch);
  config.write("sessions/1.json", LinkFixture::session("s", "/repo", "idle"));
  EXPECT_EQ(follow_session_file(early), AgentState::Unknown);
  ClaudeSessionLink later = new_session_link("/repo", std::nullopt, kLaunch);
  EXPECT_EQ(follow_session_file(later), AgentState::Idle);
}

}  // namespace
}  // namespace nolva::app
