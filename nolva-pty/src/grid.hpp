// The cells of a screen model: the primary and alternate buffers and the
// scrollback. A buffer is a ring of rows, so that scrolling the whole screen
// costs a row, not a screen. Knows nothing of escape sequences; libvterm's state
// layer drives it through `Screen`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nolva_pty/screen.hpp"

namespace nolva::pty {

// Characters after the first of a cell (combining marks), rare enough to be
// kept beside the cells.
struct GridMark {
  std::uint16_t col = 0;
  std::u32string more;
};

struct GridRow {
  std::vector<GridCell> cells;
  std::vector<GridMark> marks;
  // Every cell from here on is a default blank (`GridCell{}`); an upper
  // bound, so that clearing and trimming look at no more than the part of
  // the row that was written.
  std::size_t used = 0;
  bool wraps = false;  // the text ran on into the next row by autowrap
  // Changes with every change of the row's cells and is never shared by two
  // rows of any grid, so a drawer that kept a row's drawing under its stamp
  // knows the row unchanged while the stamp is the same.
  std::uint64_t stamp = 0;

  // Past the column of every mark; an upper bound (a mark dropped may leave
  // it higher), so that a glyph put right of all marks, as text written
  // left to right is, looks at none.
  std::size_t marks_end = 0;

  const std::u32string* marks_at(std::size_t col) const;
  void drop_marks(std::size_t from, std::size_t to) {
    if (!marks.empty() && from < marks_end) drop_marks_in(from, to);
  }
  void add_mark(GridMark mark) {
    marks_end = std::max(marks_end, std::size_t(mark.col) + 1);
    marks.push_back(std::move(mark));
  }

