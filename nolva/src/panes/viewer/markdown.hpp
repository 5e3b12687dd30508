// Markdown as lines of styled spans for a width, in the dark or the light
// palette, with the headings it met. The one markdown renderer of the
// program; parsing, blocks, inlines, tables and captured blocks live under markdown/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/styled_rows.hpp"
#include "tui/text.hpp"

namespace nolva::panes::viewer {

// One heading of a rendered text: its plain text, the index of its first
// row among the lines, and its level (1 to 6).
struct HeadingMark {
  std::string text;
  std::uint64_t line = 0;
  std::uint8_t level = 1;
  friend bool operator==(const HeadingMark&, const HeadingMark&) = default;
};

struct RenderedMarkdown {
  std::vector<tui::Line> lines;
  std::vector<HeadingMark> headings;
};

// The same rows kept compactly, as a long page holds them.
struct RenderedRows {
  StyledRows rows;
  std::vector<HeadingMark> headings;
};

class BackgroundHighlighter;

// Renders `text` for `width` columns. Width 0 gives nothing. Never fails:
// malformed input gives plainer output. With `background`, code blocks are
// highlighted there and stand plain until their highlighting is done.
RenderedMarkdown render_markdown(std::string_view text, std::size_t width, bool light);
RenderedRows render_markdown_rows(std::string_view text, std::size_t width, bool light,
                                  BackgroundHighlighter* background = nullptr);

// The target of a link or image as shown for a view `width` columns wide:
// whole when short, else its bare host or "host/…".
std::string shorten_url(std::string_view url, std::size_t width);

// True when the first word of a fence's info string is "mermaid" (any ASCII case).
bool is_mermaid_fence(std::string_view info);

}  // namespace nolva::panes::viewer
