// Well-formed UTF-8 by the ranges of the Unicode standard's table 3-7.
#include "disk/utf8.hpp"

#include <cstdint>

#include <utf8proc.h>

namespace nolva::disk {

namespace {

// The length of the well-formed sequence at `i`, or 0 with `bad` set to the
// length of the maximal subpart that must be replaced.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
  // Bytes are read as unsigned, so the comparisons against 0x80 and above hold on platforms where
  // char is signed.
  const auto b = [&](std::size_t k) { return std::uint8_t(s[k]); };
  const std::uint8_t lead = b(i);
  // A lone continuation byte or an invalid lead byte is replaced on its own, one byte at a time.
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  // Leads C0 and C1 could only start overlong two-byte forms, and leads F5 to FF would exceed
  // U+10FFFF, so those fall to the else branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    // Narrowing the second byte's range rejects overlong forms after E0 and F0, surrogates after
    // ED (at most 9F), and values past U+10FFFF after F4 (at most 8F).
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      // If the text ends mid-sequence, the lead and the continuation bytes seen so far form one
      // subpart: E2 82 at the end gives bad = 2 and one U+FFFD.
      bad = k;
      return 0;
    }
    const std::uint8_t c = b(i + k);
    const std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (c < l || c > h) {
      // With E0 80, the 80 is below A0, so bad = 1: only E0 is replaced, and the 80 is judged on
      // its own next.
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
  std::size_t i = 0, bad = 0;
  while (i < bytes.size()) {
    if (std::uint8_t(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = sequence_at(bytes, i, bad);
    if (n == 0) return i;
    i += n;
  }
  return std::nullopt;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  const auto first_bad = first_invalid_utf8(bytes);
  if (!first_bad) return std::string(bytes);
  std::string out(bytes.substr(0, *first_bad));
  out.reserve(bytes.size());
  std::size_t i = *first_bad, bad = 0;
  while (i < bytes.size()) {
    const std::size_t n = sequence_at(bytes, i, bad);
    if (n == 0) {
      // These three bytes encode U+FFFD in UTF-8.
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    // Continuation bytes add nothing, and a four-byte lead adds 2 for its surrogate pair: "a€😀"
    // gives 1 + 1 + 2 = 4.
    if ((c & 0xC0) == 0x80) continue;
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

}  // namespace nolva::disk
