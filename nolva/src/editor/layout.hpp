// The rows the editor draws: each line wrapped at the view's width, with
// highlighting done lazily from the first stale line to just below the view,
// and row offsets for mapping carets to rows and back. Every line keeps its
// row count; its rows are cut only when first needed (drawn, or a caret
// mapped on it), so a text of many lines opens without laying them all out.
// Brought up to date at every draw, redoing only what an edit touched. The
// text is the buffer's; wrapping rules live in wrap.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/buffer.hpp"
#include "panes/viewer/docs/numbered_rows.hpp"
#include "panes/viewer/highlight.hpp"
#include "sync/clock.hpp"
#include "tui/text.hpp"

namespace nolva::editor {

using panes::viewer::LineHighlighter;
using panes::viewer::Syntax;
using panes::viewer::SyntaxTheme;

// A line as drawn. The text and the row offset stay with the cache.
struct LineLayout {
  std::vector<tui::Span> spans;  // empty until highlighted
  std::vector<std::uint64_t> wrap_starts;  // empty while the line awaits wrapping at a new width
  std::vector<tui::Line> rows;  // one per wrap start
  std::optional<LineHighlighter> checkpoint;  // the state after this line
};

struct VisibleRow {
  tui::Line row;
  std::uint64_t line = 0;
  bool first = false;  // the first row of its line
  friend bool operator==(const VisibleRow&, const VisibleRow&) = default;
};

// Highlighting is resumed this many lines past the last visible one.
inline constexpr std::uint64_t kHighlightAhead = 8;
// One draw highlights lines for at most this long (at least one line); the
// lines past it keep what they showed until the next draw goes on, so a
// long or hostile text never holds a key while it is coloured.
inline constexpr sync::Duration kHighlightPerDraw = std::chrono::milliseconds(40);

LineLayout lay_out_line(std::string_view text, std::uint64_t width);
std::vector<tui::Line> plain_rows(std::string_view text, const std::vector<std::uint64_t>& wrap_starts);
// The rows of `text` cut at the layout's wrap starts, styled by its spans if any.
std::vector<tui::Line> rows_from_spans(std::string_view text, const LineLayout& layout);
void push_span(tui::Line& row, std::string_view text, const tui::Style& style);
std::vector<tui::Span> line_spans(std::optional<std::vector<tui::Span>> spans, std::string_view text);

// For each row, the line-number gutter (the number on a line's first row,
// blanks under it) followed by the row's spans.
std::vector<tui::Line> edit_view_lines(const std::vector<VisibleRow>& rows,
                                       const panes::viewer::docs::GutterStyle& gutter);

class LineLayoutCache {
 public:
  void relayout(const std::vector<std::string>& lines, std::uint64_t edit_count, std::uint64_t width,
                Syntax syntax, std::uint8_t theme, bool highlight_allowed);
  std::vector<VisibleRow> highlight_visible(std::uint64_t top, std::uint64_t count);
  // (row, display column) where a caret position is drawn.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> caret_to_row(std::uint64_t line, std::uint64_t column);
  std::optional<Position> row_to_caret(std::uint64_t row, std::uint64_t display_col);

  // The layout of `line` (which must exist), its rows cut now if they were not yet.
  const LineLayout& line(std::size_t line);
  // What `line` holds of a layout without cutting anything: none until it is
  // first needed, and after a change of width its colours without rows.
  const LineLayout* kept_layout(std::size_t line) const { return layout_of(lines_[line]); }
  bool line_laid_out(std::size_t line) const {
    const LineLayout* layout = kept_layout(line);
    return layout && !layout->wrap_starts.empty();
  }
  std::string_view line_text(std::size_t line) const { return text_of(lines_[line]); }
  std::uint64_t first_row(std::size_t line) const { return lines_[line].row_offset; }
  std::uint64_t line_rows(std::size_t line) const { return row_end(line) - lines_[line].row_offset; }

