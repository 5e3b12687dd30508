// Grid operations: glyphs, erasure, scrolling by turning the ring, moves of
// cells, and resizing that hands rows to and from the scrollback the way
// libvterm's own screen does.
#include "grid.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace nolva::pty {

// Scans the marks in order and returns the first whose column matches; the pointer stays valid
// only until the row's marks change. Returns null when the cell has no marks.
const std::u32string* GridRow::marks_at(std::size_t col) const {
  for (const auto& m : marks) {
    if (m.col == col) return &m.more;
  }
  return nullptr;
}

void GridRow::drop_marks_in(std::size_t from, std::size_t to) {
  // Removes marks in the half-open range [from, to). `marks_end` is reset only when no mark is
  // left; otherwise it stays as an upper bound, which `drop_marks` relies on to skip this call.
  std::erase_if(marks, [&](const GridMark& m) { return m.col >= from && m.col < to; });
  if (marks.empty()) marks_end = 0;
}

// A run of cells alike but for their characters, colours packed in four
// bytes: the kind, then the index or red, green and blue.
struct ScrollbackRow::Run {
  // Packed by `pack`, read back by `unpack_color`.
  std::array<std::uint8_t, 4> fg;
  std::array<std::uint8_t, 4> bg;
  std::uint8_t width;
  std::uint8_t attrs;
  // At most 0xFFFF cells; a longer run of equal cells is split into several runs.
  std::uint16_t count;
};

// The header of a row's one allocation, followed by its runs, its
// characters (padded to four bytes) and its marks, each mark as column,
// length and characters in four-byte units.
struct ScrollbackRow::Block {
  // Starts at 1 for the ScrollbackRow that builds the block; each copy adds one, and the last
  // destructor frees the allocation.
  std::atomic<std::uint32_t> refs{1};
  // Number of char32_t units in the mark area; each mark takes two head units (column, length)
  // plus its characters.
  std::uint32_t mark_units = 0;
  std::uint16_t used = 0;
  std::uint16_t runs = 0;
  bool wide_chars = false;
  bool wraps = false;

  // Narrow characters are rounded up to a multiple of four bytes, so the mark area after them
  // stays aligned for char32_t. For example, 5 narrow characters take 8 bytes, and 5 wide ones
  // take 20.
  static std::size_t char_bytes(std::size_t used, bool wide) {
    return wide ? used * sizeof(char32_t) : (used + 3) / 4 * 4;
  }
  // The runs begin right after the header, inside the same allocation.
  const unsigned char* runs_data() const { return reinterpret_cast<const unsigned char*>(this + 1); }
  const unsigned char* chars() const { return runs_data() + std::size_t(runs) * sizeof(Run); }
  const char32_t* marks() const {
    return reinterpret_cast<const char32_t*>(chars() + char_bytes(used, wide_chars));
  }
  // Copied out with memcpy instead of read through a Run pointer into the byte area.
  Run run(std::size_t i) const {
    Run r;
    std::memcpy(&r, runs_data() + i * sizeof(Run), sizeof(Run));
    return r;
  }
  // Narrow blocks hold one byte per column, which widens back to the same character because every
  // character was below 0x80.
  char32_t ch(std::size_t col) const {
    if (!wide_chars) return chars()[col];
    char32_t c = 0;
    std::memcpy(&c, chars() + col * sizeof(char32_t), sizeof(char32_t));
    return c;
  }
};

