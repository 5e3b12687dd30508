/*
 * Measures the columns a line's characters take and cuts the line into rows at a width. walk_wraps
 * is the one pass behind both wrap_points and wrap_row_count, so the two agree. display_column and
 * column_to_char walk a single row from its start with a fresh ColumnWalk, so their tab widths
 * match the wrap.
 */
#include "editor/wrap.hpp"

#include <algorithm>

#include "editor/chars.hpp"
#include "tui/width.hpp"

namespace nolva::editor {

std::uint64_t ColumnWalk::width(std::size_t at, char32_t c, std::uint64_t column) {
  // A character inside a cluster that was already counted takes nothing; the cluster's whole width
  // goes to its first character.
  if (at < cluster_end_) return 0;
  const tui::Cluster cluster = tui::next_cluster(text_, at);
  cluster_end_ = cluster.end;
  // Example: at column 5 a tab takes 4 - 5 % 4 = 3 columns, reaching 8.
  if (c == '\t') return kTabStop - column % kTabStop;
  return std::uint64_t(cluster.width);
}

namespace {

// Calls `on_wrap` with the index of every character that begins a row after
// the first, so that listing the rows and counting them cannot disagree.
template <typename OnWrap>
void walk_wraps(std::string_view text, std::uint64_t width, OnWrap on_wrap) {
  // A width of 0 is taken as 1, so every row holds at least one character.
  const std::uint64_t w = std::max<std::uint64_t>(width, 1);
  std::uint64_t used = 0;
  std::uint64_t index = 0;
  ColumnWalk columns(text);
  for (std::size_t at = 0; at < text.size(); ++index) {
    const DecodedChar d = decode_char(text, at);
    const std::uint64_t cw = columns.width(at, d.code, used);
    if (used + cw <= w || cw == 0) {
      used += cw;
    } else if (index > 0) {
      on_wrap(index);
      // A tab's width depends on its column: at a row's start it is a full stop.
      used = d.code == '\t' ? kTabStop : cw;
    } else {
      used += cw;
    }
    at += d.len;
  }
}

}  // namespace

std::vector<std::uint64_t> wrap_points(std::string_view text, std::uint64_t width) {
  std::vector<std::uint64_t> starts{0};
  walk_wraps(text, width, [&starts](std::uint64_t index) { starts.push_back(index); });
  return starts;
}

std::uint64_t wrap_row_count(std::string_view text, std::uint64_t width) {
  std::uint64_t rows = 1;
  walk_wraps(text, width, [&rows](std::uint64_t) { ++rows; });
  return rows;
}

std::uint64_t display_column(std::string_view text, std::uint64_t row_start, std::uint64_t column) {
  std::size_t at = byte_of_column(text, row_start);
  std::uint64_t cols = 0;
  ColumnWalk columns(text);
  for (std::uint64_t i = row_start; i < column && at < text.size(); ++i) {
    const DecodedChar d = decode_char(text, at);
    cols += columns.width(at, d.code, cols);
    at += d.len;
  }
  return cols;
}

std::uint64_t column_to_char(std::string_view text, std::uint64_t start,
                             std::optional<std::uint64_t> next, std::uint64_t display_col) {
  std::size_t at = byte_of_column(text, start);
  std::uint64_t cols = 0;
  std::uint64_t index = start;
  ColumnWalk columns(text);
  for (; at < text.size() && (!next || index < *next); ++index) {
    const DecodedChar d = decode_char(text, at);
    cols += columns.width(at, d.code, cols);
    at += d.len;
    // Example: on a row "ab" with display_col 1, "a" ends at cell 1 and "b" at cell 2, so index 1
    // is returned.
    if (cols > display_col) return index;
  }
  if (!next) return index;  // the line's end
  // Past a wrapped row's end the caret lands on the row's own last character, not on the next
  // row's first.
  return std::max(*next > 0 ? *next - 1 : 0, start);
}

}  // namespace nolva::editor
