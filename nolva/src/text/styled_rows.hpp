// Rows of styled text kept compactly: the text of every row in one string,
// each span as its byte length and an index into the table of the styles
// met. A long rendered page costs a few bytes a span rather than a string
// and a style each; a row is handed out as a tui::Line when it is drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tui/style.hpp"
#include "tui/text.hpp"

namespace nolva {

class StyledRows {
 public:
  StyledRows() = default;
  StyledRows(std::span<const tui::Line> lines);

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  void clear();
  // Room for `text_bytes` of text in `spans` spans over `rows` rows.
  void reserve(std::size_t text_bytes, std::size_t spans, std::size_t rows);

  // Row `i` as a line: its spans as they were added, one by one.
  tui::Line operator[](std::size_t i) const;
  tui::Line at(std::size_t i) const;
  tui::Line front() const { return (*this)[0]; }
  tui::Line back() const { return (*this)[size() - 1]; }
  // The text of row `i`, its spans' texts joined.
  std::string_view text(std::size_t i) const;
  // Calls `f(text, style)` for each span of row `i`, building no line.
  template <class F>
  void each_span(std::size_t i, F f) const {
    std::size_t at = row_text(i);
    const std::size_t end = run_end(i);
    for (std::size_t k = rows_[i].first_run; k < end; ++k) {
      f(std::string_view(text_).substr(at, runs_[k].bytes), styles_[runs_[k].style]);
      at += runs_[k].bytes;
    }
  }
  // The line style of row `i`.
  const tui::Style& line_style(std::size_t i) const { return styles_[rows_[i].style]; }
  // Every row as a line.
  std::vector<tui::Line> to_lines() const;

  void push_back(const tui::Line& line);
  void push_spans(std::span<const tui::Span> spans);
  void append(std::span<const tui::Line> lines);

  // A row built a span at a time: open_row, then add, then close_row (or
  // drop_row to take the open row back).
  void open_row();
  void add(std::string_view text, const tui::Style& style);
  void add(std::span<const tui::Span> spans);
  void close_row(const tui::Style& line_style = {}, std::optional<tui::Alignment> alignment = {});
  void drop_row();

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = tui::Line;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = tui::Line;
    const_iterator() = default;
    const_iterator(const StyledRows* rows, std::size_t i) : rows_(rows), i_(i) {}
    tui::Line operator*() const { return (*rows_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++i_;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }

   private:
    const StyledRows* rows_ = nullptr;
    std::size_t i_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  friend bool operator==(const StyledRows& a, const StyledRows& b);

 private:
  struct Run {
    std::uint32_t bytes = 0;
    std::uint32_t style = 0;
  };
  // 12 bytes: a long page of short rows is mostly these.
  struct Row {
    std::uint32_t text = 0;       // first byte in text_, its low 32 bits
    std::uint32_t first_run = 0;  // index in runs_
    std::uint32_t style : 24 = 0;  // the line style
    std::uint32_t alignment : 8 = 0;  // 0 none, else 1 + tui::Alignment
  };
  static_assert(sizeof(Row) == 12);

  std::uint32_t style_index(const tui::Style& style);
  std::size_t run_end(std::size_t i) const;
  // The first byte of row `i` in text_.
  std::size_t row_text(std::size_t i) const {
    std::size_t high = 0;
    while (high < text_wraps_.size() && text_wraps_[high] <= i) ++high;
    return high << 32 | rows_[i].text;
  }

  std::string text_;
  std::vector<Run> runs_;
  std::vector<Row> rows_;
  std::vector<tui::Style> styles_;
  // For each further 4 GiB of text_, the first row that starts past it
  // (none on any page met so far): the high bits of the rows' starts.
  std::vector<std::size_t> text_wraps_;
  static constexpr std::uint32_t kNoStyle = 0xFFFFFFFF;
  std::uint32_t last_style_ = 0;
  std::uint32_t plain_style_ = kNoStyle;
  bool open_ = false;
  Row open_row_;
  std::size_t open_text_ = 0;  // where the open row's text starts
};

}  // namespace nolva
