// Stepping through the characters (Unicode scalar values) of a UTF-8 line,
// the unit every editor column counts. A byte that does not begin a valid
// sequence counts as one character of its own, so any bytes survive editing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nolva::editor {

struct DecodedChar {
  char32_t code = 0;    // U+FFFD for an invalid byte
  std::size_t len = 1;  // bytes taken, at least 1
};

// The character starting at byte `at` (which must be inside `text`).
inline DecodedChar decode_char(std::string_view text, std::size_t at) {
  const auto b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = 0;
  char32_t code = 0;
  char32_t least = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; code = b0 & 0x1F; least = 0x80; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; code = b0 & 0x0F; least = 0x800; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; code = b0 & 0x07; least = 0x10000; }
  else return {0xFFFD, 1};
  if (at + len > text.size()) return {0xFFFD, 1};
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[at + i]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    code = (code << 6) | (b & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0xFFFD, 1};
  return {code, len};
}

// Characters in `text`.
inline std::uint64_t count_chars(std::string_view text) {
  std::uint64_t n = 0;
  for (std::size_t at = 0; at < text.size(); at += decode_char(text, at).len) ++n;
  return n;
}

// The byte offset of character `column`; a column past the end gives the size.
inline std::size_t byte_of_column(std::string_view text, std::uint64_t column) {
  std::size_t at = 0;
  for (std::uint64_t c = 0; c < column && at < text.size(); ++c) at += decode_char(text, at).len;
  return at;
}

}  // namespace nolva::editor
