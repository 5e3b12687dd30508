/*
 * Keeps one LineLayout per text line, turning lines into wrapped screen rows with tabs expanded,
 * syntax colours and gutter numbers, and maps between caret positions and rows. LineLayoutCache
 * stores every line's text in one append-only string, a row offset per line and an index into a
 * pool of layouts where index 0 means none; layouts are built lazily when a row is asked for.
 * relayout chooses between a full rebuild, an update of only the lines that differ, and a recount
 * for a new width. Highlighting moves forward from stale_from_ for a bounded time per draw, and a
 * probe lets it stop early once the state after a change matches the old one again.
 */
#include "editor/layout.hpp"

#include <algorithm>
#include <stdexcept>

#include "editor/chars.hpp"
#include "editor/wrap.hpp"

namespace nolva::editor {

namespace {

namespace viewer = panes::viewer;

// Walks the characters of one styled piece, cutting it at the wrap starts
// into the rows and turning tabs into spaces to the row's next tab stop.
// `line` is the whole line the pieces make, measured as one: a cluster may
// stand in two pieces.
struct RowCutter {
  // Character indices where each row starts; rows has one entry per start.
  const std::vector<std::uint64_t>& starts;
  std::vector<tui::Line>& rows;
  // Measures display widths against the whole line, by byte offset into it.
  ColumnWalk columns;
  std::size_t row = 0;
  std::uint64_t index = 0;   // characters walked
  std::uint64_t column = 0;  // display column within the row
  // Bytes of the earlier pieces, so columns gets offsets into the whole line rather than into this
  // piece.
  std::size_t line_at = 0;   // bytes walked

  RowCutter(const std::vector<std::uint64_t>& s, std::vector<tui::Line>& r, std::string_view line)
      : starts(s), rows(r), columns(line) {}

  void add(std::string_view text, const tui::Style& style) {
    std::string piece;
    std::size_t run = 0;  // start of the bytes not yet copied into the piece
    for (std::size_t at = 0; at < text.size();) {
      const DecodedChar d = decode_char(text, at);
      // Before each character, every row whose start it has reached is closed with the bytes so
      // far; a while, so several starts at one index each close a row, the empty pieces being
      // dropped by push_span.
      while (row + 1 < starts.size() && index >= starts[row + 1]) {
        piece.append(text.substr(run, at - run));
        push_span(rows[row], piece, style);
        piece.clear();
        run = at;
        ++row;
        column = 0;
      }
      // Asked at the character's byte offset in the whole line and its column within the row, the
      // column a tab needs to find the next stop.
      const std::uint64_t w = columns.width(line_at + at, d.code, column);
      if (d.code == '\t') {
        // A tab is the one character rewritten: the bytes before it are flushed and w spaces stand
        // in for it; every other character is copied as its own bytes.
        piece.append(text.substr(run, at - run));
        piece.append(w, ' ');
        run = at + d.len;
      }
      column += w;
      ++index;
      at += d.len;
    }
    // The rest of the piece stays on the current row; the next piece carries on from there.
    piece.append(text.substr(run));
    push_span(rows[row], piece, style);
    line_at += text.size();
  }
};

}  // namespace

// Adjacent text of one style merges into one span; empty text adds nothing.
void push_span(tui::Line& row, std::string_view text, const tui::Style& style) {
  if (text.empty()) return;
  if (!row.spans.empty() && row.spans.back().style == style) {
    row.spans.back().content.append(text);
  } else {
    row.spans.emplace_back(std::string(text), style);
  }
}

std::vector<tui::Line> plain_rows(std::string_view text, const std::vector<std::uint64_t>& wrap_starts) {
  std::vector<tui::Line> rows(wrap_starts.size());
  RowCutter cut(wrap_starts, rows, text);
  cut.add(text, tui::Style{});
  return rows;
}

// The spans' contents are joined so that widths are measured over the line they make.
std::vector<tui::Line> rows_from_spans(std::string_view text, const LineLayout& layout) {
  if (layout.spans.empty()) return plain_rows(text, layout.wrap_starts);
  std::vector<tui::Line> rows(layout.wrap_starts.size());
  std::string line;
  for (const auto& span : layout.spans) line += span.content;
  RowCutter cut(layout.wrap_starts, rows, line);
  for (const auto& span : layout.spans) cut.add(span.content, span.style);
  return rows;
}

// Highlighter spans are kept only if they hold as many characters as the line; otherwise, or with
// none, the line becomes one unstyled span, so rows cover the whole text.
std::vector<tui::Span> line_spans(std::optional<std::vector<tui::Span>> spans, std::string_view text) {
  if (spans) {
    std::uint64_t chars = 0;
    for (const auto& s : *spans) chars += count_chars(s.content);
    if (chars == count_chars(text)) return std::move(*spans);
  }
  return {tui::Span(std::string(text))};
}

// A plain layout: rows cut from the unstyled line, with no spans and no checkpoint.
LineLayout lay_out_line(std::string_view text, std::uint64_t width) {
  LineLayout layout;
  layout.wrap_starts = wrap_points(text, width);
  layout.rows = plain_rows(text, layout.wrap_starts);
  return layout;
}

std::vector<tui::Line> edit_view_lines(const std::vector<VisibleRow>& rows,
                                       const viewer::docs::GutterStyle& gutter) {
  std::vector<tui::Line> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    // Only a line's first row gets its number, shown one-based; its wrapped rows get a blank
    // gutter.
    std::vector<tui::Span> spans = r.first ? viewer::docs::gutter_number(gutter, r.line + 1)
                                           : viewer::docs::gutter_blank(gutter);
    spans.insert(spans.end(), r.row.spans.begin(), r.row.spans.end());
    out.emplace_back(std::move(spans));
  }
  return out;
}