namespace {

// The marks are read as char32_t straight from the allocation, which relies on `operator new`
// returning memory at least this aligned.
static_assert(alignof(std::max_align_t) >= alignof(char32_t));

// The kind goes in byte 0 (0 default, 1 indexed, 2 RGB), then the index or the three channels; the
// remaining bytes are zero so equal colours pack to equal bytes.
std::array<std::uint8_t, 4> pack(const CellColor& c) {
  switch (c.kind) {
    case CellColor::Kind::Default: return {0, 0, 0, 0};
    case CellColor::Kind::Indexed: return {1, c.index, 0, 0};
    case CellColor::Kind::Rgb: return {2, c.r, c.g, c.b};
  }
  return {0, 0, 0, 0};
}

CellColor unpack_color(const std::array<std::uint8_t, 4>& p) {
  switch (p[0]) {
    case 1: return CellColor::indexed(p[1]);
    case 2: return CellColor::rgb(p[1], p[2], p[3]);
    // Any kind byte other than 1 or 2 reads back as the default colour.
    default: return {};
  }
}

// Everything of a cell but its character, compared as the bytes it is laid
// out in: runs are found by comparing every cell of a row with the last.
constexpr std::size_t kStyleAt = offsetof(GridCell, fg);
static_assert(std::is_standard_layout_v<GridCell> && kStyleAt == sizeof(char32_t) &&
                  sizeof(GridCell) == kStyleAt + 2 * sizeof(CellColor) + 2,
              "a cell's style bytes have no padding");
// Compares the two colours and the two trailing bytes without looking at the character, which the
// static_assert above keeps free of padding.
bool same_style(const GridCell& a, const GridCell& b) {
  return std::memcmp(reinterpret_cast<const unsigned char*>(&a) + kStyleAt,
                     reinterpret_cast<const unsigned char*>(&b) + kStyleAt, sizeof(GridCell) - kStyleAt) == 0;
}

}  // namespace

ScrollbackRow::ScrollbackRow(const GridRow& row, std::size_t used) {
  // `used` is clamped to the row's length and to the 16-bit field it is stored in.
  used = std::min({used, row.cells.size(), std::size_t(0xFFFF)});
  // A row with no cells to keep, no marks and no wrap keeps no block, so `block_` stays null.
  if (used == 0 && row.marks.empty() && !row.wraps) return;
  // Sized first, so that the row takes one allocation of its exact size.
  std::size_t runs = 0;
  // OR-ing keeps the highest bit of any character, so the total is 0x80 or above exactly when some
  // character is. For example, 'A' | 0xE9 gives 0xE9, which makes the row wide.
  char32_t all_chars = 0;  // every character's bits: 0x80 or above when any is
  for (std::size_t c = 0, count = 0; c < used; ++c) {
    const GridCell& cell = row.cells[c];
    all_chars |= cell.ch;
    // This counting pass must split runs at the same places as the writing pass below, including
    // the split after 0xFFFF cells, or the allocation would be sized wrong.
    if (c > 0 && count < 0xFFFF && same_style(cell, row.cells[c - 1])) {
      ++count;
    } else {
      ++runs;
      count = 1;
    }
  }
  const bool wide = all_chars >= 0x80;
  std::size_t mark_units = 0;
  for (const auto& m : row.marks) mark_units += 2 + m.more.size();
  // For example, 10 ASCII cells in 2 runs with one single-character mark take sizeof(Block) + 2
  // runs + 12 character bytes + 3 mark units.
  const std::size_t size = sizeof(Block) + runs * sizeof(Run) + Block::char_bytes(used, wide) +
                           mark_units * sizeof(char32_t);
  // The raw allocation is paired with the explicit `~Block()` and `operator delete` in the
  // destructor.
  void* raw = ::operator new(size);
  auto* b = new (raw) Block;
  b->mark_units = std::uint32_t(mark_units);
  b->used = std::uint16_t(used);
  b->runs = std::uint16_t(runs);
  b->wide_chars = wide;
  b->wraps = row.wraps;
  auto* out = static_cast<unsigned char*>(raw) + sizeof(Block);
  for (std::size_t c = 0; c < used;) {
    const GridCell& first = row.cells[c];
    std::size_t n = 1;
    while (c + n < used && n < 0xFFFF && same_style(row.cells[c + n], first)) ++n;
    const Run run{pack(first.fg), pack(first.bg), first.width, first.attrs, std::uint16_t(n)};
    std::memcpy(out, &run, sizeof(Run));
    out += sizeof(Run);
    c += n;
  }
  for (std::size_t c = 0; c < used; ++c) {
    const char32_t ch = row.cells[c].ch;
    if (wide) {
      std::memcpy(out + c * sizeof(char32_t), &ch, sizeof(char32_t));
    } else {
      // Truncating to a byte loses nothing here, since the narrow form is chosen only when all
      // characters are below 0x80.
      out[c] = static_cast<unsigned char>(ch);
    }
  }
  // Skips the padding, so the marks start at the aligned offset that `Block::marks()` computes.
  out += Block::char_bytes(used, wide);
  for (const auto& m : row.marks) {
    const char32_t head[2] = {char32_t(m.col), char32_t(m.more.size())};
    std::memcpy(out, head, sizeof head);
    out += sizeof head;
    std::memcpy(out, m.more.data(), m.more.size() * sizeof(char32_t));
    out += m.more.size() * sizeof(char32_t);
  }
  // The block is published only once it is fully written.
  block_ = b;
}

