// The git view's own copy of a repository's index, and the folder it lives
// in. The view never writes the index itself (another program's git would
// find it locked), so its stat data stays stale for every file touched since
// some git last refreshed it, and each reading would read all those files
// again. The readings' `git status` refreshes the copy and writes it back,
// where only this process writes (with its untracked cache, so that folders
// unchanged since are not listed again), so a file only touched is read
// once; the copy is made again whenever the index changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panes/git/run.hpp"
#include "platform/files.hpp"
#include "platform/held_folder.hpp"
#include "platform/temporaries.hpp"

namespace nolva::panes::git {

// An index larger than this is read in place rather than copied.
inline constexpr std::size_t kIndexCopyLimit = std::size_t(512) << 20;

// An owner-only folder in the system's temporaries for one view's copy,
// held open (platform/held_folder.hpp): the copy and git's writes reach it
// through the hold, so that a folder put at its name by someone else (the
// folder for temporaries may be anyone's to write) is never written. It is
// named for this process and the time it started, so that a later run can
// clear a folder whose run ended without removing it. Removed with what the
// view and git leave in it when this goes; the view and its worker share
// it, and whichever lets go last removes it, after its git has ended.
class IndexCopyFolder {
 public:
  // A new folder; without a path when the system gives none (the view then
  // reads the index in place, and says why: `failure`).
  static std::shared_ptr<const IndexCopyFolder> create();
  IndexCopyFolder() = default;
  IndexCopyFolder(const IndexCopyFolder&) = delete;
  IndexCopyFolder& operator=(const IndexCopyFolder&) = delete;
  ~IndexCopyFolder();

  // The path that leads into the folder, for the view and its git.
  const std::optional<std::filesystem::path>& path() const { return path_; }
  // The name it was made with.
  const std::filesystem::path& name() const { return held_.name(); }
  // Why there is no folder, when it could not be made.
  const std::optional<std::string>& failure() const { return failure_; }
  // Whether its name still leads to the folder that was made. Once it does
  // not, the name is let go of: nothing is removed by it, even by a fatal
  // end. Asked by the worker alone.
  bool intact() const;

 private:
  platform::HeldFolder held_;
  std::optional<std::filesystem::path> path_;
  std::optional<std::string> failure_;
  mutable platform::NotedTemporary name_noted_;  // a fatal end removes it too, once empty
  platform::NotedTemporary lock_noted_;          // git's lock, which a fatal end may find there
};

// The start of the name of a folder of the process `pid` that started at
// `start` (platform::process_start_time).
std::string index_folder_prefix(std::uint32_t pid, std::uint64_t start);

// Removes the folders in the system's temporaries whose run is gone (no
// process with their id, or one that started at another time), with the
// copy and the lock left in them; a folder of a live run, of another user,
// or holding anything else stays.
void remove_left_index_folders();

// The copy a reading reads, and how.
struct ReadIndex {
  std::filesystem::path path;
  // The index holds submodules (or may): a `git status` runs one in each,
  // and that one writes the submodule's own index when it may write, so the
  // copy is refreshed by a command that runs none and the status writes
  // nothing.
  bool submodules = false;
  // The files' change times tell a folder's new entries (the user's
  // core.trustctime and core.checkStat keep them): only then does the copy
  // keep an untracked cache of its own. A folder whose modified time was
  // put back (`cp -p`, `tar x`) would hide its new files from it, where
  // `git status` under the user's settings lists them.
  bool ctime_trusted = true;
  friend bool operator==(const ReadIndex&, const ReadIndex&) = default;
};

// Kept by the git worker.
class IndexCopy {
 public:
  // `folder`: a folder this copy alone writes in; none keeps no copy. One
  // that could not be made is given up at once.
  explicit IndexCopy(std::shared_ptr<const IndexCopyFolder> folder);
  IndexCopy(const IndexCopy&) = delete;
  IndexCopy& operator=(const IndexCopy&) = delete;
  ~IndexCopy() { drop(); }

  // Brings the copy up to the index of the work tree at `dir`: made again
  // when the index is another file than the one copied. None when the
  // reading is to read the index in place: no copy is kept, the work tree
  // has no index yet, or it could not be copied.
  std::optional<ReadIndex> prepare(const std::filesystem::path& dir, const GitRunner& run);

  // Another work tree: its index is looked up again.
  void forget();

  // The copy failed (`why`): the index is read in place from now on, and
  // that is said once.
  void give_up(std::string_view why);
  // What is to be said once: the copy given up, and why.
  std::optional<std::string> take_notice() { return std::exchange(notice_, std::nullopt); }

 private:
  void drop() noexcept;
  std::filesystem::path copy_path() const { return *folder_->path() / "index"; }

  std::shared_ptr<const IndexCopyFolder> folder_;  // none once given up
  std::optional<std::filesystem::path> index_;         // the index, as git names it
  std::optional<std::size_t> name_bytes_;              // of the repository's object names
  bool submodules_ = false;                            // of the copy
  bool ctime_trusted_ = true;                          // when the copy was made
  std::optional<platform::FileIdentity> copied_;       // of the index when it was copied
  platform::NotedTemporary noted_;                     // the copy goes with a fatal end too
  std::optional<std::string> notice_;
};

// What every command of a reading through the copy gets: GIT_INDEX_FILE
// naming it, and leave to take git's optional locks (`writes`) for the one
// command that writes it. No other may: a command that looks at a
// submodule runs a git there that inherits the leave and would write the
// submodule's own index.
GitEnv index_env(const std::filesystem::path& copy, bool writes = false);

// The settings of every command that writes the copy, before the command:
// a split index would be written in two, its shared part into the
// repository, so the copy is written whole; the untracked cache is kept in
// it where it can be trusted; and the files are looked at on one thread,
// which at 100,000 files costs a quarter less processor time for a fifth
// of a second more.
std::vector<std::string> copy_settings(const ReadIndex& index);

// The command that brings the copy's stat data up to date without a status
// (`submodules`): it looks at a submodule's commit alone.
std::vector<std::string> copy_refresh_command(const ReadIndex& index);

// Whether git's settings, as `git config -z --list` prints them, let a
// file's change time tell that a folder changed.
bool ctime_trusted(std::string_view config_list);

}  // namespace nolva::panes::git
