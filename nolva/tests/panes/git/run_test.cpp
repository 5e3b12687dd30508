/*
 * Tests running git as a child process. git_failure_message turns stderr into one short line.
 * run_git returns standard output, or a GitError classed as NotARepository, NotFound or Failed.
 * find_git_toplevel reports the root of a work tree, from git or from a substituted GitRunner. The
 * RunGit fixture skips when git is absent and gives each test a fresh temporary directory, which
 * only becomes a repository once init is called.
 */
#include "panes/git/run.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "repo_fixture.hpp"
#include "../../skip.hpp"

namespace nolva::panes::git {
namespace {

using testing::TempRepo;

TEST(GitFailureMessage, FirstMeaningfulLineWithoutFatal) {
  struct Case {
    const char* err;
    std::string message;
  };
  // The first line that is not blank after trimming is taken, and every leading "fatal: " is
  // stripped from it. Later lines are ignored, even a fatal one.
  const Case cases[] = {
      {"fatal: bad revision 'x'\n", "bad revision 'x'"},
      {"\n  \r\n\tfatal: fatal: twice\r\nmore\n", "twice"},
      {"warning: first\nfatal: second\n", "warning: first"},
      {"", "git exited with an error"},
      {" \n\r\n", "git exited with an error"},
      {"fatal: ", "fatal:"},  // trimmed first, so the prefix no longer matches
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(git_failure_message(c.err), c.message);
  }
  std::string long_line(300, 'x');
  std::string cut = git_failure_message("fatal: " + long_line);
  // 300 characters are cut to 199 plus an ellipsis, 200 in all.
  EXPECT_EQ(cut, std::string(199, 'x') + "…");
}

class RunGit : public ::testing::Test {
 protected:
  void SetUp() override { NOLVA_SKIP_WITHOUT_PROGRAM("git"); }
  TempRepo repo;
};

TEST_F(RunGit, OutputOfASuccessfulCommand) {
  repo.init();
  auto bare = run_git({"config", "--get", "core.bare"}, repo.path());
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, "false\n");
  EXPECT_EQ(find_git_toplevel(repo.path()), repo.path());
}

TEST_F(RunGit, TheOptionalLocksVariableIsSet) {
  repo.init();
  // An alias that runs a shell prints the environment git was given.
  auto out = run_git({"-c", "alias.locks=!printf %s \"$GIT_OPTIONAL_LOCKS\"", "locks"}, repo.path());
  ASSERT_TRUE(out) << out.error().describe();
  EXPECT_EQ(*out, "0");
}

TEST_F(RunGit, FailureClasses) {
  // Outside any work tree.
  auto outside = run_git({"status"}, repo.path());
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().kind, GitError::Kind::NotARepository);

  // Inside one, git's own message without "fatal: ".
  repo.init();
  auto no_commits = run_git({"rev-parse", "--verify", "--quiet", "HEAD"}, repo.path());
  ASSERT_FALSE(no_commits);
  // With --quiet, rev-parse writes nothing to stderr, so the fallback message stands.
  EXPECT_EQ(no_commits.error(), (GitError{GitError::Kind::Failed, "git exited with an error"}));
  auto bad = run_git({"log", "no-such-revision"}, repo.path());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, GitError::Kind::Failed);
  EXPECT_FALSE(bad.error().message.starts_with("fatal: "));
  EXPECT_NE(bad.error().message.find("no-such-revision"), std::string::npos);

  // A workspace folder that is gone is a failure of its own, not a missing git.
  auto gone = run_git({"status"}, repo.path() / "no such folder");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, GitError::Kind::Failed);
  EXPECT_NE(gone.error().message.find("no such folder"), std::string::npos);
}

TEST_F(RunGit, AGitThatPrintsWithoutEndIsEndedAndFails) {
  repo.init();
  // "yes" prints forever. run_git must stop at its 64 MiB cap, end the process and report that as
  // the failure.
  auto out = run_git({"-c", "alias.flood=!yes", "flood"}, repo.path());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), (GitError{GitError::Kind::Failed, "git was ended: it printed more than 64 MiB"}));
}

// Paths in the output name files by their bytes; what is drawn replaces
// what is not UTF-8 there.
TEST_F(RunGit, OutputKeepsBytesThatAreNotUtf8) {
  repo.init();
  repo.write("bad\xFFname", "x");
  auto out = run_git({"status", "--porcelain=v2", "-z"}, repo.path());
  ASSERT_TRUE(out);
  EXPECT_NE(out->find("bad\xFFname"), std::string::npos);
}

TEST_F(RunGit, TopLevelFromASubdirectory) {
  repo.init();
  repo.write("sub/dir/file", "x");
  EXPECT_EQ(find_git_toplevel(repo.path() / "sub" / "dir"), repo.path());
  TempRepo outside;
  EXPECT_EQ(find_git_toplevel(outside.path()), std::nullopt);
  // Whatever the runner says is read leniently.
  GitRunner blank = [](const auto&, const auto&, const auto&) -> GitOutput { return std::string(" \r\n/x\n"); };
  EXPECT_EQ(find_git_toplevel("/", blank), std::nullopt);
  GitRunner crlf = [](const auto&, const auto&, const auto&) -> GitOutput { return std::string("  /top level\r\nmore"); };
  EXPECT_EQ(find_git_toplevel("/", crlf), std::filesystem::path("/top level"));
}

TEST(RunGitWithoutGit, NotFoundWhenGitIsNotOnThePath) {
  TempRepo empty_dir;
  auto r = [&] {
    // With PATH holding only an empty directory, git cannot be started, and that must read as
    // NotFound rather than Failed.
    scratch::EnvOverride path("PATH", empty_dir.path().string());
    return run_git({"status"}, empty_dir.path());
  }();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, GitError::Kind::NotFound);
}

}  // namespace
}  // namespace nolva::panes::git
