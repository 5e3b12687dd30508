// The text helpers on arbitrary text: cuts stay within their width, wrapping
// keeps every non-space character in order, restyling keeps the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "layout.hpp"
#include "text.hpp"
#include "tui/buffer.hpp"
#include "tui/width.hpp"

namespace {

// The columns the cuts and character wrapping count: each cluster's width,
// but that a control counts its character width, 0.
std::size_t counted_widths(std::string_view s) {
  std::size_t w = 0;
  for (std::size_t i = 0; i < s.size();) {
    const tui::Cluster c = tui::next_cluster(s, i);
    std::size_t at = i;
    if (!tui::is_control(tui::next_scalar(s, at))) w += std::size_t(c.width);
    i = c.end;
  }
  return w;
}

// The characters of `s` that are not whitespace, as decoded scalars.
std::u32string non_space(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = tui::next_scalar(s, i);
    if (!nolva::is_whitespace(c)) out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t width = data[0] % 24;
  const std::size_t start = data[1] % 32, count = data[2] % 16;
  std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);

  for (const std::string& cut : {nolva::fit_to_width(text, width), nolva::fit_tail_to_width(text, width)})
    if (cut != text && counted_widths(cut) > width) __builtin_trap();
  if (nolva::expand_tabs(text).find('\t') != std::string::npos) __builtin_trap();
  (void)nolva::quote_for_display(text);
  (void)nolva::widest_word(0, text);
  (void)nolva::split_lines(text, width + 1, {});

  // Two spans split at an arbitrary byte.
  const std::size_t mid = text.size() / 2;
  std::vector<tui::Span> spans{tui::Span(std::string(text.substr(0, mid))), tui::Span(std::string(text.substr(mid)))};
  std::u32string kept;
  for (const auto& row : nolva::wrap_spans(spans, width, {}, {}))
    for (const auto& s : row.spans) kept += non_space(s.content);
  if (kept != non_space(spans[0].content) + non_space(spans[1].content)) __builtin_trap();

  // A row of character wrapping passes its width only with a single cluster.
  for (const auto& row : nolva::wrap_chars(spans, width, {}, {})) {
    const std::string t = row.text();
    std::size_t visible = 0;
    for (std::size_t i = 0; i < t.size();) {
      const tui::Cluster c = tui::next_cluster(t, i);
      visible += counted_widths(t.substr(i, c.end - i)) > 0 ? 1 : 0;
      i = c.end;
    }
    if (counted_widths(t) > std::max<std::size_t>(width, 1) && visible > 1) __builtin_trap();
  }

  tui::Line line(spans);
  const std::string before = line.text();
  nolva::highlight_range(line, start, count, tui::fg(tui::colors::Red));
  if (line.text() != before) __builtin_trap();
  (void)nolva::fit_line(line, width);
  return 0;
}
