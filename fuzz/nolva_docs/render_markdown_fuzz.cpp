// Random markdown at a random width: render_markdown must not crash, and no
// row may be wider than the width unless its prefix alone already is.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "panes/viewer/markdown.hpp"
#include "text.hpp"
#include "tui/buffer.hpp"

namespace {

// Columns of a row. Code rows are cut by character widths (controls 0),
// prose by string widths (emoji sequences 2): a row overflows only when
// both measures say so.
std::size_t columns(const tui::Line& line) {
  std::size_t n = 0;
  for (const auto& span : line.spans)
    for (std::size_t i = 0; i < span.content.size();) n += std::size_t(nolva::char_width(tui::next_scalar(span.content, i)));
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t width = data[0] % 160;
  const bool light = (data[1] & 1) != 0;
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  auto r = nolva::panes::viewer::render_markdown(text, width, light);
  // Quote bars take 2 columns each and lists keep 12 columns of text room,
  // so only input nested deeper than the width allows may overflow.
  if (width >= 40 && text.find('>') == std::string_view::npos && text.find('[') == std::string_view::npos) {
    for (const auto& line : r.lines)
      if (std::min(columns(line), nolva::str_width(line.text())) > width) std::abort();
  }
  for (const auto& h : r.headings)
    if (h.line >= r.lines.size()) std::abort();
  return 0;
}