ScrollbackRow::ScrollbackRow(const ScrollbackRow& other) noexcept : block_(other.block_) {
  // The source already holds a reference, so a relaxed increment cannot race with freeing.
  if (block_ != nullptr) block_->refs.fetch_add(1, std::memory_order_relaxed);
}

ScrollbackRow::~ScrollbackRow() {
  // acq_rel makes every other owner's last use happen before the block is destroyed by whoever
  // drops the count to zero.
  if (block_ != nullptr && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block_->~Block();
    ::operator delete(static_cast<void*>(block_));
  }
}

std::size_t ScrollbackRow::used() const { return block_ != nullptr ? block_->used : 0; }
bool ScrollbackRow::wraps() const { return block_ != nullptr && block_->wraps; }

// Sums run lengths until `col` falls inside one, so the cost grows with the number of runs. With
// runs of 3 and 5, column 4 lies in the second run (start 3). Columns at or past `used` are
// default blanks.
GridCell ScrollbackRow::cell(std::size_t col) const {
  if (block_ == nullptr || col >= block_->used) return GridCell{};
  std::size_t start = 0;
  for (std::size_t i = 0; i < block_->runs; ++i) {
    const Run run = block_->run(i);
    if (col < start + run.count) {
      return GridCell{block_->ch(col), unpack_color(run.fg), unpack_color(run.bg), run.width, run.attrs};
    }
    start += run.count;
  }
  return GridCell{};
}

// Walks the mark area by head plus length. The view points into the shared block and lives as long
// as any copy of this row.
std::u32string_view ScrollbackRow::marks_at(std::size_t col) const {
  if (block_ == nullptr) return {};
  const char32_t* m = block_->marks();
  for (std::size_t i = 0; i < block_->mark_units; i += 2 + m[i + 1]) {
    if (m[i] == col) return {m + i + 2, m[i + 1]};
  }
  return {};
}

// The result has exactly `used` cells and is not padded to the grid's width; callers resize it.
// Marks go through `add_mark`, so `marks_end` is rebuilt.
GridRow ScrollbackRow::unpack() const {
  GridRow row;
  if (block_ == nullptr) return row;
  const Block& b = *block_;
  row.cells.reserve(b.used);
  std::size_t col = 0;
  for (std::size_t i = 0; i < b.runs; ++i) {
    const Run run = b.run(i);
    const CellColor fg = unpack_color(run.fg), bg = unpack_color(run.bg);
    for (std::size_t k = 0; k < run.count; ++k, ++col) {
      row.cells.push_back(GridCell{b.ch(col), fg, bg, run.width, run.attrs});
    }
  }
  const char32_t* m = b.marks();
  for (std::size_t i = 0; i < b.mark_units; i += 2 + m[i + 1]) {
    row.add_mark(GridMark{std::uint16_t(m[i]), std::u32string(m + i + 2, m[i + 1])});
  }
  row.used = b.used;
  row.wraps = b.wraps;
  return row;
}

std::uint64_t Grid::first_stamp() {
  // Each grid draws its stamps from a range of its own (2^44 changes), so
  // no two grids of the process ever give the same stamp.
  static std::atomic<std::uint64_t> next_range{0};
  // The counter is shifted into the top bits, so the n-th grid's stamps start at n × 2^44.
  // `restamp` pre-increments, so the range start itself is never handed out.
  return next_range.fetch_add(1) << 44;
}

Grid::Grid(int rows, int cols, std::size_t scrollback)
    : rows_(rows), cols_(cols), scrollback_cap_(scrollback) {
  GridRow row;
  row.cells.assign(std::size_t(cols), GridCell{});
  rows_v_.assign(std::size_t(rows), row);
  alt_rows_.assign(std::size_t(rows), row);
  // Every row is a copy of `row` with stamp 0, so each is restamped to give every row a distinct
  // stamp.
  for (auto* ring : {&rows_v_, &alt_rows_}) {
    for (std::size_t r = 0; r < ring->size(); ++r) restamp((*ring)[r]);
  }
}

