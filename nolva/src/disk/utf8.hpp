// UTF-8 as the disk code needs it: where the first invalid byte is, a lossy
// decoding, and lengths in UTF-16 code units for the Windows name limits.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <utf8proc.h>

namespace nolva::disk {

// The offset of the first byte that does not begin a well-formed sequence
// (overlong forms, surrogates and values past U+10FFFF are ill-formed).
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

inline bool is_utf8(std::string_view bytes) { return !first_invalid_utf8(bytes); }

// Every maximal ill-formed subpart becomes one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// The number of UTF-16 code units a valid UTF-8 text needs.
std::size_t utf16_length(std::string_view text);

// Calls `out` with each code point of `text`; a byte that does not begin a
// well-formed sequence is one U+FFFD. A template, as name sorting runs it.
template <class Out>
void for_each_code_point(std::string_view text, Out&& out) {
  auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      cp = 0xFFFD;
      n = 1;
    }
    p += n;
    left -= n;
    out(char32_t(cp));
  }
}

}  // namespace nolva::disk
