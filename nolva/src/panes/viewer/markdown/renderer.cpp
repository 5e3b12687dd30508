// Block structure of rendered markdown: prefixes for quotes, lists and
// footnotes, blank rows between blocks, headings with their marks, rules.
#include "panes/viewer/markdown/renderer.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "text.hpp"
#include "tui/buffer.hpp"

namespace nolva::panes::viewer::markdown {

tui::Span spaces(std::size_t n) { return tui::Span(std::string(n, ' ')); }

// Reserves bytes, not columns: a piece such as "━" is several bytes but one cell wide. A count of
// zero gives an empty string.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Subtraction floored at zero, so a prefix wider than the pane gives zero room instead of wrapping
// round; sat_sub(3, 5) is 0.
std::size_t sat_sub(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

// A start index past the end is clamped to the size, giving an empty string.
std::string joined_text(const Spans& spans, std::size_t from) {
  std::string out;
  for (std::size_t i = std::min(from, spans.size()); i < spans.size(); ++i) out += spans[i].content;
  return out;
}

std::string_view trim_unicode(std::string_view s) { return trim_end_unicode(trim_start_unicode(s)); }

// Decodes one scalar at a time and stops before the first that is not whitespace; the result is a
// view into `s`, so it must not outlive that text.
std::string_view trim_start_unicode(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t next = start;
    char32_t c = tui::next_scalar(s, next);
    if (!is_whitespace(c)) break;
    start = next;
  }
  return s.substr(start);
}

std::string_view trim_end_unicode(std::string_view s) {
  // Walk forward, remembering where the last character that is no space ends.
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = tui::next_scalar(s, i);
    // `end` becomes the byte offset just past the latest non-space scalar, so "ab  " keeps 2 bytes
    // and an all-space string keeps none.
    if (!is_whitespace(c)) end = i;
  }
  return s.substr(0, end);
}