void Grid::clear_row(GridRow& row, int c0, int c1) {
  restamp(row);
  const GridCell b = blank();
  row.drop_marks(std::size_t(c0), std::size_t(c1));
  // A coloured blank must be stored in every cleared cell, so `used` grows to cover them.
  if (b != GridCell{}) {
    std::fill(row.cells.begin() + c0, row.cells.begin() + c1, b);
    row.used = std::max(row.used, std::size_t(c1));
  } else if (std::size_t(c1) >= row.used) {
    // Cells past `used` are default blanks already.
    if (std::size_t(c0) < row.used) std::fill(row.cells.begin() + c0, row.cells.begin() + std::ptrdiff_t(row.used), b);
    row.used = std::min(row.used, std::size_t(c0));
  } else {
    std::fill(row.cells.begin() + c0, row.cells.begin() + c1, b);
  }
  if (c1 >= cols_) row.wraps = false;  // its end is gone
}

// Looks only at characters, so a row of coloured blanks counts as blank.
bool Grid::row_is_blank(const GridRow& row) {
  return std::all_of(row.cells.begin(), row.cells.end(), [](const GridCell& c) { return c.ch == 0; });
}

void Grid::push_scrollback(GridRow& row) {
  // A cap of zero disables the scrollback entirely.
  if (scrollback_cap_ == 0) return;
  // Kept without its trailing default blanks.
  std::size_t used = std::min(row.used, row.cells.size());
  while (used > 0 && trimmable(row.cells[used - 1])) --used;
  // The oldest row is dropped first, so the size never exceeds the cap.
  if (scrollback_.size() == scrollback_cap_) scrollback_.pop_front();
  scrollback_.emplace_back(row, used);
  // Counted so that `follow` can tell how many rows to copy.
  ++scrollback_pushes_;
}

bool Grid::pop_scrollback(GridRow& into) {
  if (scrollback_.empty()) return false;
  into = scrollback_.back().unpack();
  scrollback_.pop_back();
  // Taking a row back is not a push, so followers see a reshape and copy the whole scrollback.
  ++scrollback_reshapes_;
  return true;
}

void Grid::clear_scrollback() {
  // An already empty scrollback counts no reshape.
  if (scrollback_.empty()) return;
  scrollback_.clear();
  ++scrollback_reshapes_;
}

void Grid::follow(const Grid& from) {
  rows_ = from.rows_;
  cols_ = from.cols_;
  scrollback_cap_ = from.scrollback_cap_;
  alt_ = from.alt_;
  pen = from.pen;
  rows_v_.follow(from.rows_v_);
  alt_rows_.follow(from.alt_rows_);
  // Unsigned difference of the push counters: how many rows were pushed since the last follow.
  const std::uint64_t pushed = from.scrollback_pushes_ - scrollback_pushes_;
  // A reshape, or more pushes than `from` still holds, means the new rows cannot all be found at
  // its end, so the whole deque is copied; the rows share their blocks rather than duplicating
  // them.
  if (scrollback_reshapes_ != from.scrollback_reshapes_ || pushed > from.scrollback_.size()) {
    scrollback_ = from.scrollback_;
  } else {
    // Only pushes since the last call: the newest rows are appended, and as
    // many of the oldest dropped as `from` dropped.
    for (std::size_t i = from.scrollback_.size() - std::size_t(pushed); i < from.scrollback_.size(); ++i) {
      scrollback_.push_back(from.scrollback_[i]);
    }
    while (scrollback_.size() > from.scrollback_.size()) scrollback_.pop_front();
  }
  scrollback_pushes_ = from.scrollback_pushes_;
  scrollback_reshapes_ = from.scrollback_reshapes_;
}

