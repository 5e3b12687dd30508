// Reading a repository: the status command first, then only the commands
// whose answers the status makes worth having.
#include "panes/git/snapshot.hpp"

#include <algorithm>
#include <set>
#include <string_view>

namespace nolva::panes::git {

namespace {

bool tracked_change(const GitEntry& e) { return e.kind == EntryKind::Ordinary || e.kind == EntryKind::Renamed; }

bool is_deleted(const GitEntry& e) { return e.x == 'D' || e.y == 'D'; }

// Most paths named to the unstaged numstat; with more, it looks at every
// file, as the status already did.
constexpr std::size_t kNamedPathsLimit = 64;

// Counts of the files the status found changed on that side, and of no
// others: a file only touched (its content the same) counts on neither.
DiffCounts counts_of(const GitRunner& run, const std::vector<std::string>& args, const std::filesystem::path& dir,
                     const std::set<std::string_view>& changed) {
  auto out = run(args, dir);
  if (!out) return {};
  DiffCounts counts = parse_numstat(*out);
  std::erase_if(counts.counts, [&](const auto& kv) {
    if (changed.contains(kv.first)) return false;
    counts.total_added -= kv.second.added;
    counts.total_removed -= kv.second.removed;
    return true;
  });
  return counts;
}

// The unstaged counts without refreshing the index: `git diff` would, for
// any file whose stat data is stale, take .git/index.lock and rewrite the
// index whatever GIT_OPTIONAL_LOCKS says, and a `git add` or `git commit`
// meanwhile would fail. `git diff-files` only reads the index. A few
// changed files are named, so that the files only touched are not read.
std::vector<std::string> unstaged_command(const std::set<std::string_view>& changed) {
  std::vector<std::string> args{"diff-files", "--numstat", "-z"};
  if (changed.size() > kNamedPathsLimit) return args;
  args.emplace_back("--");
  for (auto path : changed) args.push_back(":(top,literal)" + std::string(path));
  return args;
}

}  // namespace

std::expected<GitSnapshot, GitError> read_git_snapshot(const std::filesystem::path& workspace,
                                                       std::optional<std::filesystem::path> top_level,
                                                       LogCache& cache, const GitRunner& run) {
  auto status = run({"status", "--porcelain=v2", "--branch", "-z"}, workspace);
  if (!status) return std::unexpected(status.error());
  GitSnapshot snap = parse_git_status(*status);

  // The files each side counts. A conflicted file is counted with the
  // unstaged changes (its lines join their totals) but calls for no count.
  std::set<std::string_view> unstaged, staged;
  bool unstaged_wanted = false;
  for (const auto& e : snap.entries) {
    if (e.kind == EntryKind::Unmerged) unstaged.insert(e.path);
    if (!tracked_change(e)) continue;
    if (e.y != '.') unstaged.insert(e.path), unstaged_wanted = true;
    if (e.x != '.') staged.insert(e.path);
  }
  if (unstaged_wanted) snap.unstaged = counts_of(run, unstaged_command(unstaged), workspace, unstaged);
  // Before the first commit there is nothing to compare the index with. The
  // index against the commit never looks at the files, so never refreshes.
  if (snap.oid && !staged.empty())
    snap.staged = counts_of(run, {"diff", "--cached", "--numstat", "-z"}, workspace, staged);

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
