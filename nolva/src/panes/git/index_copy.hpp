// The git view's own copy of a repository's index, and the folder it lives
// in. The view never writes the index itself (another program's git would
// find it locked), so its stat data stays stale for every file touched since
// some git last refreshed it, and each reading would read all those files
// again. The copy is refreshed before each reading, where only this process
// writes, so a file only touched is read once; it is made again whenever
// the index changes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "panes/git/run.hpp"
#include "platform/files.hpp"
#include "platform/temporaries.hpp"

namespace nolva::panes::git {

// An index larger than this is read in place rather than copied.
inline constexpr std::size_t kIndexCopyLimit = std::size_t(512) << 20;

// An owner-only folder in the system's temporaries for one view's copy,
// removed with everything in it when this goes: the view, not its worker
// thread, which may be inside a git command when the program ends.
class IndexCopyFolder {
 public:
  IndexCopyFolder() = default;
  // A new folder; none when the system gives none (the view then reads the
  // index in place).
  static IndexCopyFolder create();
  IndexCopyFolder(IndexCopyFolder&& o) noexcept : path_(std::move(o.path_)) { o.path_.reset(); }
  IndexCopyFolder& operator=(IndexCopyFolder&& o) noexcept;
  IndexCopyFolder(const IndexCopyFolder&) = delete;
  IndexCopyFolder& operator=(const IndexCopyFolder&) = delete;
  ~IndexCopyFolder() { remove(); }

  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  void remove() noexcept;
  std::optional<std::filesystem::path> path_;
};

// The copy a reading reads, and whether its stat data was refreshed just
// now (else it is as stale as the index's).
struct ReadIndex {
  std::filesystem::path path;
  bool refreshed = false;
};

// Kept by the git worker.
class IndexCopy {
 public:
  // `folder`: a folder this copy alone writes in; none keeps no copy.
  explicit IndexCopy(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}
  IndexCopy(const IndexCopy&) = delete;
  IndexCopy& operator=(const IndexCopy&) = delete;
  ~IndexCopy() { drop(); }

  // Brings the copy up to the index of the work tree at `dir` (made again
  // when the index is another file than the one copied) and, when asked,
  // refreshes its stat data; not asked, the copy is as fresh as its last
  // refresh left it, for a caller that heard of no change since. None when
  // the reading is to read the index in place: no copy is kept, the work
  // tree has no index yet, or it could not be copied.
  std::optional<ReadIndex> prepare(const std::filesystem::path& dir, const GitRunner& run, bool refresh = true);

  // Another work tree: its index is looked up again.
  void forget();

 private:
  void drop() noexcept;
  std::filesystem::path copy_path() const { return *folder_ / "index"; }

  std::optional<std::filesystem::path> folder_;
  std::optional<std::filesystem::path> index_;         // the index, as git names it
  std::optional<platform::FileIdentity> copied_;       // of the index when it was copied
  bool fresh_ = false;                                 // the copy's last refresh succeeded
  platform::NotedTemporary noted_;                     // the copy goes with a fatal end too
};

// GIT_INDEX_FILE naming the copy: what every command of a reading gets.
GitEnv index_env(const std::filesystem::path& copy);

}  // namespace nolva::panes::git
