// Unicode White_Space trimming.
#include "white_space.hpp"

#include <cstdint>

namespace nolva {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The scalar starting at `i` and its length, or length 0 when ill-formed.
std::pair<char32_t, std::size_t> scalar_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : 0;  // no 4-byte space exists
  if (len == 0 || i + len > s.size()) return {0, 0};
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : (b0 & 0x0F);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, len};
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    auto [cp, len] = scalar_at(s, start);
    if (len == 0 || !is_white_space(cp)) break;
    start += len;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last scalar.
    std::size_t i = end - 1;
    while (i > start && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    auto [cp, len] = scalar_at(s, i);
    if (len == 0 || i + len != end || !is_white_space(cp)) break;
    end = i;
  }
  return s.substr(start, end - start);
}

}  // namespace nolva
