// Running one git command line and classifying its failures, and the lookup
// of a repository's top level. What the commands print is read by parse.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nolva::panes::git {

// Why a git command gave no usable output.
struct GitError {
  enum class Kind : std::uint8_t { NotFound, NotARepository, Failed };
  Kind kind = Kind::Failed;
  std::string message;  // Failed only: one line, at most 200 columns
  const std::string& describe() const { return message; }
  friend bool operator==(const GitError&, const GitError&) = default;
};

using GitOutput = std::expected<std::string, GitError>;

// Most of each output stream a git run keeps: the status of a checkout with
// a few hundred thousand changed paths. A git that prints more is ended and
// the run `Failed`.
inline constexpr std::size_t kGitOutputLimit = std::size_t(64) << 20;

// Variables a command gets on top of the inherited environment.
using GitEnv = std::vector<std::pair<std::string, std::string>>;

// Runs `git <args>` in `dir` with `env` (and GIT_OPTIONAL_LOCKS=0 unless
// `env` says otherwise), and the null device as input; gives its standard
// output as bytes, which name files exactly (what is drawn of them replaces
// bytes that are not UTF-8).
GitOutput run_git(const std::vector<std::string>& args, const std::filesystem::path& dir, const GitEnv& env = {});

// The way the reading side runs git; tests stand in for it.
using GitRunner =
    std::function<GitOutput(const std::vector<std::string>&, const std::filesystem::path&, const GitEnv&)>;

// run_git, but each git still running once `stop` is asked is ended with
// everything it started, and waited for (the run fails): so that what it
// writes is done before the view removes the folder it writes in.
GitRunner git_until(std::stop_token stop);

// The path a `git rev-parse` printed on its first line, trimmed; none when
// that line is blank.
std::optional<std::filesystem::path> first_line_path(std::string_view out);

// The repository's top level as seen from `dir`, or none.
std::optional<std::filesystem::path> find_git_toplevel(const std::filesystem::path& dir,
                                                       const GitRunner& run = run_git);

// The message of a failed command from its standard error: the first line
// that is not blank, trimmed, without leading "fatal: ", cut to 200 columns.
std::string git_failure_message(std::string_view stderr_text);

}  // namespace nolva::panes::git
