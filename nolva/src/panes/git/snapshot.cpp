// Reading a repository: the status command first, then only the commands
// whose answers the status makes worth having.
#include "panes/git/snapshot.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string_view>

namespace nolva::panes::git {

namespace {

bool tracked_change(const GitEntry& e) { return e.kind == EntryKind::Ordinary || e.kind == EntryKind::Renamed; }

bool is_deleted(const GitEntry& e) { return e.x == 'D' || e.y == 'D'; }

// Windows takes a command line of at most 32,766 UTF-16 units, the path of
// git and the fixed arguments included; the pathspecs of one command keep
// within this many bytes (a UTF-8 byte is never less than one unit), so a
// reading names any number of files in as few commands as it can.
constexpr std::size_t kPathspecBytes = 28'000;
// At 100,000 files, naming 512 changed files to diff-files costs about half
// of what looking at every file does.
constexpr std::size_t kNamedAtMost = 512;

// What one argument can add to a Windows command line: a blank, two quotes
// and an escape for each quote or backslash.
std::size_t command_line_share(std::string_view arg) {
  return arg.size() + 3 + std::size_t(std::ranges::count_if(arg, [](char c) { return c == '"' || c == '\\'; }));
}

std::string literal_pathspec(std::string_view path) { return ":(top,literal)" + std::string(path); }

// The files one side counts, as pathspecs in groups that stay together on
// one command line: a rename with the path it came from, so that git can
// pair the two.
struct NamedFiles {
  std::set<std::string_view> paths;  // whose counts are taken
  std::vector<std::vector<std::string>> groups;
  char pairs = '.';                  // 'R' or 'C' when the status found renames or copies here

  void add(std::string_view path, const std::optional<std::string>& old_path = std::nullopt) {
    paths.insert(path);
    std::vector<std::string> group{literal_pathspec(path)};
    if (old_path) group.push_back(literal_pathspec(*old_path));
    groups.push_back(std::move(group));
  }
};

// Notes a rename or copy the status found on one side.
void note_pair(char& pairs, char letter) {
  if (letter == 'C' || (letter == 'R' && pairs == '.')) pairs = letter;
}

// Options that keep the counts as the rows: renames (or copies) looked for
// only when the status found some on that side (the status follows the
// user's rename settings; git's default finds renames), so that one counts
// as `git diff --numstat` counts it, the changes between its two paths; and
// paths from the top level whatever diff.relative says. The plumbing
// commands read no other setting of the diff porcelain (algorithm, tools).
void add_diff_options(std::vector<std::string>& args, char pairs) {
  args.insert(args.end(), {"--numstat", "-z", "--no-relative", pairs == 'C' ? "-C" : pairs == 'R' ? "-M" : "--no-renames"});
}

// The unstaged counts without refreshing the index: `git diff` would, for
// any file whose stat data is stale, take .git/index.lock and rewrite the
// index whatever GIT_OPTIONAL_LOCKS says, and a `git add` or `git commit`
// meanwhile would fail. `git diff-files` only reads the index. The changed
// files are named, so that the files only touched, which it would read
// whole, are not read at all; as many commands as the names need. Where
// the stat data was just refreshed (`fresh`), git reads only the files
// changed since, and past kNamedAtMost names naming them costs more than
// looking at every file (each index entry is matched against each name).
std::vector<std::vector<std::string>> unstaged_commands(const NamedFiles& files, bool fresh) {
  std::vector<std::string> base{"diff-files"};
  add_diff_options(base, files.pairs);
  if (fresh && files.paths.size() > kNamedAtMost) return {base};
  base.emplace_back("--");
  std::vector<std::vector<std::string>> commands;
  std::size_t bytes = kPathspecBytes;
  for (const auto& group : files.groups) {
    std::size_t share = 0;
    for (const auto& spec : group) share += command_line_share(spec);
    if (bytes + share > kPathspecBytes) {
      commands.push_back(base);
      bytes = 0;
    }
    commands.back().insert(commands.back().end(), group.begin(), group.end());
    bytes += share;
  }
  return commands;
}

// The index against the commit the status read: it never looks at the
// files, so never refreshes.
std::vector<std::string> staged_command(const NamedFiles& files, const std::string& oid) {
  std::vector<std::string> args{"diff-index", "--cached"};
  add_diff_options(args, files.pairs);
  args.push_back(oid);
  return args;
}

// Counts of the files the status found changed on that side, and of no
// others: a file only touched (its content the same) counts on neither.
// One failed command leaves the side without counts, never with a part.
DiffCounts counts_of(const GitRunner& run, const std::vector<std::vector<std::string>>& commands,
                     const std::filesystem::path& dir, const GitEnv& env, const std::set<std::string_view>& changed) {
  DiffCounts counts;
  for (const auto& args : commands) {
    auto out = run(args, dir, env);
    if (!out) return {};
    DiffCounts read = parse_numstat(*out);
    for (auto& [path, c] : read.counts)
      if (changed.contains(path)) counts.counts[path] = c;
  }
  constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
  for (const auto& [path, c] : counts.counts) {
    counts.total_added = c.added > most - counts.total_added ? most : counts.total_added + c.added;
    counts.total_removed = c.removed > most - counts.total_removed ? most : counts.total_removed + c.removed;
  }
  return counts;
}

}  // namespace

std::expected<GitSnapshot, GitError> read_git_snapshot(const std::filesystem::path& workspace,
                                                       std::optional<std::filesystem::path> top_level,
                                                       LogCache& cache, const GitRunner& run,
                                                       const std::optional<ReadIndex>& index) {
  const GitEnv env = index ? index_env(index->path) : GitEnv{};
  // Through the copy, status refreshes it and writes it back; with
  // submodules the copy is refreshed first and the status writes nothing.
  // A refresh that fails leaves the status to read the files themselves.
  if (index && index->submodules) (void)run(copy_refresh_command(*index), workspace, env);
  std::vector<std::string> status_args = index ? copy_settings(*index) : std::vector<std::string>{};
  status_args.insert(status_args.end(), {"status", "--porcelain=v2", "--branch", "-z"});
  auto status = run(status_args, workspace, index ? index_env(index->path, !index->submodules) : env);
  if (!status) return std::unexpected(status.error());
  GitSnapshot snap = parse_git_status(*status);

  // The files each side counts. A conflicted file is counted with the
  // unstaged changes (its lines join their totals) but calls for no count.
  NamedFiles unstaged, staged;
  bool unstaged_wanted = false;
  for (const auto& e : snap.entries) {
    if (e.kind == EntryKind::Unmerged) unstaged.add(e.path);
    if (!tracked_change(e)) continue;
    if (e.y != '.') {
      unstaged.add(e.path, e.old_path);
      note_pair(unstaged.pairs, e.y);
      unstaged_wanted = true;
    }
    if (e.x != '.') {
      staged.paths.insert(e.path);
      note_pair(staged.pairs, e.x);
    }
  }
  if (unstaged_wanted)
    snap.unstaged = counts_of(run, unstaged_commands(unstaged, index.has_value()), workspace, env, unstaged.paths);
  // Before the first commit there is nothing to compare the index with.
  if (snap.oid && !staged.paths.empty())
    snap.staged = counts_of(run, {staged_command(staged, *snap.oid)}, workspace, env, staged.paths);

  if (snap.oid) {
    if (snap.oid == cache.oid) {
      snap.commits = cache.commits;
    } else if (auto log = run({"log", "-n", "6", "--format=%h%x1f%at%x1f%s"}, workspace, {})) {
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