void Grid::put(int row, int col, const std::uint32_t* chars, int width) {
  // Positions off the grid are ignored.
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
  GridRow& r = buffer()[std::size_t(row)];
  // A width of 0 or less is treated as one column.
  const int w = std::max(width, 1);
  // Half a wide glyph is left only where the new one starts on a covered
  // cell (width 0) or the cell after it is one.
  const int end = std::min(col + w, cols_);
  // Only one cell past the new glyph is checked, for a covered half of a glyph to its right.
  if (r.cells[std::size_t(col)].width == 0 || (end < cols_ && r.cells[std::size_t(end)].width == 0)) {
    split_overwritten(r, col, w);
  }
  r.drop_marks(std::size_t(col), std::size_t(col + w));
  r.stamp = ++stamp_;
  GridCell& cell = r.cells[std::size_t(col)];
  cell = pen;
  cell.ch = chars[0];
  cell.width = std::uint8_t(w);
  // `chars[1]` is read only when `chars[0]` is nonzero, since the list ends at its first 0.
  if (chars[0] != 0 && chars[1] != 0) add_marks(r, col, chars);
  if (w > 1) cover(r, col, w);
  // A wide glyph clipped at the right edge extends `used` only to the edge.
  r.used = std::max(r.used, std::size_t(end));
}

void Grid::join_marks(int row, int col, std::u32string_view marks) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_ || marks.empty()) return;
  GridRow& r = buffer()[std::size_t(row)];
  GridCell& cell = r.cells[std::size_t(col)];
  // A covered cell holds no character to attach marks to.
  if (cell.ch == kCoveredCell) return;
  // A blank takes the marks on a space, as terminals show them.
  if (cell.ch == 0) {
    cell.ch = U' ';
    r.used = std::max(r.used, std::size_t(col) + 1);
  }
  // The mark is created empty when missing; `marks` is not empty, so it receives at least one
  // character. For example, a mark already holding 3 characters accepts only 2 of 4 new ones.
  auto it = std::find_if(r.marks.begin(), r.marks.end(), [&](const GridMark& m) { return m.col == col; });
  if (it == r.marks.end()) {
    r.add_mark(GridMark{std::uint16_t(col), {}});
    it = r.marks.end() - 1;
  }
  // The base and five more, as a glyph put whole keeps.
  const std::size_t room = it->more.size() < 5 ? 5 - it->more.size() : 0;
  it->more.append(marks.substr(0, room));
  if (it->more.empty()) r.marks.erase(it);
  restamp(r);
}

void Grid::add_marks(GridRow& row, int col, const std::uint32_t* chars) {
  GridMark mark{std::uint16_t(col), {}};
  // Copies at most `chars[1]`..`chars[5]`, stopping at the first 0.
  for (int i = 1; i < 6 && chars[i] != 0; ++i) mark.more += char32_t(chars[i]);
  row.add_mark(std::move(mark));
}

void Grid::split_overwritten(GridRow& row, int col, int width) {
  restamp(row);
  // Only the character and width are reset; the cell keeps its colours and attributes.
  auto blank = [](GridCell& c) {
    c.ch = 0;
    c.width = 1;
  };
  // For example, with a wide glyph at 4–5, a put at 5 finds the covered cell and blanks the
  // glyph's head at 4 along with its marks.
  if (row.cells[std::size_t(col)].ch == kCoveredCell && col > 0) {
    GridCell& left = row.cells[std::size_t(col - 1)];
    if (left.width > 1) {
      blank(left);
      row.drop_marks(std::size_t(col - 1), std::size_t(col));
    }
  }
  const int end = std::min(col + width, cols_);
  // With width 0, as scroll passes it, `end` is `col` itself, so a covered cell at `col` is
  // blanked.
  if (end < cols_ && row.cells[std::size_t(end)].ch == kCoveredCell) blank(row.cells[std::size_t(end)]);
}

void Grid::cover(GridRow& row, int col, int width) {
  // Covered cells take the pen's style with width 0 and stop at the right edge, so a glyph at the
  // last column covers nothing.
  for (int k = 1; k < width && col + k < cols_; ++k) {
    GridCell& covered = row.cells[std::size_t(col + k)];
    covered = pen;
    covered.ch = kCoveredCell;
    covered.width = 0;
  }
}

void Grid::erase(int r0, int r1, int c0, int c1) {
  r0 = std::clamp(r0, 0, rows_);
  r1 = std::clamp(r1, 0, rows_);
  c0 = std::clamp(c0, 0, cols_);
  c1 = std::clamp(c1, 0, cols_);
  if (c0 >= c1) return;
  for (int r = r0; r < r1; ++r) {
    GridRow& row = buffer()[std::size_t(r)];
    // A full-width erase needs no split, because no glyph can straddle the row's ends.
    if (c0 > 0 || c1 < cols_) split_overwritten(row, c0, c1 - c0);
    clear_row(row, c0, c1);
  }
}

