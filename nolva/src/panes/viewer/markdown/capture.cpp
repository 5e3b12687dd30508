// Blocks captured whole and drawn when they end: code blocks (highlighted,
// in a gutter, hard-wrapped), mermaid fences offered to the diagrams, HTML
// blocks in muted text, and front matter as labelled rows or raw text.
#include <algorithm>
#include <limits>

#include "panes/viewer/highlight.hpp"
#include "panes/viewer/markdown.hpp"
#include "panes/viewer/markdown/renderer.hpp"
#include "panes/viewer/mermaid/mermaid.hpp"
#include "text.hpp"
#include "tui/buffer.hpp"

namespace nolva::panes::viewer {

bool is_mermaid_fence(std::string_view info) {
  std::size_t i = 0;
  // Skip leading white space, then take the first word.
  std::size_t word_start = info.size();
  while (i < info.size()) {
    std::size_t next = i;
    // Steps one scalar at a time, so a multi-byte white-space character is skipped whole.
    if (!is_whitespace(tui::next_scalar(info, next))) {
      word_start = i;
      break;
    }
    i = next;
  }
  std::size_t word_end = info.size();
  for (i = word_start; i < info.size();) {
    std::size_t next = i;
    if (is_whitespace(tui::next_scalar(info, next))) {
      word_end = i;
      break;
    }
    i = next;
  }
  // The mins keep the substring in range when no word was found.
  std::string_view word = info.substr(std::min(word_start, info.size()), word_end - std::min(word_start, word_end));
  // Only an exact 7-byte word can match, so "mermaid-js" or "mermaid2" is no mermaid fence.
  if (word.size() != 7) return false;
  static constexpr std::string_view kMermaid = "mermaid";
  for (std::size_t k = 0; k < 7; ++k) {
    char c = word[k];
    // Lowercases ASCII only; any other byte must equal the kMermaid byte as it is.
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != kMermaid[k]) return false;
  }
  return true;
}

}  // namespace nolva::panes::viewer

namespace nolva::panes::viewer::markdown {
namespace {

// Draws lines inside the gutter: "│ " before each source line and "┆ "
// before its continuation rows, when the room allows one.
void draw_in_gutter(MarkdownRenderer& r, std::vector<HighlightedLine> lines, const Prefixes& p, std::size_t room) {
  const tui::Style muted = tui::fg(r.palette->muted);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The block's first row takes the first prefix (such as a list marker) and every later row the
    // continuation prefix.
    Spans first = i == 0 ? p.first : p.rest;
    Spans rest = p.rest;
    // Below 8 columns of room the gutter marks are left out, so the code itself keeps the width.
    if (room >= 8) {
      first.emplace_back("│ ", muted);
      rest.emplace_back("┆ ", muted);
    }
    // Each source line wraps on its own at r.width, so "┆ " marks rows that continue the line
    // above.
    wrap_chars_into(r.lines, lines[i], r.width, first, rest);
  }
}

// Diagram rows come already laid out for the room; here they only take the same prefixes as a code
// block.
void draw_diagram(MarkdownRenderer& r, const std::vector<tui::Line>& rows, const Prefixes& p) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Spans& first = i == 0 ? p.first : p.rest;
    wrap_chars_into(r.lines, rows[i].spans, r.width, first, p.rest);
  }
}

std::string_view trim_white(std::string_view s) { return trim_unicode(s); }

// "|" or ">" followed only by "+", "-" and digits: a YAML block scalar.
bool is_block_scalar(std::string_view value) {
  // For example "|", "|-" or ">2": a value that continues on later lines, so the front matter is
  // not simple pairs.
  if (value.empty() || (value.front() != '|' && value.front() != '>')) return false;
  return std::all_of(value.begin() + 1, value.end(),
                     [](char c) { return c == '+' || c == '-' || (c >= '0' && c <= '9'); });
}

struct Pair {
  std::string key;
  std::string value;
};

// Front matter of simple "key: value" lines as pairs; none when any line is
// more than that or a key would not fit beside its value.
std::optional<std::vector<Pair>> simple_pairs(std::string_view text, std::size_t room) {
  if (room < 4) return std::nullopt;
  std::vector<Pair> pairs;
  std::size_t pos = 0;
  // When the last line has no line feed, pos becomes size+1, so that line is still read once and
  // the loop then ends.
  while (pos <= text.size()) {
    std::size_t lf = text.find('\n', pos);
    std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    pos = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
    // A carriage return is dropped only from a line that ended in a line feed.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trim_white(line).empty()) continue;
    char c = line.front();
    // An indented line, a comment or a list item means nested YAML, so the whole block is drawn
    // raw.
    if (c == '\t' || c == ' ' || c == '#' || c == '-') return std::nullopt;
    std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view key = trim_end_unicode(line.substr(0, colon));
    std::string_view value = trim_white(line.substr(colon + 2));
    if (key.empty() || value.empty() || is_block_scalar(value)) return std::nullopt;
    // A value holding a comment, a tab or a run of spaces is rejected, since the pair drawing
    // would not show it as written.
    if (value.find(" #") != std::string_view::npos || value.find('\t') != std::string_view::npos ||
        value.find("  ") != std::string_view::npos)
      return std::nullopt;
    // room is at least 4 here, so room-2 cannot wrap around.
    if (str_width(key) > room - 2) return std::nullopt;
    pairs.push_back(Pair{std::string(key), std::string(value)});
  }
  // Text made only of blank lines gives no pairs and falls back to raw drawing.
  if (pairs.empty()) return std::nullopt;
  return pairs;
}