namespace {

// Under the limit, row offsets (rows never outnumber characters and lines)
// and places in the text store (at most twice the live text and some slack)
// fit 32 bits.
void check_text_size(std::uint64_t text_bytes, std::uint64_t lines, std::uint64_t limit) {
  // Each line counts one besides its bytes; both callers test before they touch the text store, so
  // an oversized text throws with the store unchanged.
  if (text_bytes + lines >= limit) throw std::length_error("LineLayoutCache: a text of 1 GiB or more");
}

}  // namespace

std::uint32_t LineLayoutCache::keep_text(std::string_view text) {
  // Texts are only appended; a line finds its text by offset and size until compact_texts rewrites
  // the store.
  const auto at = std::uint32_t(texts_.size());
  texts_.append(text);
  live_text_bytes_ += text.size();
  return at;
}

// Rebuilds the store from the live lines in order, dropping replaced texts and renumbering each
// line's offset.
void LineLayoutCache::compact_texts() {
  std::string kept;
  kept.reserve(live_text_bytes_);
  for (auto& l : lines_) {
    const std::string_view text = text_of(l);
    l.text_at = std::uint32_t(kept.size());
    kept.append(text);
  }
  texts_ = std::move(kept);
}

LineLayoutCache::CachedLine LineLayoutCache::unlaid_line(std::string_view text) {
  // No layout and row offset 0; callers set the offset afterwards.
  return CachedLine{0, keep_text(text), std::uint32_t(text.size()), 0};
}

// Slot 0 of layouts_ is the no-layout mark, so a line holding a slot reuses it by assignment;
// otherwise a freed slot is taken before the pool grows.
LineLayout& LineLayoutCache::give_layout(CachedLine& l, LineLayout layout) {
  if (l.layout != 0) return *layouts_[l.layout] = std::move(layout);
  if (free_layouts_.empty()) {
    l.layout = std::uint32_t(layouts_.size());
    layouts_.push_back(nullptr);
  } else {
    l.layout = free_layouts_.back();
    free_layouts_.pop_back();
  }
  layouts_[l.layout] = std::make_unique<LineLayout>(std::move(layout));
  return *layouts_[l.layout];
}

// The slot is emptied and put on the free list for give_layout to reuse.
void LineLayoutCache::drop_layout(CachedLine& l) {
  if (l.layout == 0) return;
  layouts_[l.layout].reset();
  free_layouts_.push_back(l.layout);
  l.layout = 0;
}

LineLayout& LineLayoutCache::laid_out_line(std::size_t line) {
  CachedLine& l = lines_[line];
  const std::string_view text = text_of(l);
  LineLayout* layout = layout_of(l);
  // No layout yet: a plain one is made and kept.
  if (!layout) return give_layout(l, lay_out_line(text, width_));
  // Cleared wrap starts mean rewrap ran; rows are cut again from the kept spans at the new width.
  if (layout->wrap_starts.empty()) {
    layout->wrap_starts = wrap_points(text, width_);
    layout->rows = rows_from_spans(text, *layout);
  }
  return *layout;
}

const LineLayout& LineLayoutCache::line(std::size_t line) { return laid_out_line(line); }

