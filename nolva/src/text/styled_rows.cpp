// The compact row store: appends go to the end of three flat arrays, and a
// row is rebuilt into a tui::Line only when asked for.
#include "text/styled_rows.hpp"

#include <limits>
#include <stdexcept>

namespace nolva {

// Each line goes through push_back, so its line style and alignment are kept.
StyledRows::StyledRows(std::span<const tui::Line> lines) { append(lines); }

// Both style caches are reset so that no index into the emptied styles_ survives. A row left open
// is forgotten.
void StyledRows::clear() {
  text_.clear();
  runs_.clear();
  rows_.clear();
  styles_.clear();
  text_wraps_.clear();
  last_style_ = 0;
  plain_style_ = kNoStyle;
  open_ = false;
}

void StyledRows::reserve(std::size_t text_bytes, std::size_t spans, std::size_t rows) {
  text_.reserve(text_bytes);
  runs_.reserve(spans);
  rows_.reserve(rows);
}

// Styles are only ever appended and leave only on clear, so every index already stored in a run or
// row stays valid. The search is linear in the distinct styles met.
std::uint32_t StyledRows::style_index(const tui::Style& style) {
  // A page uses a few dozen styles, and a span mostly repeats the last one.
  if (last_style_ < styles_.size() && styles_[last_style_] == style) return last_style_;
  for (std::size_t i = 0; i < styles_.size(); ++i) {
    if (styles_[i] == style) {
      last_style_ = std::uint32_t(i);
      return last_style_;
    }
  }
  styles_.push_back(style);
  last_style_ = std::uint32_t(styles_.size() - 1);
  return last_style_;
}

// A row's runs end where the next row's runs begin; the last row owns every run to the end of
// runs_.
std::size_t StyledRows::run_end(std::size_t i) const {
  return i + 1 < rows_.size() ? rows_[i + 1].first_run : runs_.size();
}

// Does no bounds check; at() adds one. The stored alignment is one more than the tui::Alignment,
// so 0 means none.
tui::Line StyledRows::operator[](std::size_t i) const {
  const Row& row = rows_[i];
  tui::Line line;
  const std::size_t end = run_end(i);
  line.spans.reserve(end - row.first_run);
  // row_text joins the row's stored low 32 bits with the high bits counted from text_wraps_.
  std::size_t at = row_text(i);
  for (std::size_t k = row.first_run; k < end; ++k) {
    line.spans.emplace_back(text_.substr(at, runs_[k].bytes), styles_[runs_[k].style]);
    at += runs_[k].bytes;
  }
  line.style = styles_[row.style];
  if (row.alignment != 0) line.alignment = tui::Alignment(row.alignment - 1);
  return line;
}

tui::Line StyledRows::at(std::size_t i) const {
  if (i >= size()) throw std::out_of_range("StyledRows::at");
  return (*this)[i];
}

// The view points into text_, so any later append may reallocate the string and leave it dangling.
std::string_view StyledRows::text(std::size_t i) const {
  const std::size_t begin = row_text(i);
  const std::size_t end = i + 1 < rows_.size() ? row_text(i + 1) : text_.size();
  return std::string_view(text_).substr(begin, end - begin);
}

std::vector<tui::Line> StyledRows::to_lines() const {
  std::vector<tui::Line> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
  return out;
}

void StyledRows::push_back(const tui::Line& line) {
  open_row();
  add(line.spans);
  close_row(line.style, line.alignment);
}

void StyledRows::push_spans(std::span<const tui::Span> spans) {
  open_row();
  add(spans);
  close_row();
}

void StyledRows::append(std::span<const tui::Line> lines) {
  for (const auto& line : lines) push_back(line);
}

// Opening while a row is open first drops that row's text and runs. The row's style and alignment
// are filled in at close_row.
void StyledRows::open_row() {
  if (open_) drop_row();
  open_ = true;
  open_text_ = text_.size();
  open_row_ = Row{std::uint32_t(open_text_), std::uint32_t(runs_.size()), 0, 0};
}

void StyledRows::add(std::string_view text, const tui::Style& style) {
  const std::uint32_t s = style_index(style);
  constexpr std::size_t kLongest = std::numeric_limits<std::uint32_t>::max();
  // A span past 4 GiB would not fit a run's length: it becomes several.
  do {
    // The loop runs at least once, so an empty text still adds a run of zero bytes.
    std::string_view piece = text.substr(0, kLongest);
    text_.append(piece);
    runs_.push_back(Run{std::uint32_t(piece.size()), s});
    text.remove_prefix(piece.size());
  } while (!text.empty());
}

void StyledRows::add(std::span<const tui::Span> spans) {
  for (const auto& span : spans) add(span.content, span.style);
}

// A close_row without an open_row pushes an empty row.
void StyledRows::close_row(const tui::Style& line_style, std::optional<tui::Alignment> alignment) {
  if (!open_) open_row();
  open_ = false;
  Row row = open_row_;
  // Most rows have no line style: its index is kept apart from the spans' cache.
  if (line_style == tui::Style{}) {
    // The empty style's index is looked up once and then kept. last_style_ is restored afterwards
    // so that the plain line style does not push the spans' last style out of style_index's fast
    // path.
    if (plain_style_ == kNoStyle) {
      const std::uint32_t kept = last_style_;
      plain_style_ = style_index(line_style);
      last_style_ = kept;
    }
    row.style = plain_style_;
  } else {
    row.style = style_index(line_style);
  }
  row.alignment = alignment ? std::uint32_t(*alignment) + 1 : 0;
  while ((open_text_ >> 32) > text_wraps_.size()) text_wraps_.push_back(rows_.size());
  // The loop above has just added one entry for each 4 GiB boundary that this row's start has
  // passed, each holding this row's index, which row_text counts.
  rows_.push_back(row);
}

// Text and runs are cut back to where the open row began; rows_ is untouched because nothing was
// pushed.
void StyledRows::drop_row() {
  if (!open_) return;
  open_ = false;
  text_.resize(open_text_);
  runs_.resize(open_row_.first_run);
}

// Compares rebuilt lines, so two stores whose style tables are in a different order but hold the
// same rows compare equal.
bool operator==(const StyledRows& a, const StyledRows& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace nolva
