// The screen model of a hosted child: libvterm's parser and state over a
// grid and scrollback of our own, and the input modes libvterm does not
// expose, tracked from the same bytes. It owns no pseudo console and decides
// no publication.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "nolva_pty/input.hpp"

namespace nolva::pty {

// A cell colour as the child set it: the default, an entry of the 256-colour
// table, or 24-bit RGB.
struct CellColor {
  enum class Kind : std::uint8_t { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  std::uint8_t index = 0;
  std::uint8_t r = 0, g = 0, b = 0;

  static constexpr CellColor indexed(std::uint8_t i) { return {Kind::Indexed, i, 0, 0, 0}; }
  static constexpr CellColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {Kind::Rgb, 0, r, g, b}; }
  friend constexpr bool operator==(const CellColor&, const CellColor&) = default;
};

// One cell as shown. `text` is empty for a blank cell and for the cell a wide
// character covers; it holds the character and its combining marks.
struct ScreenCell {
  static constexpr std::size_t kTextCap = 24;

  CellColor fg;
  CellColor bg;
  bool bold = false;
  bool dim = false;
  bool italic = false;
  bool underline = false;
  bool inverse = false;
  std::uint8_t width = 1;  // 2 for a wide character, 0 for the cell it covers

  std::string_view text() const { return {bytes_.data(), len_}; }
  void set_text(std::string_view s);

 private:
  std::array<char, kTextCap> bytes_{};
  std::uint8_t len_ = 0;
};

inline constexpr char32_t kCoveredCell = 0xFFFFFFFF;

// One cell as the model keeps it, without its combining marks.
struct GridCell {
  char32_t ch = 0;  // 0 blank; kCoveredCell for the second half of a wide character
  CellColor fg;
  CellColor bg;
  std::uint8_t width = 1;
  std::uint8_t attrs = 0;  // bit 0 bold, 1 italic, 2 underline, 3 inverse, 4 dim

  static constexpr std::uint8_t kBold = 1, kItalic = 2, kUnderline = 4, kInverse = 8, kDim = 16;
  friend bool operator==(const GridCell&, const GridCell&) = default;
};

// Row and column, 0-based.
struct CellPos {
  std::uint16_t row = 0;
  std::uint16_t col = 0;
  friend constexpr bool operator==(const CellPos&, const CellPos&) = default;
};

class Screen {
 public:
  // `answers`: whether what the model writes back to the child (device
  // attribute answers and the like) is kept for `take_answers`.
  Screen(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback, bool answers = false);
  // A model that is never fed: it shows what the model it follows showed at
  // the last `follow`. `feed` and `resize` leave it as it is.
  static Screen follower(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback);
  ~Screen();
  Screen(Screen&&) noexcept;
  Screen& operator=(Screen&&) noexcept;
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void feed(std::string_view bytes);
  // Makes this follower show what `leader` shows now: its cells, scrollback,
  // cursor, modes and scrollback offset, as if it had been fed the same
  // bytes. Rows unchanged since the last call are not copied, and scrolled
  // off rows are shared, not copied.
  void follow(const Screen& leader);
  // The bytes the model wrote back since the last take.
  std::string take_answers();
  // Drops the model's own answer to the cursor-position request that ended
  // the bytes just fed; the session answers those itself.
  void drop_cursor_report();

  // A 0 becomes 1.
  void resize(std::uint16_t rows, std::uint16_t cols);
  std::uint16_t rows() const;
  std::uint16_t cols() const;
  CellPos cursor() const;

  bool cursor_hidden() const;
  bool alternate_screen() const;
  bool application_cursor() const;
  bool application_keypad() const;
  bool bracketed_paste() const;
  MouseProtocolMode mouse_mode() const;
  MouseProtocolEncoding mouse_encoding() const;

  // Scrollback lines held (none on the alternate screen).
  std::size_t scrollback_len() const;
  // Lines back from the bottom that the view shows, for the buffer in use.
  std::size_t scrollback_offset() const;
  // Clamped to the scrollback held; always 0 on the alternate screen.
  void set_scrollback_offset(std::size_t offset);

  // The cell at (row, col) of the screen as shown (the scrollback offset
  // counted); none outside the screen.
  std::optional<ScreenCell> cell(std::uint16_t row, std::uint16_t col) const;
  // Fills `out`; false outside the screen. The form drawing uses, free of
  // allocation.
  bool cell_into(std::uint16_t row, std::uint16_t col, ScreenCell& out) const;
  // The cells of a shown row as the model keeps them, for drawers that take
  // a row whole: cells past the span are default blanks, and each cell shows
  // as `cell_into` gives it. False while the scrollback is shown, for a row
  // holding combining marks and outside the screen; `cell_into` serves then.
  bool plain_row(std::uint16_t row, std::span<const GridCell>& out) const;
  // Text of one shown row from `col` over `width` columns: blanks (and
  // spaces) before later text are spaces, trailing ones give nothing, a wide
  // character appears once.
  std::string row_text(std::uint16_t row, std::uint16_t col, std::uint16_t width) const;
  // Text from `from` to `to` (end column exclusive), rows joined by a line
  // feed except where a row ran on into the next.
  std::string region_text(CellPos from, CellPos to) const;
  // Whether a shown row ran on into the next by autowrap.
  bool row_wraps(std::uint16_t row) const;
  // A number that changes whenever a shown row's cells may have changed and
  // that no other row of any screen shares (but a follower's copy of the
  // row), for drawers that keep what they drew of a row; 0 (never to be
  // kept) while the scrollback is shown or outside the screen.
  std::uint64_t row_stamp(std::uint16_t row) const;

 private:
  Screen() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nolva::pty
