// Numbered source rows: gutter pieces and the row builder the page uses.
#include "panes/viewer/docs/numbered_rows.hpp"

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
// any other control character becomes its one-column stand-in.
void show_as_drawn(std::vector<tui::Span>& spans) {
  if (!spans.empty() && !spans.back().content.empty() && spans.back().content.back() == '\r')
    spans.back().content.pop_back();
  for (auto& span : spans) span.content = shown_text(span.content);
}

}  // namespace

void numbered_source_lines(PageBuilder& b, std::size_t first, std::size_t end) {
  if (b.mark_rows.size() < b.marks.size()) b.mark_rows.resize(b.marks.size());
  for (std::size_t i = first; i < end; ++i) {
    while (b.mark_cursor < b.marks.size() && b.marks[b.mark_cursor] < i) ++b.mark_cursor;
    while (b.mark_cursor < b.marks.size() && b.marks[b.mark_cursor] == i) {
      b.mark_rows[b.mark_cursor] = b.rows.size();
      ++b.mark_cursor;
    }
    while (b.line_rows.size() < i + 1) b.line_rows.push_back(b.rows.size());
    std::vector<tui::Span> spans;
    if (i < b.source_lines.size()) spans = std::move(b.source_lines[i]);
    if (i < b.source_lines.size()) b.source_lines[i].clear();
    show_as_drawn(spans);
    auto number = gutter_number(b.gutter, std::uint64_t(i) + 1);
    auto blank = gutter_blank(b.gutter);
    for (auto& row : wrap_chars(std::move(spans), b.wrap_width, number, blank)) b.rows.push_back(std::move(row));
  }
}

}  // namespace nolva::panes::viewer::docs
