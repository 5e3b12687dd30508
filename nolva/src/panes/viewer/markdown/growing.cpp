// Rendering a growing markdown document: the settled blocks' rows kept, the
// rest parsed and rendered again on each render.
#include "panes/viewer/markdown/growing.hpp"

#include <algorithm>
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

// How many of a long block's latest lines are tried for its cut: a block
// whose lines cannot begin it (the rows of a table) is not cut at all.
constexpr std::size_t kLongBlockTries = 32;

std::uint64_t lines_in(std::string_view code) {
  std::uint64_t n = 0;
  for (char c : code) n += c == '\n' ? 1 : 0;
  return n + (!code.empty() && code.back() != '\n' ? 1 : 0);
}

// Whether `line`, read alone after `carry`, begins the same kind of block.
bool begins_alike(std::string_view carry, std::string_view line, const LatestBlock& block) {
  std::string doc(carry);
  doc += line;
  doc += '\n';
  bool first = true, alike = false;
  markdown::for_each_markdown_event(doc, [&](const markdown::Event& e) {
    if (!std::exchange(first, false)) return;
    alike = e.kind == block.kind && !e.end && e.line == 0 && e.fenced == block.fenced &&
            e.has_number == block.has_number;
  });
  return alike;
}

}  // namespace

void LatestBlock::take(const markdown::Event& e, bool top) {
  if (top) {
    past_ = e.line >= before_line_;
    if (past_) return;
    any = true;
    kind = e.kind;
    fenced = e.kind == EventKind::CodeBlock && e.fenced;
    has_number = e.has_number;
    line = e.line;
    code_lines = fenced ? lines_in(e.code) : 0;
    fences.clear();
  } else if (!past_ && e.kind == EventKind::CodeBlock && !e.end && e.fenced) {
    fences.push_back(Fence{e.line, lines_in(e.code)});
  }
}

std::optional<LongBlockCut> long_block_cut(std::string_view text, std::size_t grown, const LatestBlock& block) {
  if (!block.any) return std::nullopt;
  const std::vector<std::size_t> lines = line_starts(text.substr(0, grown));
  auto line_text = [&](std::size_t i) {
    const std::string_view whole = text.substr(lines[i], lines[i + 1] - lines[i]);
    return whole.substr(0, whole.find_first_of("\r\n"));
  };
  // The fence line a cut in a fenced code block is read after.
  std::string carry;
  if (block.fenced) {
    if (block.line + 1 >= lines.size()) return std::nullopt;
    carry = std::string(line_text(block.line)) + "\n";
  }
  // Lines whose start lies before `grown` and whose end too: the latest
  // one may still go on.
  if (lines.size() < 2) return std::nullopt;
  std::size_t last = lines.size() - 2;
  if (block.fenced) last = std::min<std::size_t>(last, block.line + block.code_lines);
  const std::size_t first = block.line + (block.fenced ? 2 : 1);
  for (std::size_t i = last, tries = 0; i >= first && i != std::size_t(-1) && tries < kLongBlockTries; --i, ++tries) {
    const bool in_fence = std::ranges::any_of(
        block.fences, [&](const LatestBlock::Fence& f) { return i > f.line && i <= f.line + f.code_lines + 1; });
    if (in_fence || opens_differently(line_text(i))) continue;
    if (!begins_alike(carry, line_text(i), block)) continue;
    return LongBlockCut{lines[i], std::move(carry)};
  }
  return std::nullopt;
}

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
  continues_ = false;
  carry_.clear();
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

// One parse and render of the unsettled rest: its rows and where its
// top-level blocks begin.
struct GrowingMarkdown::Pass {
  StyledRows rows;
  std::size_t seed = 0;  // stand-in rows at the start, not the rest's own
  std::vector<std::uint64_t> starts;
  std::vector<std::size_t> rows_before;  // rows written before each of them
  LatestBlock latest;
};

