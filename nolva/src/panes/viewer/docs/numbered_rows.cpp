// Numbered source rows: gutter pieces and the row builder the page uses.
#include "panes/viewer/docs/numbered_rows.hpp"

#include <utility>

#include "panes/viewer/markdown_palette.hpp"
#include "text.hpp"

namespace nolva::panes::viewer::docs {

namespace {

// The number right-aligned in `width` columns (wider when it has more
// digits) and a space, written over `out`.
void write_gutter_number(std::string& out, std::uint64_t number, std::size_t width) {
  char digits[20];
  std::size_t n = 0;
  do {
    digits[n++] = char('0' + number % 10);
    number /= 10;
  } while (number != 0);
  out.assign(width > n ? width - n : 0, ' ');
  while (n > 0) out.push_back(digits[--n]);
  out.push_back(' ');
}

}  // namespace

std::string_view PlainSource::line(std::size_t i) {
  while (line_ < i && at_ <= text_.size()) {
    const std::size_t feed = text_.find('\n', at_);
    at_ = feed == std::string_view::npos ? text_.size() + 1 : feed + 1;
    ++line_;
  }
  if (line_ < i || at_ > text_.size()) return {};
  const std::size_t feed = text_.find('\n', at_);
  return text_.substr(at_, feed == std::string_view::npos ? std::string_view::npos : feed - at_);
}

std::vector<tui::Span> gutter_number(const GutterStyle& style, std::uint64_t number) {
  if (style.width == 0) return {};
  std::string text;
  write_gutter_number(text, number, style.width);
  return {tui::Span(std::move(text), tui::fg(markdown_palette(style.light).muted).remove(tui::Modifier::Bold))};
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
  write_gutter_number(spans[0].content, number, style.width);
}

// A plain line as highlighting would give it, shown as drawn: its tabs
// expanded, a CRLF's carriage return dropped, other controls replaced.
void show_plain_as_drawn(std::string_view line, tui::Span& out) {
  std::string expanded;
  if (line.find('\t') != std::string_view::npos) {
    expanded = expand_tabs(line);
    line = expanded;
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  assign_shown_text(out.content, line);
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
    set_gutter_number(b.number, b.gutter, std::uint64_t(i) + 1);
    if (b.plain) {
      show_plain_as_drawn(b.plain->line(i), b.plain_line);
      wrap_chars_into(b.rows, std::span(&b.plain_line, 1), b.wrap_width, b.number, b.blank);
      continue;
    }
    // The line is taken, so its text is freed as the page grows.
    std::vector<tui::Span> spans;
    if (i < b.source_lines.size()) spans = std::exchange(b.source_lines[i], {});
    show_as_drawn(spans, b.shown);
    wrap_chars_into(b.rows, spans, b.wrap_width, b.number, b.blank);
  }
}

}  // namespace nolva::panes::viewer::docs
