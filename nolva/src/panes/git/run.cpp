// git as a child program: started by its bare name through the platform's
// process runner, never through a shell, and taking no optional locks unless
// told to (in the view's own copy of the index).
#include "panes/git/run.hpp"

#include <algorithm>

#include "panes/git/parse.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "text.hpp"

namespace nolva::panes::git {

namespace {

constexpr std::string_view kNoMessage = "git exited with an error";
constexpr std::string_view kFatal = "fatal: ";
constexpr std::size_t kMessageColumns = 200;

platform::ProcessSpec git_command(const std::vector<std::string>& args, const std::filesystem::path& dir,
                                  const GitEnv& env = {}) {
  // The first of two like-named variables is the one a child reads.
  GitEnv all = env;
  if (std::ranges::none_of(env, [](const auto& pair) { return pair.first == "GIT_OPTIONAL_LOCKS"; }))
    all.emplace_back("GIT_OPTIONAL_LOCKS", "0");
  return platform::ProcessSpec{.program = "git",
                               .args = args,
                               .cwd = dir,
                               .env = std::move(all),
                               .stdin_mode = platform::StdinMode::Null,
                               .output_limit = kGitOutputLimit};
}

}  // namespace

std::string git_failure_message(std::string_view stderr_text) {
  std::string_view chosen;
  std::size_t start = 0;
  while (start <= stderr_text.size()) {
    std::size_t end = stderr_text.find('\n', start);
    if (end == std::string_view::npos) end = stderr_text.size();
    std::string_view line = stderr_text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_ascii(line);
    if (!line.empty()) {
      chosen = line;
      break;
    }
    start = end + 1;
  }
  if (chosen.empty()) chosen = kNoMessage;
  while (chosen.starts_with(kFatal)) chosen.remove_prefix(kFatal.size());
  return fit_to_width(chosen, kMessageColumns);
}

namespace {

std::expected<platform::ProcessOutput, platform::SpawnError> run_once(const platform::ProcessSpec& spec,
                                                                      const std::stop_token& stop) {
  return stop.stop_possible() ? platform::run_process(spec, stop) : platform::run_process(spec);
}

GitOutput run_git_until(const std::vector<std::string>& args, const std::filesystem::path& dir, const GitEnv& env,
                        const std::stop_token& stop) {
  if (stop.stop_requested()) return std::unexpected(GitError{GitError::Kind::Failed, "git was stopped"});
  auto ran = run_once(git_command(args, dir, env), stop);
  if (!ran) {
    if (ran.error().kind == platform::SpawnError::Kind::NotFound) return std::unexpected(GitError{GitError::Kind::NotFound, {}});
    if (ran.error().kind == platform::SpawnError::Kind::TooMuchOutput)
      return std::unexpected(GitError{GitError::Kind::Failed, "git was ended: " + ran.error().describe()});
    return std::unexpected(GitError{GitError::Kind::Failed, fit_to_width(decode_lossy(ran.error().message), kMessageColumns)});
  }
  // Bytes as git wrote them: a path names its file by them, and whatever
  // is drawn replaces what is not UTF-8 there.
  if (ran->exit.success()) return std::move(ran->out);
  std::string err = decode_lossy(ran->err);
  // Whether the directory is a work tree is decided by git's own answer,
  // never by the wording of its message.
  auto check = run_once(git_command({"rev-parse", "--is-inside-work-tree"}, dir), stop);
  if (check && !check->exit.success()) return std::unexpected(GitError{GitError::Kind::NotARepository, {}});
  return std::unexpected(GitError{GitError::Kind::Failed, git_failure_message(err)});
}

}  // namespace

GitOutput run_git(const std::vector<std::string>& args, const std::filesystem::path& dir, const GitEnv& env) {
  return run_git_until(args, dir, env, {});
}

GitRunner git_until(std::stop_token stop) {
  return [stop = std::move(stop)](const std::vector<std::string>& args, const std::filesystem::path& dir,
                                  const GitEnv& env) { return run_git_until(args, dir, env, stop); };
}

std::optional<std::filesystem::path> find_git_toplevel(const std::filesystem::path& dir, const GitRunner& run) {
  auto out = run({"rev-parse", "--show-toplevel"}, dir, {});
  if (!out) return std::nullopt;
  return first_line_path(*out);
}

std::optional<std::filesystem::path> first_line_path(std::string_view out) {
  std::string_view first = out.substr(0, out.find('\n'));
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  first = trim_ascii(first);
  if (first.empty()) return std::nullopt;
  return platform::path_from_utf8(first);
}

}  // namespace nolva::panes::git
