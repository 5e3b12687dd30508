// Real repositories for the git view's tests: a fresh temporary directory,
// git run in it with a fixed identity and no user or system configuration,
// and files written and removed. The directory is removed with the fixture.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../test_files.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"

namespace nolva::panes::git::testing {

// The git command `args` run, past the settings given before it with -c.
inline std::string command_of(const std::vector<std::string>& args) {
  std::size_t i = 0;
  while (i + 1 < args.size() && args[i] == "-c") i += 2;
  return i < args.size() ? args[i] : std::string();
}

// Keeps the user's and the system's git configuration away from every git
// the tests start, the code under test included.
inline void isolate_git_configuration() {
  platform::set_env_var("GIT_CONFIG_NOSYSTEM", "1");
  platform::set_env_var("GIT_CONFIG_GLOBAL", "/dev/null");  // Git for Windows reads it as NUL
}

// Runs git in `dir` as a person would, with a fixed identity and time;
// fails the test when git fails unless `may_fail`. Its standard output.
inline std::string git_in(const std::filesystem::path& dir, std::vector<std::string> args, bool may_fail = false) {
  platform::ProcessSpec spec{"git", std::move(args), dir,
                             {{"GIT_AUTHOR_NAME", "Test"},
                              {"GIT_AUTHOR_EMAIL", "test@example.invalid"},
                              {"GIT_COMMITTER_NAME", "Test"},
                              {"GIT_COMMITTER_EMAIL", "test@example.invalid"},
                              {"GIT_AUTHOR_DATE", "1700000000 +0000"},
                              {"GIT_COMMITTER_DATE", "1700000000 +0000"}},
                             platform::StdinMode::Null};
  auto r = platform::run_process(spec);
  EXPECT_TRUE(r) << (r ? "" : r.error().describe());
  if (!r) return {};
  if (!may_fail) { EXPECT_TRUE(r->exit.success()) << r->err; }
  return r->out;
}

class TempRepo {
 public:
  TempRepo() {
    isolate_git_configuration();
    root_ = std::filesystem::canonical(scratch_.path());
  }

  const std::filesystem::path& path() const { return root_; }

  // Runs git in the repository; fails the test when git fails unless
  // `may_fail`.
  std::string git(std::vector<std::string> args, bool may_fail = false) const {
    return git_in(root_, std::move(args), may_fail);
  }

  void init() const { git({"init", "-q", "-b", "main"}); }

  void write(const std::string& name, const std::string& text) const { scratch_.write(name, text); }
  void remove(const std::string& name) const { std::filesystem::remove(root_ / name); }

  void commit_all(const std::string& message) const {
    git({"add", "-A"});
    git({"commit", "-q", "-m", message});
  }

  // Leaves `name` (committed on main) in conflict: a branch changes it one
  // way, main another, and the merge stops.
  void conflict_on(const std::string& name) const {
    git({"checkout", "-q", "-b", "other"});
    write(name, "theirs\n");
    commit_all("theirs");
    git({"checkout", "-q", "main"});
    write(name, "ours\n");
    commit_all("ours");
    git({"merge", "-q", "other"}, /*may_fail=*/true);
  }

 private:
  scratch::ScratchDir scratch_;
  std::filesystem::path root_;
};

}  // namespace nolva::panes::git::testing
