// The markdown parser as a flat stream of start and end events: cmark-gfm
// with tables, footnotes, strikethrough and task lists, plus our own passes
// for YAML front matter and alert quotes. Owns no rendering.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nolva::panes::viewer::markdown {

enum class EventKind : std::uint8_t {
  // Blocks (start and end).
  Paragraph,
  Heading,
  BlockQuote,
  CodeBlock,
  HtmlBlock,
  Metadata,
  List,
  Item,
  FootnoteDefinition,
  Table,
  TableHead,
  TableRow,
  TableCell,
  // Inline containers (start and end).
  Emphasis,
  Strong,
  Strikethrough,
  Link,
  Image,
  // Leaves (no end).
  Text,
  Code,
  InlineHtml,
  FootnoteReference,
  SoftBreak,
  HardBreak,
  TaskMarker,
  Rule,
};

enum class AlertKind : std::uint8_t { None, Note, Tip, Important, Warning, Caution };

enum class ColumnAlign : std::uint8_t { None, Left, Center, Right };

struct Event {
  EventKind kind = EventKind::Text;
  bool end = false;
  // Text, code, HTML and code-block bodies; a link's or image's target; a
  // footnote label; a fence's info string.
  std::string text;
  // Heading level; list start number (has_number clear for bullet lists);
  // task box ticked (1) or not (0).
  std::uint64_t number = 0;
  bool has_number = false;
  AlertKind alert = AlertKind::None;
  std::vector<ColumnAlign> alignments;  // start of a table
  // 0-based source line where the element begins (starts only).
  std::uint64_t line = 0;
  // The start of a code block: whether a fence opened it (rather than
  // indenting), and its text as written, controls kept.
  bool fenced = false;
  std::string code;
};

// Parses `text` into events in document order. Never fails: any input is
// some sequence of events.
std::vector<Event> parse_markdown(std::string_view text);

// The same events handed to `sink` one at a time, as they are found; the
// event is valid only during the call. The form a renderer uses: no list of
// events is kept.
using EventSink = std::function<void(const Event&)>;
void for_each_markdown_event(std::string_view text, const EventSink& sink);

// The YAML front matter at the very top: its body (lines between the
// fences, each with its line feed) and the number of source lines the block
// takes, fences included. None when the text does not open with one.
struct FrontMatter {
  std::string body;
  std::uint64_t lines = 0;
  std::size_t bytes = 0;  // bytes of the block, closing fence's line feed included
};
std::optional<FrontMatter> split_front_matter(std::string_view text);

// The alert kind named by a quote's first line ("[!NOTE]" and the like, any
// ASCII case, white space around allowed), or None.
AlertKind alert_of_marker(std::string_view first_line);

}  // namespace nolva::panes::viewer::markdown
