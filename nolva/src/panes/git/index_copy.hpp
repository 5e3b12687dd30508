// The git view's own copy of a repository's index, and the folder it lives
// in. The view never writes the index itself (another program's git would
// find it locked), so its stat data stays stale for every file touched since
// some git last refreshed it, and each reading would read all those files
// again. The copy is refreshed before each reading, where only this process
// writes, so a file only touched is read once; it is made again whenever
// the index changes.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>

#include "panes/git/run.hpp"
#include "platform/files.hpp"
#include "platform/temporaries.hpp"
#include "sync/clock.hpp"

namespace nolva::panes::git {

// An index larger than this is read in place rather than copied.
inline constexpr std::size_t kIndexCopyLimit = std::size_t(512) << 20;

// How often at most the copy is refreshed while its refreshes find nothing
// to write: a refresh looks at every tracked file, and under a stream of
// changes to other files (a build writing beside the sources) it would do
// so for each reading. A file only touched meanwhile is read by the
// readings until the next refresh, as it was without a copy.
inline constexpr std::chrono::seconds kQuietRefreshEvery{10};

// An owner-only folder in the system's temporaries for one view's copy,
// removed with everything in it when this goes: the view, not its worker
// thread, which may be inside a git command when the program ends.
class IndexCopyFolder {
 public:
  IndexCopyFolder() = default;
  // A new folder; none when the system gives none (the view then reads the
  // index in place).
  static IndexCopyFolder create();
  IndexCopyFolder(IndexCopyFolder&& o) noexcept : path_(std::move(o.path_)), noted_(std::move(o.noted_)) {
    o.path_.reset();
  }
  IndexCopyFolder& operator=(IndexCopyFolder&& o) noexcept;
  IndexCopyFolder(const IndexCopyFolder&) = delete;
  IndexCopyFolder& operator=(const IndexCopyFolder&) = delete;
  ~IndexCopyFolder() { remove(); }

  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  void remove() noexcept;
  std::optional<std::filesystem::path> path_;
  platform::NotedTemporary noted_;  // an end by a fatal signal removes it too, once empty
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
  explicit IndexCopy(std::optional<std::filesystem::path> folder,
                     const sync::Clock& clock = sync::SteadyClock::instance())
      : folder_(std::move(folder)), clock_(&clock) {}
  IndexCopy(const IndexCopy&) = delete;
  IndexCopy& operator=(const IndexCopy&) = delete;
  ~IndexCopy() { drop(); }

  // Brings the copy up to the index of the work tree at `dir` (made again
  // when the index is another file than the one copied) and refreshes its
  // stat data: a new copy at once, then at most every kQuietRefreshEvery
  // unless the last refresh found files to refresh. With no change heard
  // since the last reading, a copy whose refresh succeeded is as fresh as
  // that left it. None when the reading is to read the index in place: no
  // copy is kept, the work tree has no index yet, or it could not be copied.
  std::optional<ReadIndex> prepare(const std::filesystem::path& dir, const GitRunner& run, bool changes_heard = true);

  // Another work tree: its index is looked up again.
  void forget();

 private:
  void drop() noexcept;
  std::filesystem::path copy_path() const { return *folder_ / "index"; }

  std::optional<std::filesystem::path> folder_;
  std::optional<std::filesystem::path> index_;         // the index, as git names it
  std::optional<platform::FileIdentity> copied_;       // of the index when it was copied
  bool fresh_ = false;                  // refreshed, and no change heard and left unrefreshed since
  std::optional<sync::Instant> refreshed_at_;
  bool last_wrote_ = false;             // the last refresh found files to refresh
  const sync::Clock* clock_;
  platform::NotedTemporary noted_;                     // the copy goes with a fatal end too
};

// GIT_INDEX_FILE naming the copy: what every command of a reading gets.
GitEnv index_env(const std::filesystem::path& copy);

}  // namespace nolva::panes::git
