#include "panes/git/snapshot.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/change_notifier.hpp"
#include "repo_fixture.hpp"
#include "../../test_files.hpp"
#include "../../skip.hpp"

namespace nolva::panes::git {

void PrintTo(const DiffCounts& d, std::ostream* os) {
  *os << "+" << d.total_added << " -" << d.total_removed << " {";
  for (const auto& [path, c] : d.counts) *os << " " << path << ": +" << c.added << " -" << c.removed << ";";
  *os << " }";
}

namespace {

using namespace std::string_literals;
using testing::TempRepo;

// A stand-in for git: canned answers by first argument, and a record of the
// command lines asked for.
struct FakeGit {
  std::map<std::string, GitOutput> answers;
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> calls_by_key;

  GitRunner runner() {
    return [this](const std::vector<std::string>& args, const std::filesystem::path&, const GitEnv&) -> GitOutput {
      calls.push_back(args);
      const std::string key = testing::command_of(args);
      calls_by_key.push_back(key);
      auto it = answers.find(key);
      if (it == answers.end()) return std::unexpected(GitError{GitError::Kind::Failed, "unexpected"});
      return it->second;
    };
  }
  std::size_t count(const std::string& first) const {
    std::size_t n = 0;
    for (auto& c : calls) n += testing::command_of(c) == first;
    return n;
  }
};

const std::string kModified = "1 .M N... 1 1 1 a a file.txt\0"s;
const std::string kStagedModified = "1 M. N... 1 1 1 a a file.txt\0"s;

TEST(ReadGitSnapshot, RunsOnlyTheCommandsTheStatusCallsFor) {
  struct Case {
    const char* name;
    std::string status;
    std::vector<std::string> expected_commands;
  };
  const Case cases[] = {
      {"clean repository: status and log", "# branch.oid abc\0"s, {"status", "log"}},
      {"unstaged change: unstaged counts", "# branch.oid abc\0"s + kModified, {"status", "diff-files", "log"}},
      {"staged change: staged counts", "# branch.oid abc\0"s + kStagedModified, {"status", "diff-index", "log"}},
      {"untracked and ignored need no counts", "# branch.oid abc\0? u\0! i\0"s, {"status", "log"}},
      {"no commit yet: neither staged counts nor log", "# branch.oid (initial)\0"s + kStagedModified, {"status"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGit git;
    git.answers = {{"status", c.status}, {"diff-files", "1\t2\tfile.txt\0"s}, {"diff-index", "3\t4\tfile.txt\0"s},
                   {"log", "h\x1f" "5\x1fsubject\n"s}};
    LogCache cache;
    auto snap = read_git_snapshot("/repo", std::filesystem::path("/top"), cache, git.runner());
    ASSERT_TRUE(snap);
    EXPECT_EQ(git.calls_by_key, c.expected_commands);
    EXPECT_EQ(snap->top_level, std::filesystem::path("/top"));
  }
}

TEST(ReadGitSnapshot, CountsOnlyTheFilesTheStatusFoundChanged) {
  FakeGit git;
  // The numstat also names a file the status calls unchanged (say, one a
  // configuration hides from the status): it counts nowhere.
  git.answers = {{"status", "# branch.oid abc\0"s + "1 MM N... 1 1 1 a a both.txt\0"s},
                 {"diff-files", "1\t2\tboth.txt\0" "7\t7\tother.txt\0"s},
                 {"diff-index", "3\t4\tboth.txt\0" "5\t0\tother.txt\0"s},
                 {"log", ""s}};
  LogCache cache;
  auto snap = read_git_snapshot("/repo", std::nullopt, cache, git.runner());
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->unstaged, (DiffCounts{{{"both.txt", {1, 2}}}, 1, 2}));
  EXPECT_EQ(snap->staged, (DiffCounts{{{"both.txt", {3, 4}}}, 3, 4}));
  // The changed files are named to the unstaged numstat, from the top level
  // and literally, so it reads no other file; paths from the top level and
  // no rename looked for where the status found none; the staged numstat
  // against the commit the status read.
  EXPECT_EQ(git.calls.at(1), (std::vector<std::string>{"diff-files", "--numstat", "-z", "--no-relative", "--no-renames",
                                                       "--", ":(top,literal)both.txt"}));
  EXPECT_EQ(git.calls.at(2),
            (std::vector<std::string>{"diff-index", "--cached", "--numstat", "-z", "--no-relative", "--no-renames", "abc"}));
}

// What an argument can take of a Windows command line, quoted and escaped.
std::size_t windows_share(const std::string& arg) {
  std::size_t n = arg.size() + 3;
  for (char c : arg) n += c == '"' || c == '\\';
  return n;
}

TEST(ReadGitSnapshot, ManyChangedFilesAreNamedOnCommandLinesWindowsTakes) {
  // Thousands of changed files with long names, quotes and backslashes, and
  // renames found in the work tree (a new file added with `git add -N`).
  std::string status = "# branch.oid abc\0"s;
  std::set<std::string> changed;
  for (int i = 0; i < 3000; ++i) {
    std::string path = "src/a rather long folder name/\"quoted\" \\ part/file " + std::to_string(i) + ".txt";
    changed.insert(path);
    if (i % 7 == 0) {
      status += "2 .R N... 1 1 1 a a R90 " + path + '\0' + "old/" + path + '\0';
    } else {
      status += "1 .M N... 1 1 1 a a " + path + '\0';
    }
  }
  std::vector<std::vector<std::string>> calls;
  bool fail_second = false;
  // git's answer names each file it was given (an old path only as the
  // source of its rename).
  auto runner = [&](const std::vector<std::string>& args, const std::filesystem::path&, const GitEnv&) -> GitOutput {
    calls.push_back(args);
    if (testing::command_of(args) == "status") return status;
    if (testing::command_of(args) != "diff-files") return ""s;
    if (fail_second && calls.size() == 3) return std::unexpected(GitError{GitError::Kind::Failed, "no"});
    std::string out;
    auto dash = std::ranges::find(args, "--");
    if (dash == args.end()) return out;
    for (auto it = dash + 1; it != args.end(); ++it) {
      const std::string path = it->substr(std::string_view(":(top,literal)").size());
      if (!path.starts_with("old/")) out += "2\t1\t" + path + '\0';
    }
    return out;
  };
  LogCache cache;
  auto snap = read_git_snapshot("/repo", std::nullopt, cache, runner);
  ASSERT_TRUE(snap);

  std::vector<std::string> named;
  std::size_t files_commands = 0;
  for (const auto& args : calls) {
    if (testing::command_of(args) != "diff-files") continue;
    ++files_commands;
    ASSERT_EQ(std::ranges::count(args, "-M"), 1) << "renames found in the work tree are looked for";
    std::size_t line = std::string_view("C:\\Program Files\\Git\\cmd\\git.exe").size() + 2;
    for (const auto& a : args) line += windows_share(a);
    EXPECT_LE(line, 32766u);
    auto dash = std::ranges::find(args, "--");
    ASSERT_NE(dash, args.end());
    for (auto it = dash + 1; it != args.end(); ++it) {
      ASSERT_TRUE(it->starts_with(":(top,literal)")) << *it;
      std::string path = it->substr(std::string_view(":(top,literal)").size());
      // A rename's source goes with it, on the same command line.
      if (path.starts_with("old/")) EXPECT_EQ(*(it - 1), ":(top,literal)" + path.substr(4));
      else named.push_back(path);
    }
  }
  EXPECT_GT(files_commands, 1u);
  EXPECT_EQ(std::set<std::string>(named.begin(), named.end()), changed);
  EXPECT_EQ(named.size(), changed.size()) << "each file named once";
  EXPECT_EQ(snap->unstaged.counts.size(), changed.size());
  EXPECT_EQ(snap->unstaged.total_added, 6000u);
  EXPECT_EQ(snap->unstaged.total_removed, 3000u);

  // One command of several failing leaves the side without counts, not
  // with the part the others gave.
  calls.clear();
  fail_second = true;
  snap = read_git_snapshot("/repo", std::nullopt, cache, runner);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->unstaged, DiffCounts{});
}

// Through the view's copy of the index, which the status refreshes and
// writes back, git reads only the files changed since: past 512 changed
// files one command names none (matching every index entry against each
// name would cost more), fewer are named; the index read in place may be
// stale, and the files are always named. Only the files the status found
// changed are counted.
TEST(ReadGitSnapshot, AReadingThroughTheCopyNamesFilesOnlyWhereThatCostsLess) {
  struct Case {
    const char* what;
    bool copy;
    int changed;
    bool named;
  };
  for (const Case c : {Case{"the copy, 3,000 changed", true, 3000, false}, Case{"the copy, 3 changed", true, 3, true},
                       Case{"in place, 3,000 changed", false, 3000, true}}) {
    SCOPED_TRACE(c.what);
    std::string status = "# branch.oid abc\0"s;
    for (int i = 0; i < c.changed; ++i) status += "1 MM N... 1 1 1 a a file " + std::to_string(i) + ".txt" + '\0';
    std::map<std::string, std::vector<std::string>> env_of;
    std::vector<std::vector<std::string>> status_calls, files_calls;
    auto runner = [&](const std::vector<std::string>& args, const std::filesystem::path&, const GitEnv& env) -> GitOutput {
      const std::string command = testing::command_of(args);
      for (const auto& [name, value] : env) env_of[command].push_back(name + "=" + value);
      if (command == "status") {
        status_calls.push_back(args);
        return status;
      }
      if (command == "log") return ""s;
      if (command == "diff-files") files_calls.push_back(args);
      // Also a file only touched since, which the status found unchanged.
      std::string out = "1\t0\ttouched.txt"s + '\0';
      for (int i = 0; i < c.changed; ++i) out += "1\t2\tfile " + std::to_string(i) + ".txt" + '\0';
      return out;
    };
    LogCache cache;
    auto snap = read_git_snapshot("/repo", std::nullopt, cache, runner,
                                  c.copy ? std::optional(ReadIndex{"/tmp/view/index"}) : std::nullopt);
    ASSERT_TRUE(snap);
    // The status alone may write the copy: a diff that looks at a submodule
    // runs a git there that inherits the leave.
    const auto expected = [&](const char* locks) {
      return c.copy ? std::vector<std::string>{"GIT_INDEX_FILE=/tmp/view/index", locks} : std::vector<std::string>{};
    };
    EXPECT_EQ(env_of["status"], expected("GIT_OPTIONAL_LOCKS=1"));
    EXPECT_EQ(env_of["diff-index"], expected("GIT_OPTIONAL_LOCKS=0"));
    for (const auto& [command, env] : env_of)
      if (command != "status") { EXPECT_EQ(std::ranges::count(env, "GIT_OPTIONAL_LOCKS=1"), 0) << command; }
    EXPECT_EQ(env_of["log"], std::vector<std::string>{});
    // Written whole, with its untracked cache.
    ASSERT_EQ(status_calls.size(), 1u);
    EXPECT_EQ(std::ranges::count(status_calls[0], "core.splitIndex=false"), c.copy ? 1 : 0);
    EXPECT_EQ(std::ranges::count(status_calls[0], "core.untrackedCache=true"), c.copy ? 1 : 0);
    ASSERT_FALSE(files_calls.empty());
    for (const auto& args : files_calls) EXPECT_EQ(std::ranges::count(args, "--"), c.named ? 1 : 0);
    if (!c.named) EXPECT_EQ(files_calls.size(), 1u);
    EXPECT_EQ(snap->unstaged.counts.size(), std::size_t(c.changed));
    EXPECT_EQ(snap->unstaged.total_added, std::uint32_t(c.changed));
    EXPECT_EQ(snap->staged.counts.size(), std::size_t(c.changed));
  }
}

TEST(ReadGitSnapshot, TheLogRunsOncePerCommit) {
  FakeGit git;
  git.answers = {{"status", "# branch.oid abc\0"s}, {"log", "h\x1f" "5\x1fone\n"s}};
  LogCache cache;
  auto first = read_git_snapshot("/repo", std::nullopt, cache, git.runner());
  auto second = read_git_snapshot("/repo", std::nullopt, cache, git.runner());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(git.count("log"), 1u);
  EXPECT_EQ(first->commits, second->commits);
  EXPECT_EQ(*first, *second);
  git.answers["status"] = "# branch.oid def\0"s;
  ASSERT_TRUE(read_git_snapshot("/repo", std::nullopt, cache, git.runner()));
  EXPECT_EQ(git.count("log"), 2u);
  EXPECT_EQ(cache.oid, "def");
}

TEST(ReadGitSnapshot, FailuresOfTheSideCommandsAreNotReported) {
  FakeGit git;
  git.answers = {{"status", "# branch.oid abc\0"s + "1 MM N... 1 1 1 a a f\0"s}};
  LogCache cache;
  auto snap = read_git_snapshot("/repo", std::nullopt, cache, git.runner());
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->staged, DiffCounts{});
  EXPECT_EQ(snap->unstaged, DiffCounts{});
  EXPECT_TRUE(snap->commits.empty());
  // A failed log leaves the cache as it was, so the next reading tries again.
  EXPECT_FALSE(cache.oid);
  git.answers["log"] = "h\x1f" "1\x1fs"s;
  ASSERT_TRUE(read_git_snapshot("/repo", std::nullopt, cache, git.runner()));
  EXPECT_EQ(cache.oid, "abc");
}

TEST(ReadGitSnapshot, AFailedStatusIsTheError) {
  FakeGit git;
  git.answers = {{"status", std::unexpected(GitError{GitError::Kind::NotARepository, {}})}};
  LogCache cache;
  auto snap = read_git_snapshot("/repo", std::filesystem::path("/top"), cache, git.runner());
  ASSERT_FALSE(snap);
  EXPECT_EQ(snap.error().kind, GitError::Kind::NotARepository);
  EXPECT_EQ(git.calls.size(), 1u);
}

TEST(Sections, SortEntriesAsThePaneShowsThem) {
  std::vector<GitEntry> entries = {
      {"both.txt", std::nullopt, 'M', 'M', EntryKind::Ordinary},
      {"new.txt", "a/b/c/old.txt", 'R', 'D', EntryKind::Renamed},
      {"gone.txt", std::nullopt, '.', 'D', EntryKind::Ordinary},
      {"c.txt", std::nullopt, 'U', 'D', EntryKind::Unmerged},
      {"u.txt", std::nullopt, '?', '?', EntryKind::Untracked},
      {"i.txt", std::nullopt, '!', '!', EntryKind::IgnoredPath},
  };
  EXPECT_EQ(conflict_items(entries), (std::vector<GitSectionItem>{{"UD", "c.txt", std::nullopt, false}}));
  EXPECT_EQ(staged_items(entries), (std::vector<GitSectionItem>{{"M", "both.txt", std::nullopt, false},
                                                                {"R", "new.txt", "a/b/c/old.txt", true}}));
  EXPECT_EQ(changed_items(entries), (std::vector<GitSectionItem>{{"M", "both.txt", std::nullopt, false},
                                                                 {"D", "new.txt", std::nullopt, true},
                                                                 {"D", "gone.txt", std::nullopt, true}}));
  EXPECT_EQ(untracked_items(entries), (std::vector<GitSectionItem>{{"?", "u.txt", std::nullopt, false}}));
}

// ----- against real repositories --------------------------------------------

TEST(ReadGitSnapshotInRepository, StagedUnstagedUntrackedRenamedAndIgnored) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  TempRepo repo;
  repo.init();
  repo.write("keep.txt", "one\ntwo\n");
  repo.write("dir/deep/old name.txt", "moving\nfile\n");
  repo.write("gone.txt", "x\n");
  repo.write("image.bin", std::string("\0\1\2", 3));
  repo.write(".gitignore", "*.log\n");
  repo.commit_all("first");
  repo.write("keep.txt", "one\ntwo\nthree\n");
  repo.git({"add", "keep.txt"});
  repo.write("keep.txt", "one\n2\nthree\n");
  repo.git({"mv", "dir/deep/old name.txt", "new name.txt"});
  repo.remove("gone.txt");
  repo.write("image.bin", std::string("\3\4", 2));
  repo.write("fresh.txt", "new\n");
  repo.write("debug.log", "ignored\n");