void LineLayoutCache::full_layout(const std::vector<std::string>& lines, std::uint64_t width) {
  // Refused before anything is dropped, so the cache stays whole.
  std::uint64_t bytes = 0;
  for (const auto& l : lines) bytes += l.size();
  check_text_size(bytes, lines.size(), kMaxTextBytes);
  width_ = width;
  lines_.clear();
  texts_.clear();
  live_text_bytes_ = 0;
  // Keeps only slot 0, the no-layout mark; every old layout is dropped.
  layouts_.resize(1);
  free_layouts_.clear();
  texts_.reserve(bytes);
  lines_.reserve(lines.size());
  std::uint64_t offset = 0;
  for (const auto& l : lines) {
    lines_.push_back(unlaid_line(l));
    lines_.back().row_offset = std::uint32_t(offset);
    // Only the row count is taken; the layouts themselves are built when their rows are asked for.
    offset += wrap_row_count(l, width_);
  }
  total_rows_ = offset;
  probe_.reset();
  // Every line must be highlighted again, and no probe survives.
  stale_from_ = 0;
  laid_out_ = true;
}

std::optional<LineHighlighter> LineLayoutCache::state_after(std::size_t line) const {
  // Asked only of highlighted lines, and highlighting gives a line its layout.
  const LineLayout* layout = layout_of(lines_[line]);
  // The checkpoint is the state highlight_lines keeps for a line, the one it starts the next line
  // from.
  return layout ? layout->checkpoint : std::nullopt;
}

void LineLayoutCache::relayout_changed(const std::vector<std::string>& lines) {
  const std::size_t old_count = lines_.size();
  const std::size_t new_count = lines.size();
  const std::size_t smaller = std::min(old_count, new_count);
  std::size_t p = 0;
  while (p < smaller && text_of(lines_[p]) == lines[p]) ++p;
  std::size_t s = 0;
  while (p + s < smaller && text_of(lines_[old_count - 1 - s]) == lines[new_count - 1 - s]) ++s;
  const std::size_t oe = old_count - s;
  const std::size_t ne = new_count - s;
  // The same lines as before: nothing to do.
  if (p == oe && p == ne) return;

  if (!highlighter_) {
    // Without highlighting only the stale mark moves back.
    stale_from_ = std::min<std::uint64_t>(stale_from_, p);
    probe_.reset();
  } else {
    if (oe < stale_from_) {
      // The old lines from oe to stale_from still hold valid highlighting:
      // once the state at oe matches the old one again, they can stay.
      if (oe == 0) {
        probe_.emplace(viewer::new_line_highlighter(*highlighter_));
      } else {
        // Seeded with the old state after the line before oe; new highlighting that reaches oe
        // with an equal state has converged.
        probe_.emplace(state_after(oe - 1));
      }
      probe_line_ = oe;
      probe_end_ = stale_from_;
    } else if (probe_) {
      // A change before the probe's line leaves it as is; one inside its range moves it to oe with
      // the old state there; one past its end drops it.
      if (oe <= probe_line_) {
        // kept
      } else if (oe < probe_end_) {
        probe_.emplace(state_after(oe - 1));
        probe_line_ = oe;
      } else {
        probe_.reset();
      }
    }
    stale_from_ = std::min<std::uint64_t>(stale_from_, p);
    if (probe_) {
      // Into the new numbering.
      probe_line_ = probe_line_ + ne - oe;
      probe_end_ = probe_end_ + ne - oe;
      // A probe with nothing left to keep is dropped.
      if (probe_line_ >= probe_end_) probe_.reset();
    }
  }

  // The new middle takes the old one's place; the rest keeps its layouts. A
  // line standing where a laid out one stood is likely in view and laid out
  // at once, so that typing in a long line wraps it once, not counted first.
  std::uint64_t live = live_text_bytes_;
  for (std::size_t i = p; i < oe; ++i) live -= lines_[i].text_size;
  for (std::size_t i = p; i < ne; ++i) live += lines[i].size();
  // The new size is tested before any line or text is replaced.
  check_text_size(live, new_count, kMaxTextBytes);
  for (std::size_t i = p; i < oe; ++i) live_text_bytes_ -= lines_[i].text_size;
  // The rows the old middle spanned run from its first line's offset to the next line's, or to the
  // total at the end.
  const std::uint64_t old_start = p < old_count ? lines_[p].row_offset : total_rows_;
  const std::uint64_t old_end = oe < old_count ? lines_[oe].row_offset : total_rows_;
  std::uint64_t offset = old_start;
  std::vector<CachedLine> middle;
  middle.reserve(ne - p);
  for (std::size_t i = p; i < ne; ++i) {
    CachedLine line = unlaid_line(lines[i]);
    line.row_offset = std::uint32_t(offset);
    // The old line's slot moves to the new one and is laid out plain at once; exchange leaves 0
    // behind, so drop_layout below skips it.
    if (i < oe && lines_[i].layout != 0) {
      line.layout = std::exchange(lines_[i].layout, 0);
      offset += (*layouts_[line.layout] = lay_out_line(lines[i], width_)).rows.size();
    } else {
      offset += wrap_row_count(lines[i], width_);
    }
    middle.push_back(line);
  }
  // Frees the layouts of the old middle lines that handed none on.
  for (std::size_t i = p; i < oe; ++i) drop_layout(lines_[i]);
  const std::size_t shared = std::min(oe - p, middle.size());
  // Overwrites as many old entries as both middles share, then inserts or erases the rest.
  std::copy_n(middle.begin(), shared, lines_.begin() + std::ptrdiff_t(p));
  if (middle.size() > oe - p) {
    lines_.insert(lines_.begin() + std::ptrdiff_t(p + shared), middle.begin() + std::ptrdiff_t(shared), middle.end());
  } else if (middle.size() < oe - p) {
    lines_.erase(lines_.begin() + std::ptrdiff_t(p + shared), lines_.begin() + std::ptrdiff_t(oe));
  }
  // The lines after the change keep their rows, moved by as many as it added.
  for (std::size_t i = p + middle.size(); i < lines_.size(); ++i)
    lines_[i].row_offset = std::uint32_t(lines_[i].row_offset + offset - old_end);
  // offset - old_end is the change in rows, wrapping like a negative number when rows were lost;
  // example: a 1-row line that now wraps to 3 adds 2 to the total and to every later offset.
  total_rows_ = total_rows_ + offset - old_end;
  // The replaced lines' texts stay in the store until most of it is stale.
  if (texts_.size() - live_text_bytes_ > std::max<std::uint64_t>(live_text_bytes_, 4096)) compact_texts();
}

