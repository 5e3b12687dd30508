/*
 * Checks the parsing of NUL-separated `git worktree list` output into `Worktree` records, with an
 * optional cap that keeps the first records and counts the rest. It also checks
 * `place_session_label`, `path_text` and `list_places`, which merges worktrees, sessions and agent
 * directories into `Place` rows. Later tests run a real `git`, or a shell script put first on
 * `PATH` in its place, through `list_worktrees` and `worktree_thread`. Each `worktree_thread` run
 * sends one `background::Worktrees` result over a bounded channel and then drops its sender.
 */
#include "worktrees.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "background.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "test_files.hpp"
#include "skip.hpp"

namespace nolva {
namespace {

using namespace std::string_literals;

TEST(ParseWorktreeListing, RecordsAndTheirFields) {
  // The `s` literals keep the embedded NUL bytes that end each field; an empty field ends a
  // record. The `HEAD` before any `worktree` is dropped, a second `HEAD` replaces the first, and
  // `refs/heads/` is stripped only once, so `refs/heads/refs/heads/twice` gives
  // `refs/heads/twice`.
  std::string out =
      "HEAD before-any\0"s
      "worktree /repo\0HEAD abc\0branch refs/heads/main\0\0"s
      "worktree /w/with blanks\0HEAD def\0HEAD ghi\0detached\0\0"s
      "worktree /bare\0bare\0\0"s
      "worktree\0"s  // no value: passed over
      "worktree /remote\0branch refs/remotes/origin/x\0locked reason\0"s
      "worktree /last\0branch refs/heads/refs/heads/twice"s;  // no final NUL
  auto got = parse_worktree_listing(out);
  // Five records: /repo, /w/with blanks, /bare, /remote and /last; the bare `worktree` field adds
  // none.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], (Worktree{"/repo", "abc", "main", false, false}));
  EXPECT_EQ(got[1], (Worktree{"/w/with blanks", "ghi", std::nullopt, false, true}));
  EXPECT_EQ(got[2], (Worktree{"/bare", std::nullopt, std::nullopt, true, false}));
  // A remote-tracking ref keeps its full name. The /remote record ends with no empty field, yet
  // /last still forms its own record, so a `worktree` field starts a new one.
  EXPECT_EQ(got[3], (Worktree{"/remote", std::nullopt, "refs/remotes/origin/x", false, false}));
  EXPECT_EQ(got[4].branch, "refs/heads/twice");
  EXPECT_TRUE(parse_worktree_listing("").empty());
  // A record whose path is empty is no worktree; its fields do not join another.
  auto pathless = parse_worktree_listing("worktree /a\0worktree \0branch refs/heads/x\0\0worktree /b\0"s);
  ASSERT_EQ(pathless.size(), 2u);
  EXPECT_EQ(pathless[0], (Worktree{"/a", std::nullopt, std::nullopt, false, false}));
  EXPECT_EQ(pathless[1], (Worktree{"/b", std::nullopt, std::nullopt, false, false}));
  // Bytes that are no UTF-8 become U+FFFD, they do not end the listing.
  auto lossy = parse_worktree_listing("worktree /a\xff\0branch refs/heads/b\xfe"s);
  ASSERT_EQ(lossy.size(), 1u);
  EXPECT_EQ(lossy[0].path, platform::path_from_utf8("/a\uFFFD"));
  EXPECT_EQ(lossy[0].branch, "b\uFFFD");
}

// A repository with ten thousand worktrees: the first ones are kept, in
// git's order, and the rest only counted.
TEST(ParseWorktreeListing, KeepsTheFirstAndCountsTheRest) {
  std::string out;
  // Each pass adds one record: `worktree /w/i`, `branch refs/heads/bi`, then an empty field. With
  // 1000 kept, 10000 - 1000 = 9000 are counted in `left_out`.
  for (int i = 0; i < 10'000; ++i)
    out += "worktree /w/"s + std::to_string(i) + "\0branch refs/heads/b"s + std::to_string(i) + "\0\0"s;
  auto got = parse_worktree_listing(out, kWorktreesKept);
  ASSERT_EQ(got.worktrees.size(), 1000u);
  EXPECT_EQ(got.left_out, 9000u);
  EXPECT_EQ(got.worktrees.front(), (Worktree{"/w/0", std::nullopt, "b0", false, false}));
  EXPECT_EQ(got.worktrees.back(), (Worktree{"/w/999", std::nullopt, "b999", false, false}));
  // The second record has no closing NUL, yet it is still counted among the kept.
  auto few = parse_worktree_listing("worktree /a\0\0worktree /b"s, kWorktreesKept);
  EXPECT_EQ(few.worktrees.size(), 2u);
  EXPECT_EQ(few.left_out, 0u);
}

// The cwd default is the directory the label tests ask about, so a case passes another cwd only to
// place a session elsewhere.
ClaudeSession session(std::optional<std::string> id, std::optional<std::string> status,
                      std::optional<std::string> state, std::optional<std::uint64_t> started,
                      std::string cwd = "/w/feature") {
  ClaudeSession s;
  s.id = std::move(id);
  s.status = std::move(status);
  s.state = std::move(state);
  s.started_at = started;
  s.cwd = cwd;
  return s;
}

TEST(PlaceSessionLabel, TheLatestSessionInTheDirectoryNamesIt) {
  struct Case {
    const char* what;
    std::vector<ClaudeSession> sessions;
    std::optional<std::string> want;
  } cases[] = {
      {"none there", {session("a", "idle", {}, 1, "/elsewhere")}, std::nullopt},
      {"id and status", {session("a", "busy", "working", 1)}, "a · busy"},
      {"state when no status", {session("a", {}, "blocked", 1)}, "a · blocked"},
      {"id alone", {session("a", {}, {}, 1)}, "a"},
      {"word alone", {session({}, {}, "working", 1)}, "working"},
      {"nothing to say", {session({}, {}, {}, 1)}, std::nullopt},
      {"later start wins", {session("new", "idle", {}, 9), session("old", "busy", {}, 2)}, "new · idle"},
      {"equal starts: the later in the list",
       {session("first", "idle", {}, 5), session("second", "busy", {}, 5)},
       "second · busy"},
      {"absent start is earliest", {session("dated", "idle", {}, 0), session("undated", "busy", {}, {})},
       "dated · idle"},
  };
  // A label joins the id with the status, or with the state when there is no status, using " · ".
  // The session with the greatest `started_at` wins; on a tie the later entry wins, and an absent
  // start loses even to 0.
  for (const auto& c : cases) EXPECT_EQ(place_session_label(c.sessions, "/w/feature"), c.want) << c.what;
}

TEST(PathText, NamesTheDirectoryByItsLastComponent) {
  EXPECT_EQ(path_text("/w/feature"), "feature");
  EXPECT_EQ(path_text("/w/feature/"), "feature");
  EXPECT_EQ(path_text("/"), "/");
  // ".." is no name to show, so the whole path text is kept; "/" has no last component and stays
  // as it is.
  EXPECT_EQ(path_text("/w/.."), "/w/..");
  // A name that is not UTF-8 exists only on POSIX; Windows names are UTF-16.
  if (!platform::host_is_windows()) {
    EXPECT_EQ(path_text("/w/bad\xff"), "bad\uFFFD");
  }
}

TEST(ListPlaces, RootAgentsAndWorktreesInTheirOrder) {
  std::vector<Worktree> worktrees{{"/repo", "a", "main", false, false}, {"/w/feature", "b", std::nullopt, false, true}};
  std::vector<ClaudeSession> sessions{session("s1", "busy", {}, 3, "/w/feature")};
  // Two agents in the feature worktree, one in a directory that is no worktree.
  std::vector<std::filesystem::path> agents{"/repo", "/w/feature", "/w/feature/", "/tmp/else"};
  // "/w/feature" and "/w/feature/" both count for the feature worktree, giving 2; "/tmp/else" is
  // no worktree and becomes a place named "else", listed first. The fifth field is true only for
  // the directory passed as current.
  auto places = list_places(worktrees, sessions, "/repo", agents, "/w/feature", std::filesystem::path("/repo"));
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[0], (Place{"else", "/tmp/else", std::nullopt, 1, false, false}));
  EXPECT_EQ(places[1], (Place{"main", "/repo", std::nullopt, 1, false, true}));
  EXPECT_EQ(places[2], (Place{"feature", "/w/feature", "s1 · busy", 2, true, false}));
  // Without worktrees the root and the current directory are places of their own.
  auto bare = list_places({}, {}, "/repo", {"/repo"}, "/repo", std::nullopt);
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0], (Place{"repo", "/repo", std::nullopt, 1, true, false}));
}

