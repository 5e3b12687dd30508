#include "white_space.hpp"

#include <gtest/gtest.h>

namespace nolva {
namespace {

TEST(TrimWhiteSpace, UnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case { std::string in; std::string want; };
  const Case cases[] = {
      {"  work\t", "work"},
      {"\xE3\x80\x80" "codex" "\xC2\xA0", "codex"},  // ideographic space, no-break space
      {"\xC2\x85" "a b" "\xE2\x80\xA8", "a b"},      // NEL, line separator
      {" \xFF ", "\xFF"},                              // ill-formed bytes are kept
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},      // zero-width space is not White_Space
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.want) << c.in;
}

// Trimming the end alone, read backwards, keeps what trimming both ends
// would have kept up to its last character.
TEST(TrimWhiteSpace, TheEndAloneReadBackwards) {
  struct Case { std::string in; std::string want; };
  const Case cases[] = {
      {"  work\t\n\n", "  work"},
      {"codex" "\xC2\xA0" "\xE3\x80\x80", "codex"},
      {"a\xE2\x80\xA8 \r\n", "a"},
      {" \xFF ", " \xFF"},
      {"x\x80 ", "x\x80"},                       // a stray continuation byte stays
      {"\xE2\x80 ", "\xE2\x80"},               // so does a cut character
      {"x" "\xE2\x80\x8B", "x" "\xE2\x80\x8B"},  // zero-width space is not White_Space
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space_end(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace nolva
