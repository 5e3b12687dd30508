// The file watcher: watches the starting workspace's root and everything
// below it (the whole work tree when the root lies below its top), and the
// git folders of its repository (their top level, info/ and refs/), on a
// thread of its own and reports the changed paths in debounced
// batches through a channel, which the screen loop drains once per turn.
// The native notifications are platform/change_notifier; the quiet-time rule
// is disk/debounce; where the git folders are, disk/git_folders.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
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
  // Something changed that git alone sees: in the git folders (a commit,
  // the index, a branch, a fetch), or under a name the walk never enters (a
  // file git tracks there; a new untracked dist/, its first file). The git
  // view reads again. No file of the checkout is named.
  bool git_changed = false;
  // Of those, one in git's own records (its folders, its global excludes
  // file): the index or the rules may differ, and so may which tracked
  // files the rules drop. A change in the work tree leaves them as they were.
  bool git_records_changed = false;
  // An ignore file changed: which tracked files the rules leave out may
  // differ.
  bool rules_changed = false;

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

// Whether every change to the root's repository reaches the batches: its
// work tree is watched from the top, its git folders are watched, every
// folder found is watched, the tracked files its rules drop are known and
// watched, and the system dropped no events lately. Where not, what
// reads the repository must look for itself now and then.
bool watch_sees_repository(const FileWatcher& watcher);

// Hands the watcher the tracked files of its repository that its rules drop
// (ignored ones, added with `git add -f`, and those under the excluded
// names: committed build output), as paths below the work tree's top with
// "/" between components; an edit of one then reaches the git view. None:
// they are not known, and the watch does not count as seeing everything.
void watch_tracked_files(FileWatcher& watcher, std::optional<std::vector<std::string>> below_top);

// What the watch knows beyond the root: where git keeps its records, the
// rest of the work tree, and which dropped paths git tracks.
struct WatchScope {
  // Changes here only mark `git_changed`.
  std::vector<std::filesystem::path> git_folders;
  // The top of the work tree when the root lies below it and the whole tree
  // is watched; empty otherwise. A change outside the root only marks
  // `git_changed`.
  std::filesystem::path top;
  // Files outside the tree whose change is one for git alone (the global
  // excludes file).
  std::vector<std::filesystem::path> git_files;
  // Tracked files the rules drop and the folders holding them, by
  // `path_key`.
  std::unordered_set<std::string> tracked_dropped;
  std::unordered_set<std::string> tracked_folders;

  // Replaces the tracked files with `below_top` joined to `top`; gives the
  // folders holding them, parents first.
  std::vector<std::filesystem::path> know_tracked(const std::filesystem::path& top,
                                                  const std::vector<std::string>& below_top);
  bool holds_tracked(const std::filesystem::path& path) const;
};

// Builds one batch from a delivery and sends it unless it is empty. Paths the
// ignore rules leave out are dropped, as their churn (a build's output) is
// no change to the checkout or its list of files; one that git tracks only
// marks `git_changed`. So does, in a repository, one under an excluded name
// that is made or removed and that the rules leave in: git may list it. A
// path in one of the git folders only marks `git_changed`, unless it is a
// lock file (a lock comes and goes around the change that is reported by
// its own name).
void on_watch_events(const std::filesystem::path& root, sync::Sender<WatchBatch>& sender, const WatchDelivery& delivery,
                     const WatchScope& scope = {});

// Puts a path in the batch: a repeated path moves to the end; a new one past
// the limit sets `overflow`. True when the path is now in `changed_paths`.
bool add_changed_path(WatchBatch& batch, const std::filesystem::path& path);

// Every batch waiting, merged; never waits.
WatchBatch drain_watch_events(FileWatcher& watcher);

}  // namespace nolva::disk
