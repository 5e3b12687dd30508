// Numbered source rows: gutter pieces and the row builder the page uses.
#include "panes/viewer/docs/numbered_rows.hpp"

#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "panes/viewer/markdown_palette.hpp"
#include "text.hpp"

namespace nolva::panes::viewer::docs {

std::vector<tui::Span> gutter_number(const GutterStyle& style, std::uint64_t number) {
  if (style.width == 0) return {};
  return {tui::Span(fmt::format("{:>{}} ", number, style.width),
                    tui::fg(markdown_palette(style.light).muted).remove(tui::Modifier::Bold))};
}

std::vector<tui::Span> gutter_blank(const GutterStyle& style) {
  if (style.width == 0) return {};
  return {tui::Span(std::string(std::size_t(style.width) + 1, ' '))};
}

namespace {

// A source line's text as the screen draws it, so that rows wrap at the
// width actually drawn: the carriage return of a CRLF line ending goes, and
// any other control character becomes its one-column stand-in. A span
// without one is left as it is.
void show_as_drawn(std::vector<tui::Span>& spans, std::string& scratch) {
  if (!spans.empty() && !spans.back().content.empty() && spans.back().content.back() == '\r')
    spans.back().content.pop_back();
  for (auto& span : spans) {
    assign_shown_text(scratch, span.content);
    if (scratch != span.content) span.content.swap(scratch);
  }
}

// The gutter of line `number` written over the last one's.
void set_gutter_number(std::vector<tui::Span>& spans, const GutterStyle& style, std::uint64_t number) {
  if (style.width == 0) {
    spans.clear();
    return;
  }
  if (spans.size() != 1) spans = gutter_number(style, number);
  spans[0].content.clear();
  fmt::format_to(std::back_inserter(spans[0].content), "{:>{}} ", number, style.width);
}

}  // namespace

void numbered_source_lines(PageBuilder& b, std::size_t first, std::size_t end) {
  if (b.mark_rows.size() < b.marks.size()) b.mark_rows.resize(b.marks.size());
  b.blank = gutter_blank(b.gutter);
  for (std::size_t i = first; i < end; ++i) {
    while (b.mark_cursor < b.marks.size() && b.marks[b.mark_cursor] < i) ++b.mark_cursor;
    while (b.mark_cursor < b.marks.size() && b.marks[b.mark_cursor] == i) {
      b.mark_rows[b.mark_cursor] = b.rows.size();
      ++b.mark_cursor;
    }
    while (b.line_rows.size() < i + 1) b.line_rows.push_back(b.rows.size());
    // The line is taken, so its text is freed as the page grows.
    std::vector<tui::Span> spans;
    if (i < b.source_lines.size()) spans = std::exchange(b.source_lines[i], {});
    show_as_drawn(spans, b.shown);
    set_gutter_number(b.number, b.gutter, std::uint64_t(i) + 1);
    wrap_chars_into(b.rows, spans, b.wrap_width, b.number, b.blank);
  }
}

}  // namespace nolva::panes::viewer::docs