struct Repo {
  scratch::ScratchDir dir;
  // On failure the expectation fails but empty text is returned, so the test goes on. A null stdin
  // keeps git from waiting for input.
  std::string run(std::vector<std::string> args, const std::filesystem::path& cwd) const {
    platform::ProcessSpec spec{"git", std::move(args), cwd, {}, platform::StdinMode::Null};
    auto r = platform::run_process(spec);
    EXPECT_TRUE(r && r->exit.success()) << (r ? r->err : r.error().describe());
    return r ? r->out : "";
  }
};

TEST(ListWorktrees, ARepositoryWithTwoWorktreesAndOneThatIsNone) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  Repo repo;
  auto main_dir = repo.dir.path() / "main";
  std::filesystem::create_directories(main_dir);
  repo.run({"init", "-q", "-b", "trunk"}, main_dir);
  // `worktree add` needs a commit; the `-c` options give the commit an identity without any global
  // git config.
  repo.run({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "--allow-empty", "-m", "x"}, main_dir);
  // The path holds a blank, which the NUL-separated listing must carry whole.
  repo.run({"worktree", "add", "-q", "-b", "side", (repo.dir.path() / "side wt").string()}, main_dir);
  auto got = list_worktrees(main_dir);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].branch, "trunk");
  EXPECT_EQ(got[1].branch, "side");
  EXPECT_EQ(got[1].path.filename(), "side wt");
  EXPECT_TRUE(list_worktrees(repo.dir.path()).empty());  // no repository
}

