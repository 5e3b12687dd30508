#include "editor/wrap.hpp"

#include <algorithm>

#include "editor/chars.hpp"
#include "tui/buffer.hpp"

namespace nolva::editor {

std::uint64_t display_width(char32_t c, std::uint64_t column) {
  if (c == '\t') return kTabStop - column % kTabStop;
  if (c >= 0x20 && c < 0x7F) return 1;
  return static_cast<std::uint64_t>(std::max(0, tui::cell_width(c)));
}

namespace {

// Calls `on_wrap` with the index of every character that begins a row after
// the first, so that listing the rows and counting them cannot disagree.
template <typename OnWrap>
void walk_wraps(std::string_view text, std::uint64_t width, OnWrap on_wrap) {
  const std::uint64_t w = std::max<std::uint64_t>(width, 1);
  std::uint64_t used = 0;
  std::uint64_t index = 0;
  for (std::size_t at = 0; at < text.size(); ++index) {
    const DecodedChar d = decode_char(text, at);
    at += d.len;
    const std::uint64_t cw = display_width(d.code, used);
    if (used + cw <= w) {
      used += cw;
    } else if (index > 0) {
      on_wrap(index);
      used = display_width(d.code, 0);
    } else {
      used += cw;
    }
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
  for (std::uint64_t i = row_start; i < column && at < text.size(); ++i) {
    const DecodedChar d = decode_char(text, at);
    at += d.len;
    cols += display_width(d.code, cols);
  }
  return cols;
}

std::uint64_t column_to_char(std::string_view text, std::uint64_t start,
                             std::optional<std::uint64_t> next, std::uint64_t display_col) {
  std::size_t at = byte_of_column(text, start);
  std::uint64_t cols = 0;
  std::uint64_t index = start;
  for (; at < text.size() && (!next || index < *next); ++index) {
    const DecodedChar d = decode_char(text, at);
    at += d.len;
    cols += display_width(d.code, cols);
    if (cols > display_col) return index;
  }
  if (!next) return index;  // the line's end
  return std::max(*next > 0 ? *next - 1 : 0, start);
}

}  // namespace nolva::editor
