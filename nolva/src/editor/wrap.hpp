// Display widths of the editor's characters within a row, and where a line
// wraps at a width. Counting is by characters, never splitting one; words
// are not kept together. The layout cache that uses this lives in layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace nolva::editor {

inline constexpr std::uint64_t kTabStop = 4;

// Columns `c` takes at `column` of its row: a tab reaches the next multiple
// of 4. Other controls take one column, because the screen shows each as a
// one-column stand-in; everything else its Unicode display width.
std::uint64_t display_width(char32_t c, std::uint64_t column);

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
