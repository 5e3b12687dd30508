// The files that decide which global excludes file git reads (the user's git
// config files and the repository's, where core.excludesFile may be set) and
// that excludes file itself, as the file watcher follows them: where each is,
// or would be made, and whether a change at a path may touch one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace nolva::disk {

struct GlobalIgnoreFiles {
  // The config files in the order git reads them, then the excludes file git
  // would read now.
  std::vector<std::filesystem::path> files;
  // What to watch for them: each one's folder or, where that is missing, the
  // nearest folder above it that is there (a folder made there may lead to
  // one); each once.
  std::vector<std::filesystem::path> folders;

  // Whether a change at `path` may change what git reads: it is one of the
  // files or a folder above one.
  bool on_the_way(const std::filesystem::path& path) const;
  // The files at or below `path`.
  std::vector<std::filesystem::path> at_or_below(const std::filesystem::path& path) const;

 private:
  friend GlobalIgnoreFiles find_global_ignore_files(const std::optional<std::filesystem::path>&);
  std::unordered_set<std::string> way_;  // `path_key` of each file and of each folder above it
};

// The files as they stand now, for a repository whose config is `repo_config`
// (none outside a repository).
GlobalIgnoreFiles find_global_ignore_files(const std::optional<std::filesystem::path>& repo_config);

}  // namespace nolva::disk