  LogCache cache;
  auto snap = read_git_snapshot(repo.path(), repo.path(), cache);
  ASSERT_TRUE(snap) << snap.error().describe();
  EXPECT_TRUE(snap->oid);
  EXPECT_EQ(snap->head, "main");
  EXPECT_FALSE(snap->upstream);
  std::vector<GitEntry> expected = {
      {"gone.txt", std::nullopt, '.', 'D', EntryKind::Ordinary},
      {"image.bin", std::nullopt, '.', 'M', EntryKind::Ordinary},
      {"keep.txt", std::nullopt, 'M', 'M', EntryKind::Ordinary},
      {"new name.txt", "dir/deep/old name.txt", 'R', '.', EntryKind::Renamed},
      {"fresh.txt", std::nullopt, '?', '?', EntryKind::Untracked},
  };
  EXPECT_EQ(snap->entries, expected);
  EXPECT_EQ(snap->staged.counts.at("keep.txt"), (LineCounts{1, 0}));
  EXPECT_EQ(snap->staged.counts.at("new name.txt"), (LineCounts{0, 0}));
  EXPECT_EQ(snap->unstaged.counts.at("keep.txt"), (LineCounts{1, 1}));
  EXPECT_EQ(snap->unstaged.counts.at("image.bin"), (LineCounts{0, 0}));
  EXPECT_EQ(snap->unstaged.counts.at("gone.txt"), (LineCounts{0, 1}));
  ASSERT_EQ(snap->commits.size(), 1u);
  EXPECT_EQ(snap->commits[0].subject, "first");
  EXPECT_EQ(snap->commits[0].time, 1700000000);
  EXPECT_EQ(snap->top_level, repo.path());
}