void Grid::move(int dr0, int dc0, int sr0, int sc0, int nrows, int ncols) {
  // Negative origins are rejected; the counts are clipped so both rectangles fit the grid.
  if (dr0 < 0 || dc0 < 0 || sr0 < 0 || sc0 < 0) return;
  nrows = std::min({nrows, rows_ - dr0, rows_ - sr0});
  ncols = std::min({ncols, cols_ - dc0, cols_ - sc0});
  if (nrows <= 0 || ncols <= 0) return;
  auto& buf = buffer();
  auto copy_row = [&](int i) {
    GridRow& dst = buf[std::size_t(dr0 + i)];
    // Copying first also lets a horizontal move within one row overlap safely.
    const GridRow src = buf[std::size_t(sr0 + i)];  // a copy: the rows may be one
    restamp(dst);
    std::copy_n(src.cells.begin() + sc0, ncols, dst.cells.begin() + dc0);
    dst.used = std::max(dst.used, std::size_t(dc0 + ncols));
    // The destination's own marks in range are dropped, then the source's are re-added, shifted by
    // `dc0 - sc0`.
    dst.drop_marks(std::size_t(dc0), std::size_t(dc0 + ncols));
    for (const auto& m : src.marks) {
      if (m.col >= sc0 && m.col < sc0 + ncols) dst.add_mark({std::uint16_t(m.col - sc0 + dc0), m.more});
    }
  };
  // Rows are copied top-down when the destination is above and bottom-up otherwise, so no source
  // row is overwritten before it is read.
  if (dr0 <= sr0) {
    for (int i = 0; i < nrows; ++i) copy_row(i);
  } else {
    for (int i = nrows - 1; i >= 0; --i) copy_row(i);
  }
}

void Grid::scroll(int r0, int r1, int c0, int c1, int down, int right) {
  r0 = std::clamp(r0, 0, rows_);
  r1 = std::clamp(r1, 0, rows_);
  c0 = std::clamp(c0, 0, cols_);
  c1 = std::clamp(c1, 0, cols_);
  const int height = r1 - r0, width = c1 - c0;
  if (height <= 0 || width <= 0) return;
  auto& buf = buffer();
  const bool full_width = c0 == 0 && c1 == cols_;

  if (right == 0 && full_width) {
    if (down > 0) {
      const int n = std::min(down, height);
      // Only rows leaving the top of the primary screen are kept. They are copied into the
      // scrollback before the rotation reuses their row objects.
      if (r0 == 0 && !alt_) {
        for (int i = 0; i < n; ++i) push_scrollback(buf[std::size_t(i)]);
      }
      rotate_rows(r0, r1, n);
      // For example, r0 0, r1 24, down 2: rows 0 and 1 are pushed, the ring turns by 2, and the
      // rows now at 22 and 23 (the old 0 and 1) are cleared.
      for (int r = r1 - n; r < r1; ++r) clear_row(buf[std::size_t(r)], 0, cols_);
    } else if (down < 0) {
      const int n = std::min(-down, height);
      // Rotating by height − n brings the last n rows to the top, where they are cleared.
      rotate_rows(r0, r1, height - n);
      for (int r = r0; r < r0 + n; ++r) clear_row(buf[std::size_t(r)], 0, cols_);
    }
    return;
  }
  // A shift as large as the region leaves nothing to move.
  if (std::abs(down) >= height || std::abs(right) >= width) {
    erase(r0, r1, c0, c1);
    return;
  }
  if (down == 0) {
    // Characters deleted or inserted inside a wide glyph leave no half of it.
    for (int r = r0; r < r1; ++r) {
      GridRow& row = buf[std::size_t(r)];
      // Deleting cells at `c0` splits glyphs over the `right` cells removed. Inserting splits at
      // `c0` and at `c1 + right`, where cells are pushed out of the region.
      if (right > 0) {
        split_overwritten(row, c0, right);
      } else {
        split_overwritten(row, c0, 0);
        split_overwritten(row, c1 + right, 0);
      }
    }
  }
  // Source and destination of what stays, then the vacated strips.
  const int move_rows = height - std::abs(down), move_cols = width - std::abs(right);
  const int sr = down >= 0 ? r0 + down : r0, dr = down >= 0 ? r0 : r0 - down;
  const int sc = right >= 0 ? c0 + right : c0, dc = right >= 0 ? c0 : c0 - right;
  move(dr, dc, sr, sc, move_rows, move_cols);
  if (down > 0) erase(r1 - down, r1, c0, c1);
  if (down < 0) erase(r0, r0 - down, c0, c1);
  if (right > 0) erase(r0, r1, c1 - right, c1);
  if (right < 0) erase(r0, r1, c0, c0 - right);
}

