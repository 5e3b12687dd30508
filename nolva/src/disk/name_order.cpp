#include "disk/name_order.hpp"

#include <algorithm>
#include <cstdint>

#include <utf8proc.h>

#include "disk/utf8.hpp"
#include "tui/buffer.hpp"

namespace nolva::disk {

namespace {

// Calls `out` with each character of the lower-case expansion of `text`.
template <class Out>
void for_each_lower(std::string_view text, Out&& out) {
  for_each_code_point(text, [&](char32_t cp) {
    // The one unconditional lower-case mapping longer than a character.
    if (cp == 0x0130) {
      out(char32_t(0x0069));
      out(char32_t(0x0307));
      return;
    }
    out(char32_t(utf8proc_tolower(utf8proc_int32_t(cp))));
  });
}

}  // namespace

std::u32string lower_expansion(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for_each_lower(text, [&](char32_t c) { out.push_back(c); });
  return out;
}

void append_lower_key(std::string& out, std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    for (char c : text) out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return;
  }
  for_each_lower(text, [&](char32_t c) { tui::append_utf8(out, c); });
}

std::strong_ordering compare_names(std::string_view a, std::string_view b) {
  // Plain ASCII without capitals is its own expansion: compare bytes.
  auto plain = [](std::string_view s) {
    for (unsigned char c : s)
      if (c >= 0x80 || (c >= 'A' && c <= 'Z')) return false;
    return true;
  };
  if (plain(a) && plain(b)) {
    int c = a.compare(b);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
  }
  auto la = lower_expansion(a);
  auto lb = lower_expansion(b);
  return la.compare(lb) <=> 0;
}

}  // namespace nolva::disk
