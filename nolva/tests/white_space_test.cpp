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

}  // namespace
}  // namespace nolva
