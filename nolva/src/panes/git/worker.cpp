// The git worker: owns the current path, its top level and the log cache;
// shares nothing with the pane but the two channels.
#include "panes/git/worker.hpp"

#include "paths.hpp"

namespace nolva::panes::git {

GitState GitState::from_reply(std::expected<std::unique_ptr<GitSnapshot>, GitError> result) {
  if (result) {
    if (!*result) return GitState{Kind::Ready, std::make_unique<GitSnapshot>(), {}};
    return GitState{Kind::Ready, std::move(*result), {}};
  }
  switch (result.error().kind) {
    case GitError::Kind::NotFound:
      return GitState{Kind::NotFound, nullptr, {}};
    case GitError::Kind::NotARepository:
      return GitState{Kind::NotARepository, nullptr, {}};
    case GitError::Kind::Failed:
      break;
  }
  return failed(std::move(result.error().message));
}

bool operator==(const GitState& a, const GitState& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case GitState::Kind::Ready:
      return a.snapshot && b.snapshot ? *a.snapshot == *b.snapshot : a.snapshot == b.snapshot;
    case GitState::Kind::Failed:
      return a.message == b.message;
    default:
      return true;
  }
}

void git_worker(sync::Receiver<GitRequest> requests, sync::Sender<GitReply> replies, std::filesystem::path first_path,
                GitRunner run) {
  std::filesystem::path current = std::move(first_path);
  std::optional<std::filesystem::path> top_level = find_git_toplevel(current, run);
  LogCache cache;
  while (auto request = requests.recv()) {
    if (!same_path(request->path, current)) {
      current = std::move(request->path);
      top_level = find_git_toplevel(current, run);
      cache = LogCache{};
    }
    auto reading = read_git_snapshot(current, top_level, cache, run);
    GitReply reply{reading ? std::expected<std::unique_ptr<GitSnapshot>, GitError>(
                                 std::make_unique<GitSnapshot>(std::move(*reading)))
                           : std::unexpected(std::move(reading.error())),
                   request->generation};
    if (!replies.send(std::move(reply))) return;
  }
}

}  // namespace nolva::panes::git
