// The rows of the git pane's status view: built from the pane's state (the
// branch line, the four sections with their counts, the recent commits, or a
// message), and each drawn as one styled line at a width. Owns no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "panes/git/parse.hpp"
#include "panes/git/snapshot.hpp"
#include "panes/git/worker.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"

namespace nolva::panes::git {

struct BlankRow {
  friend bool operator==(const BlankRow&, const BlankRow&) = default;
};
struct LineRow {
  tui::Line line;
  friend bool operator==(const LineRow&, const LineRow&) = default;
};
struct EntryRow {
  std::string letters;
  std::string path;
  std::optional<std::string> old_path;
  tui::Color color;  // the section's
  std::optional<LineCounts> counts;
  bool deleted = false;
  friend bool operator==(const EntryRow&, const EntryRow&) = default;
};
struct CommitRow {
  std::string hash;
  std::string subject;
  std::int64_t time = 0;
  friend bool operator==(const CommitRow&, const CommitRow&) = default;
};

using GitRow = std::variant<BlankRow, LineRow, EntryRow, CommitRow>;

// Text from git as it may be measured and drawn: invalid UTF-8 and control
// characters replaced by U+FFFD.
std::string printable(std::string_view text);

// Appends a section: its header, one entry row per item (their indices go to
// `selectable`) and a blank row; nothing for a section without items.
void build_git_section(std::vector<GitRow>& rows, std::vector<std::size_t>& selectable, std::string_view title,
                       tui::Color color, const DiffCounts* counts, const std::vector<GitSectionItem>& items);

// The rows for a state, without the selection.
void build_status_rows(const GitState& state, const std::filesystem::path& workspace, std::vector<GitRow>& rows,
                       std::vector<std::size_t>& selectable);

// Among the selectable rows that show `path`, the one nearest to `old_index`
// (the earlier on a tie); none when no row shows it.
std::optional<std::size_t> nearest_row_for_path(const std::vector<GitRow>& rows,
                                                const std::vector<std::size_t>& selectable, std::string_view path,
                                                std::size_t old_index);

// "now", "<n>m", "<n>h", "<n>d", "<n>mo" or "<n>y" for an age in seconds.
std::string commit_age_text(std::int64_t age_seconds);

// The line for one row at text width `width`; `now` in seconds since 1970.
tui::Line draw_git_rows(const GitRow& row, std::size_t width, bool selected, std::int64_t now, bool no_color = false);

}  // namespace nolva::panes::git