 private:
  void drop_marks_in(std::size_t from, std::size_t to);
};

// A row that scrolled off, kept small and immutable: its used cells only,
// their styles as runs of equal cells, their characters one byte each when
// all are ASCII (four otherwise) and their combining marks, in one counted
// allocation. Copies share it: a grid that follows another keeps the rows
// that one scrolled off, not copies of its own. Cells past `used` are default
// blanks, as in the row it was made from.
class ScrollbackRow {
 public:
  ScrollbackRow() = default;
  // The first `used` cells of `row`.
  ScrollbackRow(const GridRow& row, std::size_t used);
  ScrollbackRow(const ScrollbackRow& other) noexcept;
  ScrollbackRow(ScrollbackRow&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  ScrollbackRow& operator=(ScrollbackRow other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~ScrollbackRow();

  std::size_t used() const;
  bool wraps() const;
  // The marks after the character at `col`; empty when it has none.
  std::u32string_view marks_at(std::size_t col) const;
  GridCell cell(std::size_t col) const;
  // The row as a screen row of at least its used cells.
  GridRow unpack() const;
  // Whether the two are one copy.
  bool shares_with(const ScrollbackRow& other) const { return block_ == other.block_; }

 private:
  struct Block;
  struct Run;
  Block* block_ = nullptr;  // none for a blank row that does not wrap
};

// The rows of one buffer, top row first, stored as a ring: scrolling the
// whole buffer moves where the top row is, not the rows.
class RowRing {
 public:
  std::size_t size() const { return rows_.size(); }
  GridRow& operator[](std::size_t r) { return rows_[slot(r)]; }
  const GridRow& operator[](std::size_t r) const { return rows_[slot(r)]; }
  void assign(std::size_t n, const GridRow& row) {
    rows_.assign(n, row);
    top_ = 0;
  }
  // The top row becomes the one `n` rows down (up when negative); the rows
  // that pass the edge come round at the other end.
  void turn(std::ptrdiff_t n) {
    const auto size = std::ptrdiff_t(rows_.size());
    if (size == 0) return;
    top_ = std::size_t(((std::ptrdiff_t(top_) + n) % size + size) % size);
  }
  // The rows in order from the top, for work on the buffer as a whole.
  std::vector<GridRow>& straight() {
    std::rotate(rows_.begin(), rows_.begin() + std::ptrdiff_t(top_), rows_.end());
    top_ = 0;
    return rows_;
  }
  // Becomes a copy of `from`. A row is copied only where its stamp or wrap
  // differs, which a full-screen scroll leaves true of all rows but the
  // vacated ones, since it turns the ring and moves no row.
  void follow(const RowRing& from) {
    if (rows_.size() != from.rows_.size()) {
      rows_ = from.rows_;
    } else {
      for (std::size_t i = 0; i < rows_.size(); ++i) {
        const GridRow& src = from.rows_[i];
        if (rows_[i].stamp != src.stamp || rows_[i].wraps != src.wraps) rows_[i] = src;
      }
    }
    top_ = from.top_;
  }

 private:
  std::size_t slot(std::size_t r) const {
    const std::size_t i = top_ + r;
    return i >= rows_.size() ? i - rows_.size() : i;
  }
  std::vector<GridRow> rows_;
  std::size_t top_ = 0;
};

class Grid {
 public:
  Grid(int rows, int cols, std::size_t scrollback);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  bool alternate() const { return alt_; }
  void set_alternate(bool on) { alt_ = on; }

  // The pen new glyphs take; erased cells take its background.
  GridCell pen;

  const GridRow& row(int r) const { return buffer()[std::size_t(r)]; }
  std::uint64_t row_stamp(int r) const { return buffer()[std::size_t(r)].stamp; }
  void set_wraps(int r) { buffer()[std::size_t(r)].wraps = true; }
  const std::deque<ScrollbackRow>& scrollback() const { return scrollback_; }
  std::size_t scrollback_cap() const { return scrollback_cap_; }
  bool pop_scrollback(GridRow& into);
  // Drops every row the scrollback holds (ESC[3J).
  void clear_scrollback();
  // Makes this grid show what `from` shows now, at the cost of the rows that
  // changed since the last call and the rows scrolled off since then, which
  // are shared rather than copied. Meant for a grid nothing else writes.
  void follow(const Grid& from);

  // A glyph of `width` columns; `chars` ends at a 0 or after 6.
  void put(int row, int col, const std::uint32_t* chars, int width);
  // `put` of the glyph most are, one character one column wide over a cell
  // no wide glyph touches, done inline as it runs for every glyph the child
  // prints; false, with nothing done, for any other.
  bool put_plain(int row, int col, const std::uint32_t* chars, int width) {
    if (width != 1 || unsigned(row) >= unsigned(rows_) || unsigned(col) >= unsigned(cols_)) return false;
    GridRow& r = buffer()[std::size_t(row)];
    GridCell* cells = r.cells.data();
    if (chars[0] == 0 || chars[1] != 0 || (!r.marks.empty() && std::size_t(col) < r.marks_end) ||
        cells[col].width != 1 ||
        (col + 1 < cols_ && cells[col + 1].width == 0)) {
      return false;
    }
    r.stamp = ++stamp_;
    cells[col] = pen;
    cells[col].ch = chars[0];
    cells[col].width = 1;
    if (r.used <= std::size_t(col)) r.used = std::size_t(col) + 1;
    return true;
  }
  // Characters of no width added to what the cell at `col` holds, as far as
  // it has room (six characters): a blank takes them on a space; a covered
  // cell, which has no character of its own, takes none.
  void join_marks(int row, int col, std::u32string_view marks);
  void erase(int r0, int r1, int c0, int c1);
  // Content of the rectangle moves up by `down` rows (down when negative)
  // and left by `right` columns; what is vacated is erased. Lines leaving
  // the top of a full-width primary screen go to the scrollback.
  void scroll(int r0, int r1, int c0, int c1, int down, int right);
  void move(int dr0, int dc0, int sr0, int sc0, int rows, int cols);
  // New size; `cursor_row` and `delta_row` as libvterm's resize callback
  // gives and takes them.
  void resize(int rows, int cols, int cursor_row, int& delta_row);

 private:
  RowRing& buffer() { return alt_ ? alt_rows_ : rows_v_; }
  const RowRing& buffer() const { return alt_ ? alt_rows_ : rows_v_; }
  // What erasing and scrolling leave: the pen's background alone, as xterm
  // leaves it; its foreground and attributes belong to what it writes.
  GridCell blank() const {
    GridCell c;
    c.bg = pen.bg;
    return c;
  }
  static void add_marks(GridRow& row, int col, const std::uint32_t* chars);
  // A wide glyph partly overwritten by the `width` cells about to be put or
  // erased at `col` leaves its other half as a blank, as terminals do; drawn
  // whole, it would hide what was written or erased beside it.
  void split_overwritten(GridRow& row, int col, int width);
  // The cells right of a wide glyph at `col` that it covers.
  void cover(GridRow& row, int col, int width);
  static bool trimmable(const GridCell& c) {
    return c.ch == 0 && c.bg == CellColor{} && (c.attrs & (GridCell::kInverse | GridCell::kUnderline)) == 0;
  }
  void clear_row(GridRow& row, int c0, int c1);
  void push_scrollback(GridRow& row);
  static bool row_is_blank(const GridRow& row);
  // Rows r0..r1 of the buffer in use turn so that row r0 + n comes first.
  void rotate_rows(int r0, int r1, int n);

  // Every row gets a stamp of its own on each change; see GridRow::stamp.
  void restamp(GridRow& row) { row.stamp = ++stamp_; }
  static std::uint64_t first_stamp();

  int rows_;
  int cols_;
  std::size_t scrollback_cap_;
  std::uint64_t stamp_ = first_stamp();
  bool alt_ = false;
  RowRing rows_v_;
  RowRing alt_rows_;
  std::deque<ScrollbackRow> scrollback_;
  // Rows ever pushed onto the scrollback, and changes of it other than a
  // push (a row taken back): what a follower needs to catch up.
  std::uint64_t scrollback_pushes_ = 0;
  std::uint64_t scrollback_reshapes_ = 0;
};

}  // namespace nolva::pty