namespace {

tui::Span quote_bar(const MarkdownRenderer& r) { return tui::Span("▏ ", tui::fg(r.palette->muted)); }

// One bar per nesting level; line_prefixes counts each bar as two columns.
Spans quote_bars(const MarkdownRenderer& r, std::size_t depth) {
  return Spans(depth, quote_bar(r));
}

std::size_t line_width(const tui::Line& line) { return spans_width(line.spans); }

void append_rows(MarkdownRenderer& r, const std::vector<tui::Line>& rows) { r.lines.append(rows); }

void end_heading(MarkdownRenderer& r, std::uint64_t level) {
  Prefixes p = line_prefixes(r);
  const std::size_t room = sat_sub(r.width, spans_width(p.rest));
  // Levels 4 to 6 get a mark only when at least 12 columns remain; marks[level - 4] picks one per
  // level, and the two spaces on continuation rows line wrapped text up under the text after the
  // mark.
  if (level >= 4 && level <= 6 && room >= 12) {
    static constexpr std::string_view marks[] = {"▸ ", "▹ ", "▫ "};
    p.first.emplace_back(std::string(marks[level - 4]), tui::fg(r.palette->muted));
    p.rest.push_back(spaces(2));
  }
  Spans spans = std::move(r.pending);
  r.pending.clear();
  // The level is clamped to 255 before narrowing, so a level such as 257 does not wrap round to 1;
  // heading() gives every level above 3 the same colour.
  const tui::Style heading_style =
      tui::fg(r.palette->heading(std::uint8_t(std::min<std::uint64_t>(level, 255)))).add(tui::Modifier::Bold);
  for (auto& span : spans) span.style = heading_style.patch(span.style);

  std::string text(trim_unicode(joined_text(spans, 0)));
  // The outline entry records the row where the heading will start, taken before its rows are
  // appended, with the level clamped to 1 to 6; a heading with no visible text gets no entry.
  if (!text.empty())
    r.headings.push_back(HeadingMark{std::move(text), r.lines.size(), std::uint8_t(std::clamp<std::uint64_t>(level, 1, 6))});

  // The width of the continuation prefix, so the underline test below counts only text columns.
  const std::size_t rest_width = spans_width(p.rest);
  auto rows = wrap_spans(std::move(spans), r.width, p.first, p.rest);
  std::size_t widest = 0;
  for (const auto& row : rows) widest = std::max(widest, line_width(row));
  append_rows(r, rows);

  // Only levels 1 and 2 get an underline, and only when some row holds text beyond its prefix.
  // Level 1 fills the room; level 2 matches the widest text, at most room - 1: with width 40, no
  // prefix and "Intro", n is min(5, 39) = 5.
  if ((level == 1 || level == 2) && room >= 12 && widest > rest_width) {
    std::size_t n = level == 1 ? room : std::min(widest - rest_width, room - 1);
    tui::Line row(p.rest);
    row.spans.emplace_back(repeat(level == 1 ? "━" : "─", n), tui::fg(r.palette->muted));
    r.lines.push_back(std::move(row));
  }
  r.blank_pending = true;
}

// The marker's width is added to the indent so later rows of the item line up after it;
// indent_stack keeps that amount so end_item removes exactly it. The next line_prefixes call takes
// the marker.
void start_item(MarkdownRenderer& r, Spans marker) {
  std::size_t w = spans_width(marker);
  r.pending_marker = ItemMarker{std::move(marker), w};
  r.indent_width += w;
  r.indent_stack.push_back(w);
  r.item_started = true;
}

void start_list_item(MarkdownRenderer& r) {
  std::string text;
  // An ordered list keeps its next number at the top of list_stack: a list starting at 3 gives "3.
  // ", then "4. ". Bullets change with depth: "•" at depth 0 or 1, "◦" at 2, "▪" deeper.
  if (!r.list_stack.empty() && r.list_stack.back().has_value()) {
    std::uint64_t& next = *r.list_stack.back();
    text = fmt::format("{}. ", next);
    ++next;
  } else {
    std::size_t depth = r.list_stack.size();
    text = depth <= 1 ? "• " : depth == 2 ? "◦ " : "▪ ";
  }
  start_item(r, Spans{tui::Span(std::move(text), tui::fg(r.palette->accent))});
}

void end_item(MarkdownRenderer& r) {
  // Flushed before the indent is undone, so the item's last text still gets its marker and
  // indentation.
  flush_spans(r);
  if (!r.indent_stack.empty()) {
    r.indent_width = sat_sub(r.indent_width, r.indent_stack.back());
    r.indent_stack.pop_back();
  }
  r.pending_marker.reset();
  // Ending an item clears any queued blank row, so the next item starts on the following row.
  r.blank_pending = false;
  r.item_started = false;
}

void alert_label(MarkdownRenderer& r, AlertKind kind) {
  std::string_view label;
  tui::Color color = r.palette->note;
  switch (kind) {
    case AlertKind::Note: label = "ⓘ Note"; color = r.palette->note; break;
    case AlertKind::Tip: label = "✱ Tip"; color = r.palette->green; break;
    case AlertKind::Important: label = "‼ Important"; color = r.palette->heading1; break;
    case AlertKind::Warning: label = "⚠ Warning"; color = r.palette->warning; break;
    case AlertKind::Caution: label = "⚠ Caution"; color = r.palette->caution; break;
    case AlertKind::None: return;
  }
  // quote_depth has already been raised for this quote, so the label row carries its own bar.
  tui::Line row(quote_bars(r, r.quote_depth));
  row.spans.emplace_back(std::string(label), tui::fg(color).add(tui::Modifier::Bold));
  r.lines.push_back(std::move(row));
}

void rule(MarkdownRenderer& r) {
  separate_blocks(r);
  Prefixes p = line_prefixes(r);
  // The rule fills what the first prefix leaves, but is always at least one cell long.
  std::size_t n = std::max<std::size_t>(sat_sub(r.width, spans_width(p.first)), 1);
  tui::Line row(std::move(p.first));
  row.spans.emplace_back(repeat("─", n), tui::fg(r.palette->muted));
  r.lines.push_back(std::move(row));
  r.blank_pending = true;
}

}  // namespace