// Recounts every line's rows for the new width; layouts keep their spans and checkpoints but lose
// their rows, which laid_out_line cuts again when needed.
void LineLayoutCache::rewrap(std::uint64_t width) {
  width_ = width;
  std::uint64_t offset = 0;
  for (auto& l : lines_) {
    l.row_offset = std::uint32_t(offset);
    offset += wrap_row_count(text_of(l), width);
    // Its colours stay; its rows are cut again when next needed.
    if (LineLayout* layout = layout_of(l)) {
      layout->wrap_starts.clear();
      layout->rows.clear();
    }
  }
  total_rows_ = offset;
}

void LineLayoutCache::relayout(const std::vector<std::string>& lines, std::uint64_t edit_count,
                               std::uint64_t width, Syntax syntax, std::uint8_t theme,
                               bool highlight_allowed) {
  // A missing syntax or highlighting not allowed both mean plain text.
  const bool plain = syntax == nullptr || !highlight_allowed;
  // A first call, or any change of theme, syntax or the plain switch, rebuilds everything with a
  // new highlighter, which is told whether theme is not 0.
  if (!laid_out_ || theme != theme_ || syntax != syntax_ || plain != plain_) {
    highlighter_.reset();
    if (!plain) highlighter_.emplace(viewer::make_syntax_theme(syntax, theme != 0));
    full_layout(lines, width);
    syntax_ = syntax;
    theme_ = theme;
    edit_count_ = edit_count;
    plain_ = plain;
    return;
  }
  if (edit_count != edit_count_) {
    // Done at the old width; a width change then recounts every line's rows anyway.
    relayout_changed(lines);
    edit_count_ = edit_count;
  }
  if (width != width_) rewrap(width);
}

std::size_t LineLayoutCache::line_of_row(std::uint64_t row) const {
  // The last line whose first row is at or before `row`.
  const auto it = std::partition_point(lines_.begin(), lines_.end(),
                                       [row](const CachedLine& l) { return l.row_offset <= row; });
  return it == lines_.begin() ? 0 : std::size_t(it - lines_.begin()) - 1;
}