TEST(WorktreeThread, SendsItsListOnce) {
  auto [tx, rx] = sync::bounded<BackgroundResult>(kBackgroundChannelBound);
  scratch::ScratchDir none;
  // The call returns after sending. Its moved-in sender is then gone, so a second `try_recv`
  // reports `Disconnected` instead of waiting.
  worktree_thread(std::move(tx), none.path());
  auto got = rx.try_recv();
  ASSERT_TRUE(got);
  auto* w = std::get_if<background::Worktrees>(&*got);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->worktrees.empty());
  EXPECT_FALSE(w->gave_up);
  sync::RecvError why{};
  EXPECT_FALSE(rx.try_recv(&why));
  EXPECT_EQ(why, sync::RecvError::Disconnected);
}

TEST(WorktreeThread, AListingPastTheBoundIsCountedAndAFloodEnded) {
  NOLVA_SKIP_ON_WINDOWS("a #!/bin/sh script stands in for git");
  scratch::ScratchDir bin;
  struct Case {
    const char* what;
    std::string body;
    std::size_t kept;
    std::size_t left_out;
    std::string gave_up = "";
  } cases[] = {
      {"ten thousand", "i=0; while [ $i -lt 10000 ]; do printf 'worktree /w/%d\\0\\0' $i; i=$((i+1)); done\n", 1000,
       9000},
      {"without end", "exec yes 'worktree /w/x'\n", 0, 0,
       "`git worktree list` printed more than 16 MiB; nolva ended it and will ask again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first script prints 10000 records and is capped at 1000 kept. The second repeats one
    // line without end and is stopped at the 16 MiB size bound, with no worktrees kept.
    bin.write("git", "#!/bin/sh\n" + c.body, true);
    // /usr/bin and /bin stay on the path so the script still finds `sleep`, `yes` and `sh` itself.
    scratch::EnvOverride path("PATH", bin.path().string() + ":/usr/bin:/bin");
    auto [tx, rx] = sync::bounded<BackgroundResult>(kBackgroundChannelBound);
    // The 60 s limit is far beyond the run, so only the output bound can end the flood.
    worktree_thread(std::move(tx), bin.path(), std::chrono::milliseconds(60'000));
    auto got = rx.try_recv();
    ASSERT_TRUE(got);
    auto& w = std::get<background::Worktrees>(*got);
    EXPECT_EQ(w.worktrees.size(), c.kept);
    EXPECT_EQ(w.left_out, c.left_out);
    EXPECT_EQ(w.gave_up.value_or(""), c.gave_up);
  }
}

TEST(WorktreeThread, AGitThatHangsIsEndedAndSaidSo) {
  NOLVA_SKIP_ON_WINDOWS("a #!/bin/sh script stands in for git");
  // A `git` on a temporary PATH that never answers.
  scratch::ScratchDir bin;
  bin.write("git", "#!/bin/sh\nexec sleep 60\n", true);
  scratch::EnvOverride path("PATH", bin.path().string() + ":/usr/bin:/bin");
  auto [tx, rx] = sync::bounded<BackgroundResult>(kBackgroundChannelBound);
  auto start = std::chrono::steady_clock::now();
  // A 300 ms limit against a 60 s sleep: the ten-second check shows the hung process was ended,
  // not waited out.
  worktree_thread(std::move(tx), bin.path(), std::chrono::milliseconds(300));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  auto got = rx.try_recv();
  ASSERT_TRUE(got);
  auto& w = std::get<background::Worktrees>(*got);
  ASSERT_TRUE(w.gave_up);
  EXPECT_TRUE(w.gave_up->starts_with("`git worktree list` did not answer within ")) << *w.gave_up;
}

}  // namespace
}  // namespace nolva
