// Reading a repository: the status command first, then only the commands
// whose answers the status makes worth having.
#include "panes/git/snapshot.hpp"

#include <algorithm>

namespace nolva::panes::git {

namespace {

bool tracked_change(const GitEntry& e) { return e.kind == EntryKind::Ordinary || e.kind == EntryKind::Renamed; }

bool is_deleted(const GitEntry& e) { return e.x == 'D' || e.y == 'D'; }

DiffCounts counts_of(const GitRunner& run, std::vector<std::string> args, const std::filesystem::path& dir) {
  auto out = run(args, dir);
  return out ? parse_numstat(*out) : DiffCounts{};
}

}  // namespace

std::expected<GitSnapshot, GitError> read_git_snapshot(const std::filesystem::path& workspace,
                                                       std::optional<std::filesystem::path> top_level,
                                                       LogCache& cache, const GitRunner& run) {
  auto status = run({"status", "--porcelain=v2", "--branch", "-z"}, workspace);
  if (!status) return std::unexpected(status.error());
  GitSnapshot snap = parse_git_status(*status);

  const auto& entries = snap.entries;
  if (std::any_of(entries.begin(), entries.end(), [](auto& e) { return tracked_change(e) && e.y != '.'; }))
    snap.unstaged = counts_of(run, {"diff", "--numstat", "-z"}, workspace);
  // Before the first commit there is nothing to compare the index with.
  if (snap.oid && std::any_of(entries.begin(), entries.end(), [](auto& e) { return tracked_change(e) && e.x != '.'; }))
    snap.staged = counts_of(run, {"diff", "--cached", "--numstat", "-z"}, workspace);

  if (snap.oid) {
    if (snap.oid == cache.oid) {
      snap.commits = cache.commits;
    } else if (auto log = run({"log", "-n", "6", "--format=%h%x1f%at%x1f%s"}, workspace)) {
      snap.commits = parse_git_log_output(*log);
      cache = LogCache{snap.oid, snap.commits};
    }
  }
  snap.top_level = std::move(top_level);
  return snap;
}

std::vector<GitSectionItem> conflict_items(const std::vector<GitEntry>& entries) {
  std::vector<GitSectionItem> items;
  for (auto& e : entries)
    if (e.kind == EntryKind::Unmerged) items.push_back({std::string{e.x, e.y}, e.path, std::nullopt, false});
  return items;
}

std::vector<GitSectionItem> staged_items(const std::vector<GitEntry>& entries) {
  std::vector<GitSectionItem> items;
  for (auto& e : entries)
    if (tracked_change(e) && e.x != '.') items.push_back({std::string(1, e.x), e.path, e.old_path, is_deleted(e)});
  return items;
}

std::vector<GitSectionItem> changed_items(const std::vector<GitEntry>& entries) {
  std::vector<GitSectionItem> items;
  for (auto& e : entries)
    if (tracked_change(e) && e.y != '.') items.push_back({std::string(1, e.y), e.path, std::nullopt, is_deleted(e)});
  return items;
}

std::vector<GitSectionItem> untracked_items(const std::vector<GitEntry>& entries) {
  std::vector<GitSectionItem> items;
  for (auto& e : entries)
    if (e.kind == EntryKind::Untracked) items.push_back({"?", e.path, std::nullopt, false});
  return items;
}

}  // namespace nolva::panes::git