Prefixes line_prefixes(MarkdownRenderer& r) {
  Prefixes p;
  Spans bars = quote_bars(r, r.quote_depth);
  // Each quote bar takes two columns. Indentation is capped so that at least 12 columns remain for
  // text, and is dropped when fewer than 12 exist: width 30 inside one quote gives room 28 and at
  // most 16 columns of indent.
  const std::size_t room = sat_sub(r.width, 2 * r.quote_depth);
  const std::size_t indentation = room < 12 ? 0 : std::min(r.indent_width, room - 12);
  p.rest = bars;
  if (indentation > 0) p.rest.push_back(spaces(indentation));
  // Taking the marker here means only the first flushed row of an item shows it.
  std::optional<ItemMarker> marker = std::move(r.pending_marker);
  r.pending_marker.reset();
  if (!marker) {
    p.first = p.rest;
    return p;
  }
  p.first = std::move(bars);
  // The marker is right-aligned in the indent: an indent of 4 with "• " gives two spaces, then the
  // bullet. When the indent is narrower than the marker, no padding is added.
  if (indentation > marker->width) p.first.push_back(spaces(indentation - marker->width));
  for (auto& s : marker->spans) p.first.push_back(std::move(s));
  return p;
}

void flush_spans(MarkdownRenderer& r) {
  // Returning before line_prefixes keeps a pending marker for the first flush that has text.
  if (r.pending.empty()) return;
  Spans spans = std::move(r.pending);
  r.pending.clear();
  Prefixes p = line_prefixes(r);
  wrap_spans_into(r.lines, spans, r.width, p.first, p.rest);
}

void separate_blocks(MarkdownRenderer& r) {
  flush_spans(r);
  // The first block inside a fresh item shares the marker's row, so no blank row is written before
  // it.
  if (r.item_started) {
    r.item_started = false;
    r.blank_pending = false;
    return;
  }
  if (!r.blank_pending) return;
  r.blank_pending = false;
  // No blank row goes above the page's first row; the blank row carries the quote bars so a quote
  // reads as one unbroken column.
  if (r.lines.empty()) return;
  r.lines.push_spans(quote_bars(r, r.quote_depth));
}

void on_markdown_event(MarkdownRenderer& r, const Event& e) {
  // While a block is being captured, every event goes to the capture until it ends.
  if (r.capture) {
    on_capture_event(r, e);
    return;
  }
  switch (e.kind) {
    case EventKind::Paragraph:
      if (!e.end) {
        separate_blocks(r);
      } else {
        flush_spans(r);
        r.blank_pending = true;
      }
      return;
    case EventKind::Heading:
      if (!e.end) separate_blocks(r);
      else end_heading(r, e.number);
      return;
    case EventKind::BlockQuote:
      if (!e.end) {
        separate_blocks(r);
        ++r.quote_depth;
        alert_label(r, e.alert);
      } else {
        flush_spans(r);
        // Floored at zero, so an unmatched end leaves the depth at 0.
        r.quote_depth = sat_sub(r.quote_depth, 1);
        r.blank_pending = true;
      }
      return;
    case EventKind::CodeBlock:
    case EventKind::HtmlBlock:
    case EventKind::Metadata:
      if (!e.end) {
        separate_blocks(r);
        CaptureKind kind = e.kind == EventKind::CodeBlock ? CaptureKind::Code
                           : e.kind == EventKind::HtmlBlock ? CaptureKind::Html
                                                             : CaptureKind::FrontMatter;
        // Only code blocks pass their info text; HTML and front matter start with an empty one.
        open_capture(r, kind, e.kind == EventKind::CodeBlock ? e.text : std::string());
      }
      return;
    case EventKind::List:
      if (!e.end) {
        separate_blocks(r);
        // An ordered list stores its start number, a bullet list stores nothing.
        r.list_stack.push_back(e.has_number ? std::optional<std::uint64_t>(e.number) : std::nullopt);
      } else {
        if (!r.list_stack.empty()) r.list_stack.pop_back();
        r.blank_pending = true;
      }
      return;
    case EventKind::Item:
      if (!e.end) start_list_item(r);
      else end_item(r);
      return;
    case EventKind::FootnoteDefinition:
      if (!e.end) {
        separate_blocks(r);
        // A footnote definition uses the item machinery: its "[^name] " label is the marker and
        // its body is indented by the label's width.
        start_item(r, Spans{tui::Span(fmt::format("[^{}] ", e.text),
                                      tui::fg(r.palette->muted).add(tui::Modifier::Bold))});
      } else {
        end_item(r);
      }
      return;
    case EventKind::Table:
    case EventKind::TableHead:
    case EventKind::TableRow:
    case EventKind::TableCell:
      on_table_event(r, e);
      return;
    case EventKind::Rule:
      rule(r);
      return;
    default:
      on_inline_event(r, e);
      return;
  }
}

}  // namespace nolva::panes::viewer::markdown
