// Rendering a growing markdown document: the settled blocks' rows kept, the
// rest parsed and rendered again on each render.
#include "panes/viewer/markdown/growing.hpp"

#include <utility>

#include "panes/viewer/markdown.hpp"
#include "panes/viewer/markdown/events.hpp"
#include "panes/viewer/markdown/renderer.hpp"

namespace nolva::panes::viewer {
namespace {

using markdown::EventKind;

// Kinds that come as a start and an end.
bool has_end(EventKind kind) {
  switch (kind) {
    case EventKind::Text:
    case EventKind::Code:
    case EventKind::InlineHtml:
    case EventKind::FootnoteReference:
    case EventKind::SoftBreak:
    case EventKind::HardBreak:
    case EventKind::TaskMarker:
    case EventKind::Rule: return false;
    default: return true;
  }
}

bool is_block(EventKind kind) {
  switch (kind) {
    case EventKind::Paragraph:
    case EventKind::Heading:
    case EventKind::BlockQuote:
    case EventKind::CodeBlock:
    case EventKind::HtmlBlock:
    case EventKind::Metadata:
    case EventKind::List:
    case EventKind::FootnoteDefinition:
    case EventKind::Table:
    case EventKind::Rule: return true;
    default: return false;
  }
}

// Where each line of `text` starts, the parser's way: a line ends at a line
// feed, a carriage return, or the two together.
std::vector<std::size_t> line_starts(std::string_view text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\n' || text[i] == '\r') starts.push_back(i + 1);
  }
  return starts;
}

// A line the parser reads differently at the very start of a document: a
// front matter fence or a byte-order mark. No cut is made before one.
bool opens_differently(std::string_view line) {
  if (line.starts_with("\xEF\xBB\xBF")) return true;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line == "---";
}

std::size_t skip_blanks(std::string_view line, std::size_t i) {
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i;
}

// Past the quote and list markers a line opens with.
std::size_t past_markers(std::string_view line) {
  std::size_t i = skip_blanks(line, 0);
  for (;;) {
    if (i < line.size() && line[i] == '>') {
      i = skip_blanks(line, i + 1);
      continue;
    }
    std::size_t j = i;
    if (j < line.size() && (line[j] == '-' || line[j] == '+' || line[j] == '*')) {
      ++j;
    } else {
      while (j < line.size() && j - i < 9 && line[j] >= '0' && line[j] <= '9') ++j;
      if (j == i || j >= line.size() || (line[j] != '.' && line[j] != ')')) return i;
      ++j;
    }
    if (j < line.size() && line[j] != ' ' && line[j] != '\t') return i;
    i = skip_blanks(line, j);
  }
}

// How far past a definition's "[" its "]:" may lie: the longest label the
// parser takes, its brackets and a little more.
constexpr std::size_t kLabelReach = 1024;

}  // namespace

bool TopLevelBlocks::begins(const markdown::Event& e) {
  const bool top = depth_ == 0 && !e.end && is_block(e.kind);
  if (has_end(e.kind)) {
    if (!e.end)
      ++depth_;
    else if (depth_ > 0)
      --depth_;
  }
  return top;
}

std::optional<BlockCut> latest_block_cut(std::string_view text, std::size_t grown,
                                         std::span<const std::uint64_t> starts) {
  if (starts.size() < 2) return std::nullopt;
  const std::vector<std::size_t> lines = line_starts(text.substr(0, grown));
  for (std::size_t i = starts.size() - 1; i >= 1; --i) {
    const std::uint64_t line = starts[i];
    // A start on the last line may be read otherwise once the line goes on.
    if (line + 1 >= lines.size()) continue;
    const std::string_view whole = text.substr(lines[line], lines[line + 1] - lines[line]);
    if (opens_differently(whole.substr(0, whole.find_first_of("\r\n")))) continue;
    return BlockCut{i, lines[line]};
  }
  return std::nullopt;
}

bool may_define_references(std::string_view text) {
  if (text.find("]:") == std::string_view::npos) return false;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    const std::size_t i = past_markers(line);
    // A label is at most 999 bytes, so its "]:" is not far on.
    if (i < line.size() && line[i] == '[' && text.substr(at + i, kLabelReach).find("]:") != std::string_view::npos)
      return true;
    at = end + 1;
  }
  return false;
}

void GrowingMarkdown::reset(std::string body, std::size_t width, bool light) {
  body_ = std::move(body);
  width_ = width;
  light_ = light;
  settled_ = 0;
  settled_rows_.clear();
  settled_shown_ = 0;
  open_rows_.clear();
}

void GrowingMarkdown::append(std::string_view more) { body_ += more; }

tui::Line GrowingMarkdown::row(std::size_t i) const {
  return i < settled_shown_ ? settled_rows_[i] : open_rows_[i - settled_shown_];
}

std::vector<tui::Line> GrowingMarkdown::rows() const {
  std::vector<tui::Line> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.push_back(row(i));
  return out;
}

void GrowingMarkdown::render(std::string_view tail) {
  open_rows_.clear();
  settled_shown_ = 0;
  if (width_ == 0) return;
  const std::string_view open_body = std::string_view(body_).substr(settled_);
  std::string doc;
  doc.reserve(open_body.size() + tail.size());
  doc += open_body;
  doc += tail;
  if (may_define_references(doc)) {
    // A definition there may change how any block reads, settled or not.
    open_rows_ = render_markdown(body_ + std::string(tail), width_, light_).lines;
    return;
  }

  markdown::MarkdownRenderer r;
  r.palette = &markdown_palette(light_);
  r.width = width_;
  r.light = light_;
  // After settled rows the first block begins as it would after them: a
  // stand-in row to be separated from, then dropped.
  const std::size_t seed = settled_rows_.empty() ? 0 : 1;
  if (seed) {
    r.lines.push_spans({});
    r.blank_pending = true;
  }
  std::vector<std::uint64_t> starts;
  std::vector<std::size_t> rows_before;  // rows written before each of them
  TopLevelBlocks blocks;
  markdown::for_each_markdown_event(doc, [&](const markdown::Event& e) {
    if (blocks.begins(e)) {
      starts.push_back(e.line);
      rows_before.push_back(r.lines.size());
    }
    markdown::on_markdown_event(r, e);
  });
  markdown::flush_spans(r);

  // The blocks before the latest one that began on a whole line of the body
  // are settled, unless none of them shows (a first row must be separated
  // from only when it is there).
  std::size_t cut_bytes = 0, cut_rows = seed;
  if (auto cut = latest_block_cut(doc, open_body.size(), starts);
      cut && settled_rows_.size() + (rows_before[cut->block] - seed) > 0) {
    cut_bytes = cut->byte;
    cut_rows = rows_before[cut->block];
  }
  for (std::size_t i = seed; i < cut_rows; ++i) settled_rows_.push_back(r.lines[i]);
  settled_ += cut_bytes;
  settled_shown_ = settled_rows_.size();
  open_rows_.reserve(r.lines.size() - cut_rows);
  for (std::size_t i = cut_rows; i < r.lines.size(); ++i) open_rows_.push_back(r.lines[i]);
}

}  // namespace nolva::panes::viewer
