// The file watcher: watches the starting workspace's root and everything
// below it, and the git folders of its repository (their top level and
// refs/), on a thread of its own and reports the changed paths in debounced
// batches through a channel, which the screen loop drains once per turn.
// The native notifications are platform/change_notifier; the quiet-time rule
// is disk/debounce; where the git folders are, disk/git_folders.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "disk/debounce.hpp"
#include "sync/channel.hpp"

namespace nolva::disk {

inline constexpr sync::Duration kWatchDebounce = std::chrono::milliseconds(300);
inline constexpr std::size_t kWatchPathLimit = 1024;

struct WatchBatch {
  // Markdown files that changed and were regular files when reported; each
  // once, in the order of its last report.
  std::vector<std::filesystem::path> changed_markdown;
  // Every path reported changed, each once, in the order of its last report.
  std::vector<std::filesystem::path> changed_paths;
  // Changes may have been missed anywhere: a path did not fit, the system
  // dropped events, or a folder could not be watched.
  bool overflow = false;
  // A path was made, removed or renamed, or an ignore file changed: the list
  // of files may differ.
  bool tree_changed = false;
  // Something changed in the git folders (a commit, the index, a branch, a
  // fetch): the git view reads again. No file of the checkout is named.
  bool git_changed = false;

  bool empty() const { return changed_markdown.empty() && changed_paths.empty() && !overflow && !git_changed; }
};

class NativeWatch;

struct FileWatcher {
  std::unique_ptr<NativeWatch> debouncer;  // dropping it stops the watch and its thread
  sync::Receiver<WatchBatch> batches;

  FileWatcher();
  FileWatcher(FileWatcher&&) noexcept;
  FileWatcher& operator=(FileWatcher&&) noexcept;
  ~FileWatcher();
};

struct WatcherOptions {
  // Most folders watched at once (0: the system's limit); tests make it tiny.
  std::size_t watch_limit = 0;
};

// None when the root cannot be watched; the program goes on without reports.
std::optional<FileWatcher> start_watcher(const std::filesystem::path& root, WatcherOptions options = {});

// How long after the system dropped events the watch is not trusted to have
// seen everything.
inline constexpr sync::Duration kWatchDistrustAfterOverflow = std::chrono::seconds(30);

// Whether every change to the root's repository reaches the batches: the root
// is the top of its work tree, its git folders are watched, every folder
// found is watched, and the system dropped no events lately. Where not, what
// reads the repository must look for itself now and then.
bool watch_sees_repository(const FileWatcher& watcher);

// Builds one batch from a delivery and sends it unless it is empty. Paths the
// ignore rules leave out are dropped, as their churn (a build's output) is
// no change to the checkout or its list of files. A path in one of
// `git_folders` only marks `git_changed`, unless it is a lock file (a lock
// comes and goes around the change that is reported by its own name).
void on_watch_events(const std::filesystem::path& root, sync::Sender<WatchBatch>& sender, const WatchDelivery& delivery,
                     const std::vector<std::filesystem::path>& git_folders = {});

// Puts a path in the batch: a repeated path moves to the end; a new one past
// the limit sets `overflow`. True when the path is now in `changed_paths`.
bool add_changed_path(WatchBatch& batch, const std::filesystem::path& path);

// Every batch waiting, merged; never waits.
WatchBatch drain_watch_events(FileWatcher& watcher);

}  // namespace nolva::disk
