// Width tables: utf8proc's East Asian widths and categories with the few
// adjustments terminals make (controls, ignorables, jamo, emoji sequences).
#include "tui/width.hpp"

#include <utf8proc.h>

#include "tui/buffer.hpp"

namespace tui {

namespace {

const utf8proc_property_t* props(char32_t c) {
  return utf8proc_get_property(utf8proc_int32_t(c));
}

bool is_pictographic(char32_t c) {
  return c <= 0x10FFFF && props(c)->boundclass == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
}
bool is_regional_indicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool is_skin_tone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
bool is_keycap_base(char32_t c) { return (c >= '0' && c <= '9') || c == '#' || c == '*'; }
bool is_alef(char32_t c) { return c == 0x622 || c == 0x623 || c == 0x625 || c == 0x627; }

}  // namespace

int char_width(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  if (c <= 0xA0) return 1;
  if (c > 0x10FFFF) return 1;
  if (c >= 0x1160 && c <= 0x11FF) return 0;  // medial and final jamo
  const auto* p = props(c);
  if (p->ignorable) return 0;
  if (p->category == UTF8PROC_CATEGORY_MN || p->category == UTF8PROC_CATEGORY_ME) return 0;
  return utf8proc_charwidth(utf8proc_int32_t(c)) >= 2 ? 2 : 1;
}

std::size_t str_width(std::string_view s) {
  // ASCII alone is a column a byte, but for a carriage return before a line
  // feed; nothing in it joins or changes the width of what follows.
  std::size_t crlf = 0, k = 0;
  for (; k < s.size() && static_cast<unsigned char>(s[k]) < 0x80; ++k)
    if (s[k] == '\r' && k + 1 < s.size() && s[k + 1] == '\n') ++crlf;
  if (k == s.size()) return s.size() - crlf;
  // Widths are summed per scalar; `glyph` is what the current visible glyph
  // has contributed so far, so sequences can be brought to their own width.
  long total = 0;
  int glyph = 0;
  char32_t base = 0;           // first scalar of the current glyph
  char32_t prev = 0;           // scalar just before this one
  bool emoji = false;          // the current glyph is an emoji (sequence)
  bool ri_open = false;        // an unpaired regional indicator precedes
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = next_scalar(s, i);
    int w = 0;
    bool starts_glyph = false;
    if (c <= 0xA0) {
      w = (c == '\r' && i < s.size() && s[i] == '\n') ? 0 : 1;
      starts_glyph = true;
    } else if (prev == kZeroWidthJoiner && emoji && is_pictographic(c)) {
      w = 0;  // joined into the emoji before
    } else if (c == 0xFE0F) {
      if ((emoji || is_keycap_base(base)) && prev == base && glyph == 1) w = 1;
      if (is_pictographic(base)) emoji = true;
    } else if (c == 0xFE0E) {
      if (emoji && prev == base && glyph == 2) w = -1;
      emoji = false;
    } else if (is_skin_tone(c) && emoji) {
      w = 0;
    } else if (c == 0x20E3 && is_keycap_base(base)) {
      w = 2 - glyph;
      emoji = true;
    } else if (is_regional_indicator(c)) {
      w = 1;
      if (ri_open) {
        ri_open = false;
        emoji = true;
      } else {
        starts_glyph = true;
      }
    } else if (is_alef(c) && prev == 0x644) {
      w = 0;
    } else {
      w = char_width(c);
      starts_glyph = w > 0;
    }
    if (starts_glyph) {
      base = c;
      glyph = 0;
      emoji = is_pictographic(c);
      ri_open = is_regional_indicator(c);
    }
    if (!is_regional_indicator(c)) ri_open = ri_open && starts_glyph;
    glyph += w;
    total += w;
    prev = c;
  }
  return total < 0 ? 0 : std::size_t(total);
}

}  // namespace tui