  bool laid_out() const { return laid_out_; }
  std::size_t line_count() const { return lines_.size(); }
  std::uint64_t width() const { return width_; }
  std::uint64_t edit_count() const { return edit_count_; }
  std::uint64_t total_rows() const { return total_rows_; }
  std::uint64_t stale_from() const { return stale_from_; }
  bool plain() const { return plain_; }
  // Whether the last highlight_visible stopped before the lines it wanted
  // were highlighted, asked once a draw: the view is to be drawn again soon
  // (and a view no longer drawn is not asked for again).
  bool take_highlight_pending() { return std::exchange(highlight_pending_, false); }
  // The clock that bounds the highlighting of one draw; without one a draw
  // highlights every line it shows.
  void set_clock(const sync::Clock& clock) { clock_ = &clock; }
  bool has_probe() const { return probe_.has_value(); }

 private:
  // What every line keeps: its first row (its rows run to the next line's),
  // where a copy of its text lies in `texts_`, to find what an edit changed,
  // and its layout once first needed. 16 bytes, so that a text of many short
  // lines opens in little fresh memory: offsets fit 32 bits while the text
  // and its lines stay under kMaxTextBytes, which the cache checks.
  struct CachedLine {
    std::uint32_t row_offset = 0;
    std::uint32_t text_at = 0;
    std::uint32_t text_size = 0;
    std::uint32_t layout = 0;  // its place in `layouts_`; 0 for none
  };
  // Bytes plus lines of a text the cache takes; a larger one is refused
  // (std::length_error). The editor's byte limits are far below.
  static constexpr std::uint64_t kMaxTextBytes = std::uint64_t{1} << 30;
  // A probe without a state is an engaged outer optional holding none.
  using Probe = std::optional<std::optional<LineHighlighter>>;

  std::string_view text_of(const CachedLine& l) const {
    return std::string_view(texts_.data() + l.text_at, l.text_size);
  }
  std::uint64_t row_end(std::size_t line) const {
    return line + 1 < lines_.size() ? lines_[line + 1].row_offset : total_rows_;
  }
  LineLayout* layout_of(const CachedLine& l) const { return layouts_[l.layout].get(); }
  LineLayout& give_layout(CachedLine& l, LineLayout layout);
  void drop_layout(CachedLine& l);
  CachedLine unlaid_line(std::string_view text);
  std::uint32_t keep_text(std::string_view text);
  void compact_texts();
  LineLayout& laid_out_line(std::size_t line);
  void full_layout(const std::vector<std::string>& lines, std::uint64_t width);
  void relayout_changed(const std::vector<std::string>& lines);
  void rewrap(std::uint64_t width);
  std::size_t line_of_row(std::uint64_t row) const;
  std::optional<LineHighlighter> state_after(std::size_t line) const;
  void highlight_lines(std::size_t end);

  bool laid_out_ = false;
  std::vector<CachedLine> lines_;
  // The lines' texts end to end; a changed line's new text is appended, and
  // the store is rewritten in order once more of it is stale than live.
  std::string texts_;
  std::uint64_t live_text_bytes_ = 0;
  // The layouts lines hold; the first place stays empty, freed places are reused.
  std::vector<std::unique_ptr<LineLayout>> layouts_ = std::vector<std::unique_ptr<LineLayout>>(1);
  std::vector<std::uint32_t> free_layouts_;
  std::optional<SyntaxTheme> highlighter_;
  Probe probe_;
  std::uint64_t probe_line_ = 0;
  std::uint64_t probe_end_ = 0;
  Syntax syntax_ = nullptr;
  std::uint8_t theme_ = 0;
  std::uint64_t width_ = 0;
  std::uint64_t edit_count_ = 0;
  std::uint64_t total_rows_ = 0;
  std::uint64_t stale_from_ = 0;
  bool plain_ = true;
  bool highlight_pending_ = false;
  const sync::Clock* clock_ = nullptr;
};

}  // namespace nolva::editor