bool draw_front_matter_pairs(MarkdownRenderer& r, std::string_view text, Prefixes& p, std::size_t room) {
  auto pairs = simple_pairs(text, room);
  if (!pairs) return false;
  const tui::Style label_style = tui::fg(r.palette->muted).add(tui::Modifier::Bold);
  for (std::size_t i = 0; i < pairs->size(); ++i) {
    Spans value{tui::Span((*pairs)[i].value, tui::fg(r.palette->muted))};
    // p.first is moved out because only the first pair uses it.
    Spans first = i == 0 ? std::move(p.first) : p.rest;
    push_labelled_value(r, (*pairs)[i].key, std::move(value), label_style, std::move(first), p.rest);
  }
  return true;
}

// The diagram of `text` at `width`, drawn once per page.
const std::optional<std::vector<tui::Line>>& diagram(MarkdownRenderer& r, std::string_view text,
                                                     std::uint16_t width) {
  // The width leads the key, so the same source at another width is drawn afresh.
  std::string key = std::to_string(width);
  key += ' ';
  key += text;
  DiagramMemo& memo = r.diagrams;
  // A cached nullopt (a diagram that failed to draw) is returned as well, so a failed draw is not
  // tried again.
  if (auto hit = memo.drawn.find(key); hit != memo.drawn.end()) return hit->second;
  auto rows = mermaid::render_mermaid_block(text, width, *r.palette);
  std::size_t bytes = key.size();
  if (rows)
    for (const auto& row : *rows)
      for (const auto& span : row.spans) bytes += sizeof(tui::Span) + span.content.size();
  // Clearing everything before the insert means the new entry always stays, even when it alone
  // exceeds kDiagramMemoBytes.
  if (memo.bytes + bytes > kDiagramMemoBytes) {
    // Past the bound the latest diagram is kept alone, to be handed out.
    memo.drawn.clear();
    memo.bytes = 0;
  }
  memo.bytes += bytes;
  return memo.drawn.emplace(std::move(key), std::move(rows)).first->second;
}

void close_capture(MarkdownRenderer& r) {
  // The renderer leaves capture mode before anything is drawn.
  Capture cap = std::move(*r.capture);
  r.capture.reset();
  // One trailing line feed is dropped so the block ends without an empty row.
  if (!cap.text.empty() && cap.text.back() == '\n') cap.text.pop_back();
  Prefixes p = line_prefixes(r);
  // The room beside the continuation prefix, at least 0.
  const std::size_t room = sat_sub(r.width, spans_width(p.rest));
  r.blank_pending = true;

  // This check depends only on the info string, before the kind. When no diagram is drawn, the
  // capture falls through to the drawing for its kind below.
  if (is_mermaid_fence(cap.info)) {
    // The width is capped at the largest uint16_t value.
    auto width = std::uint16_t(std::min<std::size_t>(room, std::numeric_limits<std::uint16_t>::max()));
    if (const auto& rows = diagram(r, cap.text, width)) {
      draw_diagram(r, *rows, p);
      return;
    }
  }
  const tui::Style raw_style = tui::fg(r.palette->muted);
  switch (cap.kind) {
    case CaptureKind::FrontMatter:
      if (draw_front_matter_pairs(r, cap.text, p, room)) return;
      draw_in_gutter(r, plain_lines(cap.text, raw_style), p, room);
      return;
    case CaptureKind::Html:
      draw_in_gutter(r, plain_lines(cap.text, raw_style), p, room);
      return;
    case CaptureKind::Code: {
      const Syntax syntax = syntax_for_token(cap.info);
      // With a background highlighter, text it can highlight is only looked up there; until the
      // result is ready, the block is drawn plain.
      if (r.background != nullptr && highlights_text(cap.text, syntax)) {
        if (auto done = r.background->find(cap.text, syntax, r.light)) draw_in_gutter(r, *done, p, room);
        else draw_in_gutter(r, plain_lines(cap.text), p, room);
        return;
      }
      draw_in_gutter(r, highlight_text(cap.text, syntax, r.light, r.code_lines), p, room);
      return;
    }
  }
}

}  // namespace

void open_capture(MarkdownRenderer& r, CaptureKind kind, std::string info) {
  // Until the capture's end event, on_capture_event collects the events that follow.
  r.capture = Capture{std::move(info), {}, kind};
}

void on_capture_event(MarkdownRenderer& r, const Event& e) {
  switch (e.kind) {
    case EventKind::Text:
    case EventKind::InlineHtml:
      // Text and inline HTML are both kept as raw source text.
      r.capture->text += e.text;
      return;
    case EventKind::CodeBlock:
    case EventKind::HtmlBlock:
    case EventKind::Metadata:
      // Start events of these kinds are ignored. Any kind's end closes the capture, and every
      // other event is dropped.
      if (e.end) close_capture(r);
      return;
    default:
      return;
  }
}

}  // namespace nolva::panes::viewer::markdown
