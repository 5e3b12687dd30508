// The git worker: owns the current path, its top level and the log cache;
// shares nothing with the pane but the two channels.
#include "panes/git/worker.hpp"

#include <array>
#include <string_view>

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

namespace {

// The names the file watcher and the walk never enter (disk/repo), but for
// .git, which git never tracks.
constexpr std::array<std::string_view, 9> kUnwatchedNames = {".jj",  ".venv",  ".next",       ".idea",       "venv",
                                                             "dist", "target", "__pycache__", "node_modules"};

}  // namespace

std::optional<std::vector<std::string>> list_dropped_tracked(const std::filesystem::path& top_level,
                                                             const GitRunner& run) {
  // Patterns from the command line outrank the ignore files, so a rule that
  // keeps node_modules/ in does not keep it from the list.
  std::vector<std::string> args{"ls-files", "-z", "--cached", "--ignored", "--exclude-standard"};
  for (std::string_view name : kUnwatchedNames) args.push_back("--exclude=" + std::string(name));
  auto out = run(args, top_level, {});
  if (!out) return std::nullopt;
  std::vector<std::string> paths;
  std::string_view rest = *out;
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    if (end != 0) paths.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return paths;
}

void git_worker(sync::Receiver<GitRequest> requests, sync::Sender<GitReply> replies, std::filesystem::path first_path,
                GitRunner run, std::shared_ptr<const IndexCopyFolder> copy_folder, CpuMeter cpu_spent) {
  std::filesystem::path current = std::move(first_path);
  std::optional<std::filesystem::path> top_level = find_git_toplevel(current, run);
  LogCache cache;
  IndexCopy index(std::move(copy_folder));
  bool listed = false;  // the dropped tracked files of the current path
  std::optional<std::uint64_t> list_for;  // a listing is due, for this generation
  for (;;) {
    std::optional<GitRequest> request;
    if (list_for) {
      sync::RecvError why = sync::RecvError::Timeout;
      request = requests.recv_timeout(kListingGrace, &why);
      if (!request && why == sync::RecvError::Disconnected) return;
      if (!request) {
        GitReply listing{std::unique_ptr<GitSnapshot>(), *list_for, true, DroppedTracked{}};
        if (auto paths = top_level ? list_dropped_tracked(*top_level, run) : std::nullopt) {
          listing.dropped->paths = std::move(*paths);
          listing.dropped->known = true;
        }
        list_for.reset();
        if (!replies.send(std::move(listing))) return;
        continue;
      }
    } else {
      request = requests.recv();
      if (!request) return;
    }
    if (!same_path(request->path, current)) {
      current = std::move(request->path);
      top_level = find_git_toplevel(current, run);
      cache = LogCache{};
      index.forget();
      listed = false;
    }
    const auto cpu_before = cpu_spent();
    const auto read_index = index.prepare(current, run);
    auto reading = read_git_snapshot(current, top_level, cache, run, read_index);
    // A git that fails through the copy (a folder for temporaries with room
    // for the copy but not for git's rewrite of it) and not in place failed
    // for the copy's sake.
    if (read_index && !reading && reading.error().kind == GitError::Kind::Failed) {
      if (auto in_place = read_git_snapshot(current, top_level, cache, run, std::nullopt)) {
        index.give_up(reading.error().message);
        reading = std::move(in_place);
      }
    }
    GitReply reply{reading ? std::expected<std::unique_ptr<GitSnapshot>, GitError>(
                                 std::make_unique<GitSnapshot>(std::move(*reading)))
                           : std::unexpected(std::move(reading.error())),
                   request->generation, false, std::nullopt, cpu_spent() - cpu_before, index.take_notice()};
    if (!replies.send(std::move(reply))) return;
    if (request->list_dropped || !listed) {
      list_for = request->generation;
      listed = true;
    }
  }
}

}  // namespace nolva::panes::git