void Grid::rotate_rows(int r0, int r1, int n) {
  RowRing& ring = buffer();
  // The whole buffer turns its ring in constant time. A partial region first straightens the ring,
  // which costs a rotation of all rows when the top is not slot 0.
  if (r0 == 0 && r1 == rows_) {
    ring.turn(n);
    return;
  }
  auto& rows = ring.straight();
  std::rotate(rows.begin() + r0, rows.begin() + r0 + n, rows.begin() + r1);
}

void Grid::resize(int new_rows, int new_cols, int cursor_row, int& delta_row) {
  const GridCell saved_pen = pen;
  // Cleared during resize so that scrolls and clears inside it leave default blanks rather than
  // the pen's background; the pen is restored at the end.
  pen = GridCell{};
  if (!alt_ && new_rows < rows_) {
    // Rows that no longer fit go to the scrollback, keeping the cursor's row
    // and what stands above the first blank row after it.
    int first_blank = rows_;
    // Scans up through the rows that will be cut and stops at text or the cursor row. For example,
    // rows 24 → 20 with rows 22–23 blank and 21 holding text gives first_blank 22, so 2 rows go to
    // the scrollback and delta_row drops by 2.
    for (int r = rows_ - 1; r >= new_rows; --r) {
      if (!row_is_blank(rows_v_[std::size_t(r)]) || r == cursor_row) break;
      first_blank = r;
    }
    if (first_blank > new_rows) {
      const int n = first_blank - new_rows;
      scroll(0, rows_, 0, cols_, n, 0);
      delta_row -= n;
    }
  }
  for (auto* ring : {&rows_v_, &alt_rows_}) {
    auto& buf = ring->straight();
    // Both buffers are straightened so that truncating and appending act on the true bottom rows.
    buf.resize(std::size_t(new_rows));
    for (auto& row : buf) {
      restamp(row);
      row.cells.resize(std::size_t(new_cols), GridCell{});
      row.used = std::min(row.used, std::size_t(new_cols));
      row.drop_marks(std::size_t(new_cols), std::size_t(-1));
      // A wide character cut by the new edge becomes a blank.
      if (!row.cells.empty() && row.cells.back().width == 2) {
        row.cells.back() = GridCell{};
        row.drop_marks(row.cells.size() - 1, row.cells.size());
      }
    }
  }
  const int old_rows = rows_;
  rows_ = new_rows;
  cols_ = new_cols;
  if (!alt_ && new_rows > old_rows) {
    // Each row taken back from the scrollback is placed on top by turning the ring up one, which
    // reuses a bottom row that the resize just added as blank. The loop stops early when the
    // scrollback runs out.
    for (int added = new_rows - old_rows; added > 0; --added) {
      GridRow back;
      if (!pop_scrollback(back)) break;
      rows_v_.turn(-1);
      GridRow& top = rows_v_[0];
      restamp(top);
      top.cells = std::move(back.cells);
      top.marks = std::move(back.marks);
      top.marks_end = back.marks_end;
      top.used = std::min(back.used, std::size_t(new_cols));
      top.wraps = back.wraps;
      top.cells.resize(std::size_t(new_cols), GridCell{});
      top.drop_marks(std::size_t(new_cols), std::size_t(-1));
      if (top.cells.back().width == 2) top.cells.back() = GridCell{};
      // Each row pulled back moves the cursor down by one.
      ++delta_row;
    }
  }
  pen = saved_pen;
}

}  // namespace nolva::pty
