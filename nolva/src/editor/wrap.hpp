// Display widths of the editor's characters within a row, and where a line
// wraps at a width. Counting is by characters, never splitting one; words
// are not kept together. The layout cache that uses this lives in layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace nolva::editor {

inline constexpr std::uint64_t kTabStop = 4;

// The columns the characters of one line take in their row, asked in order
// from a cluster's start (a row's start is one): a cluster (tui/width.hpp)
// takes its whole width on its first character and none on the others, so
// that columns agree with the cells the cluster is drawn in and no row
// parts a cluster; a tab reaches the next multiple of 4, and another
// control takes the one column of the stand-in the screen shows for it.
class ColumnWalk {
 public:
  explicit ColumnWalk(std::string_view text) : text_(text) {}
  // Columns of the character `c` at byte `at` when its row has `column`.
  std::uint64_t width(std::size_t at, char32_t c, std::uint64_t column);

 private:
  std::string_view text_;
  std::size_t cluster_end_ = 0;
};

// The character indices where rows begin; the first is 0.
std::vector<std::uint64_t> wrap_points(std::string_view text, std::uint64_t width);
// How many rows those are, found without listing them.
std::uint64_t wrap_row_count(std::string_view text, std::uint64_t width);

// Columns from the row starting at character `row_start` up to character `column`.
std::uint64_t display_column(std::string_view text, std::uint64_t row_start, std::uint64_t column);

// The character a cell of a row stands for: the first whose cells reach past
// `display_col`; past the row's end, the line's end on a line's last row and
// max(next - 1, start) on a wrapped one.
std::uint64_t column_to_char(std::string_view text, std::uint64_t start,
                             std::optional<std::uint64_t> next, std::uint64_t display_col);

}  // namespace nolva::editor