TEST(ReadGitSnapshotInRepository, NoCommitsYetDetachedAndConflicted) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  TempRepo repo;
  repo.init();
  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  LogCache cache;
  auto fresh = read_git_snapshot(repo.path(), std::nullopt, cache);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->oid);
  EXPECT_EQ(fresh->head, "main");
  EXPECT_EQ(fresh->staged, DiffCounts{});
  EXPECT_TRUE(fresh->commits.empty());
  ASSERT_EQ(fresh->entries.size(), 1u);
  EXPECT_EQ(fresh->entries[0].x, 'A');

  repo.git({"commit", "-q", "-m", "base"});
  repo.conflict_on("a.txt");
  auto conflicted = read_git_snapshot(repo.path(), std::nullopt, cache);
  ASSERT_TRUE(conflicted);
  ASSERT_EQ(conflicted->entries.size(), 1u);
  EXPECT_EQ(conflicted->entries[0], (GitEntry{"a.txt", std::nullopt, 'U', 'U', EntryKind::Unmerged}));
  repo.git({"merge", "--abort"});

  repo.git({"checkout", "-q", "--detach", "HEAD~1"});
  auto detached = read_git_snapshot(repo.path(), std::nullopt, cache);
  ASSERT_TRUE(detached);
  EXPECT_FALSE(detached->head);
  EXPECT_TRUE(detached->oid);
  ASSERT_EQ(detached->commits.size(), 1u);
  EXPECT_EQ(detached->commits[0].subject, "base");
}

