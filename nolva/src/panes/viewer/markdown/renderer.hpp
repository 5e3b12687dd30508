// The state machine that turns parser events into rows: block structure,
// prefixes, blank rows, headings, lists, quotes and rules. Inline elements,
// tables and captured blocks are handled by their own files through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "panes/viewer/highlight.hpp"
#include "panes/viewer/highlight_worker.hpp"
#include "panes/viewer/markdown.hpp"
#include "panes/viewer/markdown/events.hpp"
#include "panes/viewer/markdown_palette.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"

namespace nolva::panes::viewer::markdown {

using Spans = std::vector<tui::Span>;

enum class CaptureKind : std::uint8_t { Code, Html, FrontMatter };

// A block collected whole and drawn when it ends.
struct Capture {
  std::string info;
  std::string text;
  CaptureKind kind = CaptureKind::Code;
};

using TableCell = Spans;
using TableRow = std::vector<TableCell>;

struct TableBuild {
  std::vector<ColumnAlign> alignments;
  TableRow header;
  std::vector<TableRow> body;
  TableRow current;
};

struct ItemMarker {
  Spans spans;
  std::size_t width = 0;
};

// Diagrams drawn on this page by their width and text: a page that repeats
// one draws it once. At most kDiagramMemoBytes of texts and rows are kept.
struct DiagramMemo {
  std::unordered_map<std::string, std::optional<std::vector<tui::Line>>> drawn;
  std::size_t bytes = 0;
};
inline constexpr std::size_t kDiagramMemoBytes = std::size_t{4} << 20;

struct MarkdownRenderer {
  StyledRows lines;
  std::vector<HeadingMark> headings;
  Spans pending;
  std::vector<tui::Style> style_stack;
  std::vector<std::optional<std::uint64_t>> list_stack;
  std::vector<std::size_t> indent_stack;
  std::optional<ItemMarker> pending_marker;
  std::optional<Capture> capture;
  std::optional<TableBuild> table;
  // Code lines and diagrams met earlier on the page, drawn again from here.
  LineMemo code_lines;
  DiagramMemo diagrams;
  // Where code blocks are highlighted off the page's thread, if anywhere.
  BackgroundHighlighter* background = nullptr;
  std::size_t link_start = 0;
  std::optional<std::string> link_target;
  std::size_t image_start = 0;
  std::optional<std::string> image_target;
  tui::Style current;
  const MarkdownPalette* palette = &kDarkPalette;
  std::size_t width = 0;
  std::size_t quote_depth = 0;
  std::size_t indent_width = 0;
  bool light = false;
  bool blank_pending = false;
  bool item_started = false;
};

struct Prefixes {
  Spans first;
  Spans rest;
};

// Applies one parser event.
void on_markdown_event(MarkdownRenderer& r, const Event& event);
// Ends the previous block, writing the blank row between blocks.
void separate_blocks(MarkdownRenderer& r);
// Word-wraps the pending spans into rows under the block prefixes.
void flush_spans(MarkdownRenderer& r);
// The first-row and continuation prefixes; takes the pending item marker.
Prefixes line_prefixes(MarkdownRenderer& r);

// Inline elements: spans appended to the pending spans.
void on_inline_event(MarkdownRenderer& r, const Event& event);

// Tables: cells collected while their events arrive, drawn at the end.
void on_table_event(MarkdownRenderer& r, const Event& event);
// One value under a label, as the narrow table form and front matter draw it.
void push_labelled_value(MarkdownRenderer& r, std::string_view label, Spans value, const tui::Style& label_style,
                         Spans first_prefix, const Spans& rest_prefix);

// Captured blocks: code, HTML and front matter.
void open_capture(MarkdownRenderer& r, CaptureKind kind, std::string info);
void on_capture_event(MarkdownRenderer& r, const Event& event);

// Helpers shared by the renderer's files.
tui::Span spaces(std::size_t n);
std::string repeat(std::string_view piece, std::size_t n);
std::size_t sat_sub(std::size_t a, std::size_t b);
std::string joined_text(const Spans& spans, std::size_t from);
std::string_view trim_unicode(std::string_view s);
std::string_view trim_start_unicode(std::string_view s);
std::string_view trim_end_unicode(std::string_view s);

}  // namespace nolva::panes::viewer::markdown
