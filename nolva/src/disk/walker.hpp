// The directory walker under the repository's ignore rules: depth-first, each
// folder's entries in the order the file system lists them, a folder before
// its contents, links reported and never followed. Hidden entries, ignore
// files (.gitignore, .git/info/exclude, the global excludes file, .ignore)
// and a caller's filter decide what is reported and entered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/ignore.hpp"
#include "platform/dir.hpp"

namespace nolva::disk {

struct WalkEntry {
  std::filesystem::path path;  // the start joined with the path below it
  std::string relative;        // below the start, "/" between components; empty for the start
  platform::EntryKind kind = platform::EntryKind::Other;
  std::size_t depth = 0;       // 0 for the start
  bool error = false;          // a folder that could not be read, or a start that is missing
};

struct WalkerOptions {
  bool skip_hidden = true;
  // The start is depth 0; entries at `max_depth` are reported, not entered.
  std::optional<std::size_t> max_depth;
  // Entries it refuses are neither reported nor entered.
  std::function<bool(const WalkEntry&)> keep;
  // For a walk that must not wait on a long parse: ignore files not parsed
  // yet are parsed here only up to this many bytes (IgnoreCache::load_ready);
  // a larger one ends the walk at once with `rules_pending`. None: every
  // file is parsed here, or its parse on another thread waited for.
  std::optional<std::size_t> parse_at_most;
};

class DirWalker {
 public:
  DirWalker(std::filesystem::path start, WalkerOptions options);
  ~DirWalker();
  DirWalker(const DirWalker&) = delete;
  DirWalker& operator=(const DirWalker&) = delete;

  // The next item, or none when the walk is over.
  std::optional<WalkEntry> next();
  // The walk ended early: ignore rules it needs are not parsed yet.
  bool rules_pending() const { return rules_pending_; }

  // Whether the ignore rules a walk from the start applies leave out `path`
  // (a folder when `is_dir`) or a folder holding it. The path need not
  // exist: the folders on its way are asked only for their ignore files and
  // whether they hold a repository, never listed. A folder holding a
  // repository (a worktree in an ignored folder) is where the walk of that
  // checkout starts: what it holds is judged by the rules below it and those
  // the checkout's walk takes from above. False for a path outside the
  // start, and when rules it needs are not parsed yet. Folders of one path are kept for the next, so paths
  // asked about folder by folder cost a few lookups each. Not for a walker
  // that is walking.
  bool leaves_out(const std::filesystem::path& path, bool is_dir);

 private:
  struct Frame;
  struct Layer;
  void begin();
  std::optional<WalkEntry> enter(const WalkEntry& dir);
  void add_folder_rules(Frame& f, bool dot_ignore, bool git_ignore);
  void prepare();
  void add_global(const std::string& repo_root);
  bool ignored(const std::string& match_path, std::string_view name, bool is_dir, bool git) const;
  void load_layer(const std::string& dir_abs, std::string_view file, int kind);
  void load_exclude(const std::string& repo_root);
  std::shared_ptr<const IgnoreFile> rules(const std::filesystem::path& file);

  std::filesystem::path start_;
  std::string start_abs_;  // the start's absolute lexical form, without a trailing "/"
  WalkerOptions options_;
  bool begun_ = false;
  std::optional<WalkEntry> pending_dir_;  // reported, to be entered at the next call
  std::vector<Frame> frames_;
  std::vector<Layer> layers_;
  bool repo_above_ = false;        // a repository holds the start's parent
  std::string repo_root_above_;
  std::shared_ptr<const IgnoreFile> global_;
  bool global_loaded_ = false;
  bool rules_pending_ = false;
};

}  // namespace nolva::disk
