// The cells of a screen model: the primary and alternate buffers and the
// scrollback, kept as rows that move by swapping, so that scrolling costs a
// row, not a screen. Knows nothing of escape sequences; libvterm's state
// layer drives it through `Screen`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "nolva_pty/screen.hpp"

namespace nolva::pty {

inline constexpr char32_t kCoveredCell = 0xFFFFFFFF;

struct GridCell {
  char32_t ch = 0;  // 0 blank; kCoveredCell for the second half of a wide character
  CellColor fg;
  CellColor bg;
  std::uint8_t width = 1;
  std::uint8_t attrs = 0;  // bit 0 bold, 1 italic, 2 underline, 3 inverse, 4 dim

  static constexpr std::uint8_t kBold = 1, kItalic = 2, kUnderline = 4, kInverse = 8, kDim = 16;
};

// Characters after the first of a cell (combining marks), rare enough to be
// kept beside the cells.
struct GridMark {
  std::uint16_t col = 0;
  std::u32string more;
};

struct GridRow {
  std::vector<GridCell> cells;
  std::vector<GridMark> marks;
  bool wraps = false;  // the text ran on into the next row by autowrap

  const std::u32string* marks_at(std::size_t col) const;
  void drop_marks(std::size_t from, std::size_t to);
};

class Grid {
 public:
  Grid(int rows, int cols, std::size_t scrollback);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  bool alternate() const { return alt_; }
  void set_alternate(bool on) { alt_ = on; }

  // The pen new glyphs and erased cells take.
  GridCell pen;

  const GridRow& row(int r) const { return buffer()[std::size_t(r)]; }
  void set_wraps(int r) { buffer()[std::size_t(r)].wraps = true; }
  const std::deque<GridRow>& scrollback() const { return scrollback_; }
  bool pop_scrollback(GridRow& into);

  // A glyph of `width` columns; `chars` ends at a 0 or after 6.
  void put(int row, int col, const std::uint32_t* chars, int width);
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
  std::vector<GridRow>& buffer() { return alt_ ? alt_rows_ : rows_v_; }
  const std::vector<GridRow>& buffer() const { return alt_ ? alt_rows_ : rows_v_; }
  GridCell blank() const;
  void clear_row(GridRow& row, int c0, int c1);
  void push_scrollback(GridRow& row);
  bool row_is_blank(const GridRow& row) const;

  int rows_;
  int cols_;
  std::size_t scrollback_cap_;
  bool alt_ = false;
  std::vector<GridRow> rows_v_;
  std::vector<GridRow> alt_rows_;
  std::deque<GridRow> scrollback_;
};

}  // namespace nolva::pty
