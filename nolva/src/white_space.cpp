// Unicode White_Space trimming.
#include "white_space.hpp"

#include "tui/buffer.hpp"

namespace nolva {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  // Ill-formed bytes decode to U+FFFD, which is not white space, so they
  // are kept.
  std::size_t start = s.size(), end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    if (!is_white_space(tui::next_scalar(s, i))) {
      start = std::min(start, at);
      end = i;
    }
  }
  return start >= end ? std::string_view() : s.substr(start, end - start);
}

std::string_view trim_white_space_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // The last character's first byte: at most three continuation bytes back.
    std::size_t at = end - 1;
    while (at > 0 && end - at < 4 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    std::size_t next = at;
    const char32_t c = tui::next_scalar(s, next);
    if (next != end || !is_white_space(c)) break;
    end = at;
  }
  return s.substr(0, end);
}

}  // namespace nolva
