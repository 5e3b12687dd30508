// The cell buffer: a grid of cells, each holding one grapheme's text and its
// resolved style. Drawing writes here; the frame writer diffs two buffers.
// Control characters never enter a cell: they are replaced when written.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tui/rect.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"

namespace tui {

// One cell. The symbol is kept inline (no allocation per cell); a cluster
// longer than the inline room (a family of four) is kept in the table of
// long symbols and the cell holds a pointer to it, so that cells still copy
// and compare as plain memory (one text, one pointer). A symbol is never
// longer than `kLongSymbolCap`; past that cap, or when the table is full, it
// is cut at a character boundary, and a joiner left dangling at the cut is
// dropped. The cells after the first of a wide cluster are `covered` and are
// never written out. Control characters and broken UTF-8 never enter a symbol:
// they become U+FFFD.
// A `chrome` cell holds a border or scrollbar piece put there by `put`, not
// text: copying a view's rows passes over it.
struct Cell {
  static constexpr std::size_t kSymbolCap = 22;
  // The longest symbol a cell holds, so that one cell never writes a
  // hostile file's thousand marks to the terminal.
  static constexpr std::size_t kLongSymbolCap = 256;

  // Laid out without padding and with the unused symbol bytes kept zero, so
  // that two cells compare as plain memory.
  Modifier modifier = Modifier::None;
  Color fg = Color::reset();
  Color bg = Color::reset();
  Color underline_color = Color::reset();
  bool covered = false;
  bool chrome = false;

  std::string_view symbol() const {
    if (len_ != kLongMark) [[likely]]
      return {sym_.data(), len_};
    return long_symbol();
  }
  void set_symbol(std::string_view s);
  void set_char(char32_t c);
  // Takes `o`'s symbol as it is, already made whole and clean.
  void set_symbol_of(const Cell& o) {
    sym_ = o.sym_;
    len_ = o.len_;
  }
  void set_style(const Style& s);
  Style style() const;
  void reset();

  friend bool operator==(const Cell& a, const Cell& b) { return std::memcmp(&a, &b, sizeof(Cell)) == 0; }
  // Whether the two have the same colours and modifiers: the bytes before
  // `covered`, compared as one.
  bool same_style(const Cell& o) const { return std::memcmp(this, &o, kStyleBytes) == 0; }
  static constexpr std::size_t kStyleBytes = sizeof(Modifier) + 3 * sizeof(Color);

 private:
  // `len_` of a symbol held in the table: `sym_` starts with its pointer.
  static constexpr std::uint8_t kLongMark = 0xFF;
  std::string_view long_symbol() const {
    const std::string* text = nullptr;
    std::memcpy(&text, sym_.data(), sizeof text);
    return *text;
  }
  std::array<char, kSymbolCap> sym_{' '};
  std::uint8_t len_ = 1;
};
static_assert(sizeof(const std::string*) <= Cell::kSymbolCap && Cell::kSymbolCap < 0xFF);
static_assert(sizeof(Cell) == 2 + 3 * sizeof(Color) + 2 + Cell::kSymbolCap + 1, "Cell has padding");
// Rows of cells are cleared and compared as plain memory.
static_assert(std::is_trivially_copyable_v<Cell>);

class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(Rect area);

  const Rect& area() const { return area_; }
  void resize(Rect area);  // cleared to blank cells
  void reset();            // every cell blank, default style

  Cell& at(std::uint16_t x, std::uint16_t y);
  const Cell& at(std::uint16_t x, std::uint16_t y) const;
  Cell* get(Position p);  // null outside the area

  // Writes text from (x, y), at most `max_width` columns and never past the
  // buffer's right edge; returns the position after the last cell written.
  // Each cluster (tui/width.hpp) takes one cell and `covered` cells to its
  // width; a cluster that does not fit whole ends the writing.
  Position set_stringn(std::uint16_t x, std::uint16_t y, std::string_view text,
                       std::size_t max_width, const Style& style);
  Position set_string(std::uint16_t x, std::uint16_t y, std::string_view text,
                      const Style& style) {
    return set_stringn(x, y, text, 0xFFFF, style);
  }
  // Writes a line's spans (line style under each span's) within max_width,
  // up to the first cluster that does not fit. Characters that open a span
  // and belong to the cluster the span before ended with (a mark, a
  // selector, a skin tone) join that cluster's cell, in its style, and the
  // cell group takes the joined cluster's width.
  Position set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::uint16_t max_width);
  Position set_span(std::uint16_t x, std::uint16_t y, const Span& span, std::uint16_t max_width);
  // Puts a one-column symbol (a border or bar piece) at (x, y) with the style
  // patched over the cell's, keeping wide characters around it whole; the
  // cell becomes `chrome` until text is written over it.
  void put(std::uint16_t x, std::uint16_t y, std::string_view symbol, const Style& style);
  // `put` of the symbol `glyph` holds, made once for many cells.
  void put(std::uint16_t x, std::uint16_t y, const Cell& glyph, const Style& style);
  // Every cell of the area (within the buffer) a blank with the default style.
  void blank(Rect area);
  // Patches the style of every cell of the area.
  void set_style(Rect area, const Style& style);

  const std::vector<Cell>& content() const { return cells_; }
  std::vector<Cell>& content() { return cells_; }

 private:
  // Prepares (x, y) for a symbol `width` cells wide over what was there.
  void place(std::uint16_t x, std::uint16_t y, int width);
  // The cluster a line's text last drew on its row: the column of its cell
  // and its width; width 0 when there is none.
  struct LastCluster {
    std::uint16_t x = 0;
    int width = 0;
  };
  struct Written {
    Position end;
    bool whole = true;  // every character of the text was written
  };
  // Writes `text` from (x, y) up to column `stop`, letting its start join
  // `last`, which it then updates.
  Written write_text(std::uint16_t x, std::uint16_t y, std::string_view text, std::uint16_t stop,
                     const Style& style, LastCluster& last);
  // Makes the cluster at `last` `width` columns wide in place; false, with
  // the cluster blanked, when it would pass `stop`.
  bool regroup(std::uint16_t y, LastCluster& last, int width, std::uint16_t stop);
  std::size_t index_of(std::uint16_t x, std::uint16_t y) const {
    return std::size_t(y - area_.y) * area_.width + (x - area_.x);
  }
  Rect area_{};
  std::vector<Cell> cells_;
};

// The frame being drawn: the buffer and where the cursor should stand
// (none hides it).
struct Frame {
  Buffer& buffer;
  std::optional<Position> cursor;

  Rect area() const { return buffer.area(); }
  void set_cursor(std::uint16_t x, std::uint16_t y) { cursor = Position{x, y}; }
};

// Display width of one Unicode scalar in a cell: the character width of
// tui/width.hpp, except that a control character takes one cell (it is shown
// as U+FFFD).
int cell_width(char32_t c);

// Decodes one UTF-8 scalar from `s` at `i`, advancing `i`; invalid bytes give
// U+FFFD and advance by one. ASCII, most of any text, is decoded in line.
char32_t decode_scalar(std::string_view s, std::size_t& i);
inline char32_t next_scalar(std::string_view s, std::size_t& i) {
  if (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) return static_cast<unsigned char>(s[i++]);
  return decode_scalar(s, i);
}

// Appends the UTF-8 encoding of `c`.
void append_utf8(std::string& out, char32_t c);

// True for the C0 controls, DEL and the C1 controls.
constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

}  // namespace tui