std::string lines(int from, int to, const std::string& extra = "") {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\n";
  return text + extra;
}

// Whatever the repository's settings and the folder nolva started in, each
// side counts as `git diff --numstat` counts it from the top level under the
// same settings: a rename as the changes between its two paths, also one
// found in the work tree (a new file added with `git add -N`).
TEST(ReadGitSnapshotInRepository, CountsAreGitDiffsWhateverTheSettingsAndStartingFolder) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    const char* start;
    std::size_t counted;  // records of both sides
  };
  const Case cases[] = {
      {"git's defaults", {}, "", 6},
      {"diff.relative, started in a subfolder", {{"diff.relative", "true"}}, "sub", 6},
      // The status then lists a deletion and an addition for each rename.
      {"renames not looked for", {{"diff.renames", "false"}}, "", 8},
      {"copies looked for too", {{"diff.renames", "copies"}}, "", 6},
      {"a diff porcelain's look", {{"diff.noprefix", "true"}, {"diff.mnemonicPrefix", "true"}, {"color.ui", "always"}}, "sub", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo repo;
    repo.init();
    repo.write("top.txt", lines(1, 20));
    repo.write("sub/s.txt", lines(1, 20));
    repo.write("moved.txt", lines(1, 20));
    repo.write("old.txt", lines(21, 40));
    repo.commit_all("first");
    repo.write("top.txt", lines(1, 20, "staged\n"));
    repo.write("sub/s.txt", lines(1, 20, "staged\n"));
    repo.write("copy.txt", lines(1, 20, "copied\n"));
    repo.git({"add", "top.txt", "sub/s.txt", "copy.txt"});
    repo.git({"mv", "moved.txt", "sub/moved.txt"});
    repo.write("sub/moved.txt", lines(1, 19, "twenty\n"));
    repo.git({"add", "sub/moved.txt"});
    repo.write("sub/s.txt", lines(2, 20, "staged\nunstaged\n"));
    repo.remove("old.txt");
    repo.write("sub/new.txt", lines(21, 40, "one more\n"));
    repo.git({"add", "-N", "sub/new.txt"});
    for (const auto& [key, value] : c.settings) repo.git({"config", key, value});

    LogCache cache;
    auto snap = read_git_snapshot(repo.path() / c.start, repo.path(), cache);
    ASSERT_TRUE(snap) << snap.error().describe();
    DiffCounts unstaged = parse_numstat(repo.git({"diff", "--numstat", "-z"}));
    DiffCounts staged = parse_numstat(repo.git({"diff", "--cached", "--numstat", "-z"}));
    EXPECT_EQ(snap->unstaged, unstaged);
    EXPECT_EQ(snap->staged, staged);
    EXPECT_EQ(unstaged.counts.size() + staged.counts.size(), c.counted);
  }
}