void LineLayoutCache::highlight_lines(std::size_t end) {
  std::optional<LineHighlighter> state = stale_from_ == 0
                                             ? std::optional(viewer::new_line_highlighter(*highlighter_))
                                             : state_after(stale_from_ - 1);
  std::size_t i = stale_from_;
  // Without a clock there is no time limit.
  const std::optional<sync::Instant> until =
      clock_ ? std::optional(clock_->now() + kHighlightPerDraw) : std::nullopt;
  bool first = true;
  while (i < end) {
    // The first line is always done, so each call makes progress; stale_from_ advances per line,
    // so the next call resumes where this one stopped.
    if (!std::exchange(first, false) && until && clock_->now() >= *until) return;
    if (probe_ && i == probe_line_) {
      if (state == **probe_) {
        // Converged: the lines up to the probe's end keep their highlighting.
        i = probe_end_;
        stale_from_ = i;
        probe_.reset();
        if (i >= end) break;
        // Resumes from the kept checkpoint at the probe's end.
        state = state_after(i - 1);
        continue;
      }
      // Read before this line's checkpoint is overwritten below, so the probe steps on to the old
      // state after line i.
      probe_.emplace(state_after(i));
      probe_line_ = i + 1;
      if (probe_line_ >= probe_end_) probe_.reset();
    }
    CachedLine& cached = lines_[i];
    LineLayout& line = cached.layout != 0 ? *layouts_[cached.layout] : give_layout(cached, LineLayout{});
    std::optional<std::vector<tui::Span>> spans;
    const std::string_view text = text_of(cached);
    // With no state the line gets no spans and line_spans makes it plain; its empty checkpoint
    // then keeps the following lines plain too.
    if (state) spans = viewer::highlight_line(*highlighter_, *state, text);
    line.spans = line_spans(std::move(spans), text);
    line.checkpoint = state;
    if (line.wrap_starts.empty()) line.wrap_starts = wrap_points(text, width_);
    line.rows = rows_from_spans(text, line);
    stale_from_ = i + 1;
    ++i;
  }
}

std::vector<VisibleRow> LineLayoutCache::highlight_visible(std::uint64_t top, std::uint64_t count) {
  // Cleared first and set again only when the time limit stopped highlighting short of the lines
  // wanted.
  highlight_pending_ = false;
  if (!laid_out_ || count == 0 || top >= total_rows_) return {};
  if (highlighter_) {
    const std::uint64_t last_row = std::min(top + count - 1, total_rows_ - 1);
    // Highlights through the last shown line and kHighlightAhead lines after it, never past the
    // text.
    const std::size_t end =
        std::min<std::uint64_t>(lines_.size(), line_of_row(last_row) + kHighlightAhead + 1);
    if (stale_from_ < end) highlight_lines(end);
    highlight_pending_ = stale_from_ < end;
  }
  std::vector<VisibleRow> out;
  out.reserve(std::min<std::uint64_t>(count, total_rows_ - top));
  // Starts at the line holding the top row and skips its rows above the top; example: top 5 in a
  // line starting at row 4 with 3 rows takes its rows 1 and 2.
  for (std::size_t i = line_of_row(top); i < lines_.size() && out.size() < count; ++i) {
    const std::uint64_t offset = lines_[i].row_offset;
    const LineLayout& l = laid_out_line(i);
    for (std::size_t r = 0; r < l.rows.size() && out.size() < count; ++r) {
      if (offset + r < top) continue;
      out.push_back({l.rows[r], i, r == 0});
    }
  }
  return out;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> LineLayoutCache::caret_to_row(std::uint64_t line,
                                                                                    std::uint64_t column) {
  if (!laid_out_ || line >= lines_.size()) return std::nullopt;
  const CachedLine& cached = lines_[line];
  const std::vector<std::uint64_t>& starts = laid_out_line(line).wrap_starts;
  // upper_bound picks the last row starting at or before the column, so a column equal to a start
  // goes to the later row; example: starts 0, 10, 20 put column 10 on row 1 and 25 on row 2.
  const auto it = std::upper_bound(starts.begin(), starts.end(), column);
  const std::size_t row = it == starts.begin() ? 0 : std::size_t(it - starts.begin()) - 1;
  // The pair is (row in the whole layout, display column within that row).
  return std::pair{cached.row_offset + row, display_column(text_of(cached), starts[row], column)};
}

std::optional<Position> LineLayoutCache::row_to_caret(std::uint64_t row, std::uint64_t display_col) {
  if (!laid_out_ || total_rows_ == 0) return std::nullopt;
  // A row past the end is taken as the last row.
  row = std::min(row, total_rows_ - 1);
  const std::size_t line = line_of_row(row);
  const CachedLine& cached = lines_[line];
  const std::vector<std::uint64_t>& starts = laid_out_line(line).wrap_starts;
  const std::size_t r = row - cached.row_offset;
  // The last row has no next start, so its columns run to the line's end.
  const std::optional<std::uint64_t> next =
      r + 1 < starts.size() ? std::optional(starts[r + 1]) : std::nullopt;
  return Position{line, column_to_char(text_of(cached), starts[r], next, display_col)};
}

}  // namespace nolva::editor
