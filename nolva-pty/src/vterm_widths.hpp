// Character widths for libvterm 0.1.4, whose tables predate many characters
// (it takes most emoji since Unicode 10 for one column and many newer marks
// for spacing ones). Text on its way to libvterm has every character that
// libvterm would measure otherwise than the hosted screen does (`width`)
// replaced by a stand-in of the right width that carries the character; the
// glyphs libvterm reports get their characters back. C1
// controls written as UTF-8 (U+0080 to U+009F) are dropped, as terminals
// ignore them. libvterm has no hook for widths, and its tables are internal
// to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tui/width.hpp"

namespace nolva::pty {

class VtermWidths {
 public:
  // The most characters a glyph keeps, the base included.
  static constexpr std::size_t kGlyphChars = 6;
  using Glyph = std::array<std::uint32_t, kGlyphChars + 1>;

  // The bytes to give libvterm for `bytes`: the same, but for the stand-ins
  // and the C1 controls.
  // A character cut off at the end is kept back and goes with the next call
  // (libvterm 0.1.4 loses one cut at the end of a write that started with
  // ASCII). The view lives until the next call.
  std::string_view rewrite(std::string_view bytes);

  // The characters of a glyph libvterm reported (ending at a 0), its
  // stand-ins undone, into `out` (ending at a 0, at most kGlyphChars).
  // False, with `out` untouched, when the glyph holds no stand-in.
  static bool restore(const std::uint32_t* chars, Glyph& out);

  // The columns a character takes on the hosted screen: tui's width (from
  // utf8proc, as the rest of nolva draws), but for the soft hyphen, which
  // utf8proc counts as ignorable and the programs' own wcwidth, xterm and
  // tmux give a column: a program's later characters stand where it put them.
  static int width(char32_t c) { return c == 0xAD ? 1 : tui::char_width(c); }

  // The width libvterm is made to give `c`: `width` for a character libvterm
  // would measure otherwise, else none (-1), as libvterm measures it alike.
  static int mended_width(char32_t c);

  // In text `rewrite` gave: the bytes a character of no width takes at `at`
  // (a stand-in of one is taken whole), with that character in `mark`; 0
  // when none starts there.
  static std::size_t mark_at(std::string_view text, std::size_t at, char32_t& mark);
  // The first character of no width in text(from, end) that libvterm 0.1.4
  // may take as the start of a run of text (see Screen's to_vterm): one
  // that follows ASCII holding a control or an escape sequence (as does the
  // ASCII from `from` on when `in_sequence`), or, when `after_ascii`, any
  // ASCII. `end` when there is none.
  static std::size_t next_run_mark(std::string_view text, std::size_t from, std::size_t end, bool after_ascii,
                                   bool in_sequence);
  // The first ASCII byte in text(from, end) that follows a byte that is not;
  // `end` when there is none.
  static std::size_t next_ascii_after_other(std::string_view text, std::size_t from, std::size_t end);
  // In text `rewrite` gave: the bytes a character libvterm takes for two
  // columns takes at `at`, with the characters of no width after it (a
  // stand-in's included); 0 when none starts there.
  static std::size_t wide_at(std::string_view text, std::size_t at);
  // The first character in text[from, end) that libvterm takes for two
  // columns; `end` when there is none.
  static std::size_t next_wide(std::string_view text, std::size_t from, std::size_t end);

 private:
  std::string_view rewrite_into(std::string_view bytes);

  std::string held_;    // a character cut off at the end of the last call
  std::string joined_;  // that character with the bytes after it
  std::string out_;
};

}  // namespace nolva::pty
