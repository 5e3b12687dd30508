// The git worker thread and what it says with the pane: requests tagged with
// the pane's generation, replies carrying a reading or a failure, and the
// state the pane shows. The pane's own logic is panes/git.hpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panes/git/run.hpp"
#include "panes/git/snapshot.hpp"
#include "platform/process.hpp"
#include "sync/channel.hpp"

namespace nolva::panes::git {

struct GitRequest {
  std::filesystem::path path;
  std::uint64_t generation = 0;
  // List the tracked files that the file watcher's rules drop again (the
  // index or the ignore rules may have changed).
  bool list_dropped = false;
};

// The tracked files a watch under the ignore rules drops: those the rules
// ignore (added with `git add -f`) and those under the names the watch
// never enters (committed build output), below the top level with "/"
// between components. Not known when git could not list them.
struct DroppedTracked {
  std::vector<std::string> paths;
  bool known = false;
};

// What the git commands run on the calling thread have cost so far, in
// processor time (user and system).
using CpuMeter = std::function<std::chrono::nanoseconds()>;

struct GitReply {
  std::expected<std::unique_ptr<GitSnapshot>, GitError> result;
  std::uint64_t generation = 0;
  // The list alone, sent after the reading that asked for it once no other
  // request came for a moment: at 100,000 files it takes as long as the
  // reading, which a reading just asked for does not wait on.
  bool listing_only = false;
  std::optional<DroppedTracked> dropped;  // listing_only
  // The processor time the reading's git commands took: `git status` runs
  // on several threads, so it can pass the reading's wall time.
  std::chrono::nanoseconds cpu{};
  // Said once: the view gave up its copy of the index and reads the index
  // in place from now on.
  std::optional<std::string> notice;
};

// How long the worker waits for another request before it lists.
inline constexpr auto kListingGrace = std::chrono::milliseconds(150);

// What the pane shows: no reading yet, the latest reading, or why there is
// none.
struct GitState {
  enum class Kind : std::uint8_t { Loading, Ready, NotARepository, NotFound, Failed };
  Kind kind = Kind::Loading;
  std::unique_ptr<GitSnapshot> snapshot;  // Ready only
  std::string message;                    // Failed only

  static GitState loading() { return {}; }
  static GitState failed(std::string message) { return {Kind::Failed, nullptr, std::move(message)}; }
  static GitState from_reply(std::expected<std::unique_ptr<GitSnapshot>, GitError> result);

  friend bool operator==(const GitState& a, const GitState& b);
};

// Lists the tracked files under `top_level` that the ignore rules or the
// excluded names leave out; none when git fails.
std::optional<std::vector<std::string>> list_dropped_tracked(const std::filesystem::path& top_level,
                                                             const GitRunner& run = run_git);

// The worker's body: serves requests one at a time, in order, until the
// request channel closes or a reply cannot be delivered. It looks the top
// level up again only when a request names another path. With a folder of
// its own, each reading reads a copy of the index kept there; a reading the
// copy fails that the index read in place answers gives the copy up.
void git_worker(sync::Receiver<GitRequest> requests, sync::Sender<GitReply> replies,
                std::filesystem::path first_path, GitRunner run = run_git,
                std::shared_ptr<const IndexCopyFolder> copy_folder = nullptr,
                CpuMeter cpu_spent = platform::children_cpu_time);

}  // namespace nolva::panes::git
