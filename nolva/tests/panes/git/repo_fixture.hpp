// Real repositories for the git view's tests: a fresh temporary directory,
// git run in it with a fixed identity and no user or system configuration,
// and files written and removed. The directory is removed with the fixture.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"

namespace nolva::panes::git::testing {

// Keeps the user's and the system's git configuration away from every git
// the tests start, the code under test included.
inline void isolate_git_configuration() {
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
}

class TempRepo {
 public:
  TempRepo() {
    isolate_git_configuration();
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() /
            ("nolva-git-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(root_);
    root_ = std::filesystem::canonical(root_);
  }
  ~TempRepo() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempRepo(const TempRepo&) = delete;
  TempRepo& operator=(const TempRepo&) = delete;

  const std::filesystem::path& path() const { return root_; }

  // Runs git in the repository (or in `sub` under it); fails the test when
  // git fails unless `may_fail`.
  std::string git(std::vector<std::string> args, bool may_fail = false, const std::string& sub = "") const {
    platform::ProcessSpec spec{"git", std::move(args), sub.empty() ? root_ : root_ / sub,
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
    if (!may_fail) EXPECT_TRUE(r->exit.success()) << r->err;
    return r->out;
  }

  void init() const { git({"init", "-q", "-b", "main"}); }

  void write(const std::string& name, const std::string& text) const {
    auto p = root_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  void remove(const std::string& name) const { std::filesystem::remove(root_ / name); }

  void commit_all(const std::string& message) const {
    git({"add", "-A"});
    git({"commit", "-q", "-m", message});
  }

 private:
  std::filesystem::path root_;
};

}  // namespace nolva::panes::git::testing
