// The records of one repository reading and the parsers of git's
// machine-readable outputs (porcelain v2 status, numstat, the log line).
// Pure text in, values out; running git is run.hpp, the reading snapshot.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nolva::panes::git {

enum class EntryKind : std::uint8_t { Ordinary = 0, Renamed = 1, Unmerged = 2, Untracked = 3, IgnoredPath = 4 };

// One record of the status output.
struct GitEntry {
  std::string path;                     // for a rename or copy: the new path
  std::optional<std::string> old_path;  // for a rename or copy only
  char x = '.';                         // index status; '.' unchanged
  char y = '.';                         // work-tree status; '.' unchanged
  EntryKind kind = EntryKind::Ordinary;
  friend bool operator==(const GitEntry&, const GitEntry&) = default;
};

struct LineCounts {
  std::uint32_t added = 0;
  std::uint32_t removed = 0;
  friend bool operator==(const LineCounts&, const LineCounts&) = default;
};

// The line counts of one numstat run.
struct DiffCounts {
  std::map<std::string, LineCounts> counts;  // a rename is keyed by its new path
  std::uint32_t total_added = 0;
  std::uint32_t total_removed = 0;
  friend bool operator==(const DiffCounts&, const DiffCounts&) = default;
};

// One line of the log output.
struct GitCommit {
  std::string hash;  // abbreviated, never empty
  std::int64_t time = 0;  // author time, seconds since 1970 UTC
  std::string subject;
  friend bool operator==(const GitCommit&, const GitCommit&) = default;
};

// One reading of the repository.
struct GitSnapshot {
  std::optional<std::string> oid;       // none before the first commit
  std::optional<std::string> head;      // none when detached
  std::optional<std::string> upstream;
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  std::vector<GitEntry> entries;        // as git printed them, ignored ones included
  DiffCounts unstaged;
  DiffCounts staged;
  std::vector<GitCommit> commits;       // at most 6, newest first
  std::optional<std::filesystem::path> top_level;
  friend bool operator==(const GitSnapshot&, const GitSnapshot&) = default;
};

// One status record cut into `fields` fields (9 ordinary, 10 rename or copy,
// 11 unmerged); the last field is the path, spaces included.
std::optional<GitEntry> parse_porcelain_fields(std::string_view record, std::size_t fields, EntryKind kind);

// The whole of `git status --porcelain=v2 --branch -z`: the branch headers
// and the entries; counts, commits and top level are left empty.
GitSnapshot parse_git_status(std::string_view output);

// The output of `git diff [--cached] --numstat -z`.
DiffCounts parse_numstat(std::string_view output);

// One line of `git log --format=%h%x1f%at%x1f%s`.
std::optional<GitCommit> parse_git_log(std::string_view line);
// Every line of the log output that parses, in order.
std::vector<GitCommit> parse_git_log_output(std::string_view output);

// Helpers shared with the command runner.
std::string_view trim_ascii(std::string_view s);
// Text as UTF-8, each invalid byte replaced by U+FFFD.
std::string decode_lossy(std::string_view bytes);

}  // namespace nolva::panes::git
