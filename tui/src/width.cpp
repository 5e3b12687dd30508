// Width tables: utf8proc's East Asian widths, categories and grapheme breaks
// with the few adjustments terminals make (controls, ignorables, jamo, emoji
// sequences).
#include "tui/width.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstring>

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
constexpr char32_t kLam = 0x644;

// The columns a cluster takes, fed one character at a time: each adds its
// own width, but for the characters of an emoji sequence, which bring their
// glyph to its own width. `glyph` is what the current glyph has taken so far.
struct GlyphWidths {
  char32_t base = 0;     // first character of the current glyph
  char32_t prev = 0;     // the character before this one
  int glyph = 0;
  bool emoji = false;    // the current glyph is an emoji (sequence)
  bool ri_open = false;  // an unpaired regional indicator precedes
  bool started = false;  // the last character began a glyph of its own

  int add(char32_t c) {
    int w = 0;
    bool starts = false;
    if (c <= 0xA0) {
      w = 1;  // controls too: they are drawn as a stand-in
      starts = true;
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
        starts = true;
      }
    } else if (is_alef(c) && prev == kLam) {
      w = 0;
    } else {
      w = char_width(c);
      starts = w > 0;
    }
    if (starts) {
      base = c;
      glyph = 0;
      emoji = is_pictographic(c);
      ri_open = is_regional_indicator(c);
    }
    if (!is_regional_indicator(c)) ri_open = ri_open && starts;
    glyph += w;
    prev = c;
    started = starts;
    return w;
  }
};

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

bool joins_cluster(char32_t prev, char32_t c, std::int32_t& state) {
  // Asked first whatever the answer, so that the state follows the text.
  const bool breaks = utf8proc_grapheme_break_stateful(utf8proc_int32_t(prev), utf8proc_int32_t(c), &state);
  if (is_control(c)) return false;
  if (!breaks) return true;
  return char_width(c) == 0 || prev == kZeroWidthJoiner || (is_alef(c) && prev == kLam);
}

Cluster next_cluster_measured(std::string_view s, std::size_t i) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  GlyphWidths widths;
  std::size_t at = i;
  char32_t prev = next_scalar(s, at);
  int width = widths.add(prev);
  std::int32_t state = 0;
  while (at < s.size()) {
    // An ASCII character after ASCII never joins it.
    if (bytes[at] < 0x80 && prev < 0x80) break;
    std::size_t next = at;
    const char32_t c = next_scalar(s, next);
    if (!joins_cluster(prev, c, state)) break;
    const int w = widths.add(c);
    if (widths.started && width > 0 && width + w > 2) break;
    width += w;
    prev = c;
    at = next;
  }
  return {at, std::max(width, 0)};
}

Continuation continue_cluster(std::string_view before, std::string_view text) {
  // ASCII joins nothing before it, or joins without changing a width.
  if (before.empty() || text.empty() || static_cast<unsigned char>(text[0]) < 0x80) return {};
  // The cluster measured again with the start of the text after it; a
  // continuation longer than the look-ahead is cut at a character.
  constexpr std::size_t kLookAhead = 64;
  std::array<char, Cell::kLongSymbolCap + kLookAhead> joined;
  std::size_t kept = std::min(before.size(), Cell::kLongSymbolCap);
  while (kept < before.size() && kept > 0 && (static_cast<unsigned char>(before[kept]) & 0xC0) == 0x80) --kept;
  std::size_t ahead = std::min(text.size(), kLookAhead);
  while (ahead < text.size() && ahead > 0 && (static_cast<unsigned char>(text[ahead]) & 0xC0) == 0x80) --ahead;
  std::memcpy(joined.data(), before.data(), kept);
  std::memcpy(joined.data() + kept, text.data(), ahead);
  const Cluster c = next_cluster(std::string_view(joined.data(), kept + ahead), 0);
  if (c.end <= kept) return {};
  return {c.end - kept, c.width};
}

std::size_t str_width(std::string_view s) {
  // ASCII alone is a column a byte, but for a carriage return before a line
  // feed; nothing in it joins or changes the width of what follows.
  std::size_t crlf = 0, k = 0;
  for (; k < s.size() && static_cast<unsigned char>(s[k]) < 0x80; ++k)
    if (s[k] == '\r' && k + 1 < s.size() && s[k + 1] == '\n') ++crlf;
  if (k == s.size()) return s.size() - crlf;
  std::size_t total = 0;
  for (std::size_t i = 0; i < s.size();) {
    const Cluster c = next_cluster(s, i);
    total += std::size_t(c.width);
    if (s[i] == '\r' && c.end == i + 1 && c.end < s.size() && s[c.end] == '\n') --total;
    i = c.end;
  }
  return total;
}

}  // namespace tui
