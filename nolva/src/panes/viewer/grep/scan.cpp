// The scan tests two rare needle bytes at sixteen offsets at once and
// compares the whole needle only where both agree, so text without the
// phrase passes at memory speed whatever its letters are.
#include "panes/viewer/grep/scan.hpp"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nolva::panes::viewer {

namespace {

bool is_ascii_letter(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

// Printable ASCII from the most to the least common in source text and
// documentation (letters folded), by a count over C and C++ headers, this
// program's sources and package documentation.
constexpr std::string_view kCommonFirst =
    " etsniora_cldpfumh/g*b)(y,kvx-.0><1w;#:\"2=593j468[]z`7{}\\q'&@+|!$%?~^";

// Lower is more common. Line breaks and tabs are everywhere; bytes above
// ASCII sit among the digits, other control bytes are rarest of all.
constexpr std::array<unsigned char, 256> kCommonness = [] {
  std::array<unsigned char, 256> rank{};
  for (auto& r : rank) r = 255;
  for (std::size_t i = 0; i < kCommonFirst.size(); ++i) {
    const auto b = static_cast<unsigned char>(kCommonFirst[i]);
    rank[b] = static_cast<unsigned char>(i + 2);
    if (b >= 'a' && b <= 'z') rank[b - 32] = static_cast<unsigned char>(i + 2);
  }
  rank['\n'] = 0;
  rank['\t'] = 1;
  for (int b = 0x80; b < 0x100; ++b) rank[b] = rank['0'];
  return rank;
}();

}  // namespace

ByteScan::ByteScan(std::string_view needle, bool fold_ascii) : needle_(needle), fold_(needle.size(), '\0') {
  for (std::size_t i = 0; i < needle_.size(); ++i) {
    const auto b = static_cast<unsigned char>(needle_[i]);
    if (fold_ascii && is_ascii_letter(b)) {
      needle_[i] = char(b | 0x20);
      fold_[i] = 0x20;
    }
  }
  std::size_t rarest = 0, second = 0;
  auto rank = [&](std::size_t i) { return kCommonness[static_cast<unsigned char>(needle_[i])]; };
  for (std::size_t i = 1; i < needle_.size(); ++i) {
    if (rank(i) > rank(rarest)) rarest = i;
  }
  bool have_second = false;
  for (std::size_t i = 0; i < needle_.size(); ++i) {
    if (i == rarest) continue;
    if (!have_second || rank(i) > rank(second)) second = i, have_second = true;
  }
  probe_ = {rarest, have_second ? second : rarest};
}

bool ByteScan::matches_at(const char* at) const {
  for (std::size_t k = 0; k < needle_.size(); ++k) {
    if (char(at[k] | fold_[k]) != needle_[k]) return false;
  }
  return true;
}

std::size_t ByteScan::find(std::string_view text, std::size_t from) const {
  const std::size_t n = needle_.size();
  if (n == 0 || text.size() < n || from > text.size() - n) return std::string_view::npos;
  const std::size_t last = text.size() - n;  // the last offset the needle fits at
  const char* data = text.data();
  const std::size_t i1 = probe_[0], i2 = probe_[1];
  const char b1 = needle_[i1], b2 = needle_[i2];
  const char f1 = fold_[i1], f2 = fold_[i2];
  std::size_t p = from;
#if defined(__SSE2__)
  // Offsets p to p + 15 at once; both loads stay within the text because
  // the probes lie inside the needle.
  const __m128i want1 = _mm_set1_epi8(b1), want2 = _mm_set1_epi8(b2);
  const __m128i fold1 = _mm_set1_epi8(f1), fold2 = _mm_set1_epi8(f2);
  for (; p <= last && last - p >= 15; p += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + i1));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + i2));
    const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, fold1), want1),
                                       _mm_cmpeq_epi8(_mm_or_si128(b, fold2), want2));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(both));
    while (mask != 0) {
      const std::size_t at = p + std::size_t(std::countr_zero(mask));
      if (matches_at(data + at)) return at;
      mask &= mask - 1;
    }
  }
#endif
  for (; p <= last; ++p) {
    if (char(data[p + i1] | f1) == b1 && char(data[p + i2] | f2) == b2 && matches_at(data + p)) return p;
  }
  return std::string_view::npos;
}

}  // namespace nolva::panes::viewer