GrowingMarkdown::Pass GrowingMarkdown::render_open(std::string_view doc, std::uint64_t body_lines) const {
  markdown::MarkdownRenderer r;
  r.palette = &markdown_palette(light_);
  r.width = width_;
  r.light = light_;
  Pass pass{.latest = LatestBlock(body_lines)};
  // After settled rows the first block begins as it would after them: a
  // stand-in row to be separated from, then dropped. A block going on from
  // them is not separated.
  pass.seed = settled_rows_.empty() || continues_ ? 0 : 1;
  if (pass.seed) {
    r.lines.push_spans({});
    r.blank_pending = true;
  }
  TopLevelBlocks blocks;
  markdown::for_each_markdown_event(doc, [&](const markdown::Event& e) {
    const bool top = blocks.begins(e);
    if (top) {
      pass.starts.push_back(e.line);
      pass.rows_before.push_back(r.lines.size());
    }
    pass.latest.take(e, top);
    markdown::on_markdown_event(r, e);
  });
  markdown::flush_spans(r);
  pass.rows = std::move(r.lines);
  return pass;
}

// Settles the rows of `doc` from byte `from` up to a cut inside its latest
// block, when that block is past the most parsed again; `grown` bytes of
// `doc` are the body's. True when a cut was made.
bool GrowingMarkdown::cut_long_block(std::string_view doc, std::size_t grown, std::size_t from, const Pass& pass) {
  if (grown - from <= long_block_bytes_) return false;
  std::optional<LongBlockCut> cut = long_block_cut(doc, grown, pass.latest);
  if (!cut || cut->byte <= from) return false;
  // Bytes of `doc` before the body's unsettled rest.
  const std::size_t carried = from == 0 ? carry_.size() : 0;
  const Pass before = render_open(doc.substr(from, cut->byte - from), 0);
  for (std::size_t i = before.seed; i < before.rows.size(); ++i) settled_rows_.push_back(before.rows[i]);
  settled_ += cut->byte - from - carried;
  carry_ = std::move(cut->carry);
  continues_ = true;
  return true;
}

void GrowingMarkdown::render(std::string_view tail) {
  open_rows_.clear();
  settled_shown_ = 0;
  if (width_ == 0) return;
  const auto open_doc = [&] {
    const std::string_view open_body = std::string_view(body_).substr(settled_);
    std::string doc;
    doc.reserve(carry_.size() + open_body.size() + tail.size());
    doc += carry_;
    doc += open_body;
    doc += tail;
    return doc;
  };
  std::string doc = open_doc();
  if (may_define_references(doc)) {
    // A definition there may change how any block reads, settled or not.
    open_rows_ = render_markdown(body_ + std::string(tail), width_, light_).lines;
    return;
  }

  std::size_t grown = carry_.size() + body_.size() - settled_;
  // Blocks of the tail are never cut.
  const auto body_lines = [&] { return line_starts(std::string_view(doc).substr(0, grown)).size(); };
  Pass pass = render_open(doc, body_lines());
  // The blocks before the latest one that began on a whole line of the body
  // are settled, unless none of them shows (a first row must be separated
  // from only when it is there).
  std::size_t cut_bytes = 0, cut_rows = pass.seed;
  if (auto cut = latest_block_cut(doc, grown, pass.starts);
      cut && settled_rows_.size() + (pass.rows_before[cut->block] - pass.seed) > 0) {
    cut_bytes = cut->byte;
    cut_rows = pass.rows_before[cut->block];
  }
  for (std::size_t i = pass.seed; i < cut_rows; ++i) settled_rows_.push_back(pass.rows[i]);
  if (cut_bytes > 0) {
    settled_ += cut_bytes - carry_.size();
    carry_.clear();
    continues_ = false;
  }
  if (cut_long_block(doc, grown, cut_bytes, pass)) {
    // What is left of the long block is read again, going on from its rows.
    doc = open_doc();
    grown = carry_.size() + body_.size() - settled_;
    pass = render_open(doc, body_lines());
    cut_rows = 0;
  }
  settled_shown_ = settled_rows_.size();
  open_rows_.reserve(pass.rows.size() - cut_rows);
  for (std::size_t i = cut_rows; i < pass.rows.size(); ++i) open_rows_.push_back(pass.rows[i]);
}

}  // namespace nolva::panes::viewer
