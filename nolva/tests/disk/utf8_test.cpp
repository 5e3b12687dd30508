/*
 * Checks the UTF-8 helpers: where the first ill-formed byte lies, how a lossy decode puts U+FFFD
 * in for bad bytes, and how many UTF-16 units a string takes.
 */
#include "disk/utf8.hpp"

#include <gtest/gtest.h>

namespace nolva::disk {
namespace {

// Bytes that can never begin a valid sequence each get their own replacement; a valid start cut
// short gets a single one, so "\xF0\x9F\x98z" gives one U+FFFD then "z".
TEST(Utf8, FindsTheFirstIllFormedByteAndReplacesMaximalSubparts) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::optional<std::size_t> first_bad;
    std::string lossy;
  } cases[] = {
      {"plain", std::nullopt, "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", std::nullopt, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\x80z", 1, "a" + r + "z"},
      {"\xC0\xAF", 0, r + r},                  // overlong: each byte its own
      {"\xE0\x80\x80", 0, r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", 0, r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", 0, r + r + r + r},  // past U+10FFFF
      {"\xE2\x82", 0, r},                      // cut short: one replacement
      {"\xF0\x9F\x98z", 0, r + "z"},
      {"\xFF", 0, r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_invalid_utf8(c.bytes), c.first_bad) << c.bytes;
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.lossy) << c.bytes;
  }
}

TEST(Utf8, CountsUtf16Units) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("\xE2\x82\xAC"), 1u);
  // The four-byte emoji needs a surrogate pair, two units, and "x" adds one, giving 3.
  EXPECT_EQ(utf16_length("\xF0\x9F\x98\x80x"), 3u);
}

}  // namespace
}  // namespace nolva::disk
