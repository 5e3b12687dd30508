// One reading of a repository as the git pane shows it: the status with its
// line counts and recent commits, the log cache that spares the log command,
// and the four sections the entries are sorted into. Runs on the git worker.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "panes/git/index_copy.hpp"
#include "panes/git/parse.hpp"
#include "panes/git/run.hpp"

namespace nolva::panes::git {

// Kept by the worker between readings, so that the log command runs only
// when the checked-out commit changes.
struct LogCache {
  std::optional<std::string> oid;
  std::vector<GitCommit> commits;
};

// Runs status, the numstat commands it needs and the log (when the commit is
// not the cached one) in `workspace`, reading the view's copy of the index
// when there is one. Only the status command's failure is reported; the
// others leave counts or commits empty.
std::expected<GitSnapshot, GitError> read_git_snapshot(const std::filesystem::path& workspace,
                                                       std::optional<std::filesystem::path> top_level,
                                                       LogCache& cache, const GitRunner& run = run_git,
                                                       const std::optional<ReadIndex>& index = std::nullopt);

// One entry as one section shows it.
struct GitSectionItem {
  std::string letters;
  std::string path;
  std::optional<std::string> old_path;  // Staged section only
  bool deleted = false;
  friend bool operator==(const GitSectionItem&, const GitSectionItem&) = default;
};

std::vector<GitSectionItem> conflict_items(const std::vector<GitEntry>& entries);
std::vector<GitSectionItem> staged_items(const std::vector<GitEntry>& entries);
std::vector<GitSectionItem> changed_items(const std::vector<GitEntry>& entries);
std::vector<GitSectionItem> untracked_items(const std::vector<GitEntry>& entries);

}  // namespace nolva::panes::git
