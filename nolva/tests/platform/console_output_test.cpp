#include "platform/console_output.hpp"

#include <gtest/gtest.h>

namespace nolva::platform {
namespace {

// The console on Windows is given whole characters: a write never ends
// inside one, however the bytes fall.
TEST(WholeUtf8Prefix, StopsBeforeACharacterCutByTheEndOrTheLimit) {
  struct Case {
    std::string_view bytes;
    std::size_t limit;
    std::size_t want;
  };
  const Case cases[] = {
      {"abc", 10, 3},
      {"abc", 2, 2},
      {"a\xC3\xA9", 10, 3},
      {"a\xC3\xA9", 2, 1},             // the limit falls inside é
      {"a\xC3", 10, 1},                // é cut by the end of the bytes
      {"\xE2\x82\xAC\xE2\x82", 10, 3}, // € then a cut €
      {"\xF0\x9F\x98\x80x", 4, 4},
      {"\xF0\x9F\x98\x80x", 3, 0},
      {"\xC3", 10, 0},                 // nothing whole: the caller writes it as it is
      {"\xFFz", 10, 2},                // a byte that starts nothing counts as one
      {"\xC3z", 10, 2},                // a broken character ends where it breaks
      {"", 10, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(whole_utf8_prefix(c.bytes, c.limit), c.want) << ::testing::PrintToString(std::string(c.bytes)) << " "
                                                         << c.limit;
}

}  // namespace
}  // namespace nolva::platform