// Files touched without a change of content have stale stat data in the
// index; `git diff` would then take .git/index.lock and rewrite the index,
// and a `git add` or `git commit` run meanwhile would fail.
TEST(ReadGitSnapshotInRepository, StaleStatDataNeitherLocksNorWritesTheIndex) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  TempRepo repo;
  repo.init();
  for (const char* name : {"a.txt", "b.txt", "c.txt", "staged.txt", "changed.txt"}) repo.write(name, "one\ntwo\n");
  repo.commit_all("first");
  repo.write("staged.txt", "one\ntwo\nthree\n");
  repo.git({"add", "staged.txt"});
  repo.write("changed.txt", "one\n2\n");
  // Everything touched: a formatter that changed nothing, a checkout.
  for (const char* name : {"a.txt", "b.txt", "c.txt", "staged.txt", "changed.txt"}) {
    auto p = repo.path() / name;
    std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::seconds(5));
  }
  const std::string index_before = scratch::slurp(repo.path() / ".git" / "index");
  platform::ChangeNotifier notifier;
  ASSERT_EQ(notifier.open_error(), 0);
  ASSERT_TRUE(notifier.add_watch(repo.path() / ".git"));

  LogCache cache;
  auto snap = read_git_snapshot(repo.path(), repo.path(), cache);
  ASSERT_TRUE(snap) << snap.error().describe();
  EXPECT_EQ(snap->entries, (std::vector<GitEntry>{{"changed.txt", std::nullopt, '.', 'M', EntryKind::Ordinary},
                                                  {"staged.txt", std::nullopt, 'M', '.', EntryKind::Ordinary}}));
  EXPECT_EQ(snap->unstaged, (DiffCounts{{{"changed.txt", {1, 1}}}, 1, 1}));
  EXPECT_EQ(snap->staged, (DiffCounts{{{"staged.txt", {1, 0}}}, 1, 0}));

  std::vector<std::string> touched;
  for (auto events = notifier.wait(std::chrono::milliseconds(200)); !events.empty();
       events = notifier.wait(std::chrono::milliseconds(50)))
    for (const auto& e : events) touched.push_back(e.name);
  EXPECT_EQ(touched, std::vector<std::string>{}) << "the reading wrote in .git";
  EXPECT_TRUE(scratch::slurp(repo.path() / ".git" / "index") == index_before) << "the index was rewritten";
  EXPECT_FALSE(std::filesystem::exists(repo.path() / ".git" / "index.lock"));
}

}  // namespace
}  // namespace nolva::panes::git
