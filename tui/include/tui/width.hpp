// Terminal column widths of Unicode scalars and strings: the character width
// a cell takes and the width a whole string takes. Owns the width tables;
// fitting and wrapping text are the application's text helpers.
#pragma once

#include <cstddef>
#include <string_view>

namespace tui {

// Columns of one scalar: C0, DEL and C1 controls 0; East Asian wide and
// fullwidth 2; non-spacing and enclosing marks, default-ignorable characters
// and Hangul medial and final jamo 0; everything else 1 (ambiguous included).
int char_width(char32_t c);

// Columns of a whole string: character widths, except that everything up to
// U+00A0 counts 1 (controls too), CR before LF counts 0, emoji sequences
// (ZWJ, skin tone, presentation, keycap, flag, tag) count 2, a text
// presentation selector makes its emoji 1, and lam-alef counts as one glyph.
std::size_t str_width(std::string_view s);

// U+200D, the joiner of emoji sequences.
inline constexpr char32_t kZeroWidthJoiner = 0x200D;

}  // namespace tui
