#include "debug_quote.hpp"

#include <gtest/gtest.h>

namespace nolva {
namespace {

TEST(DebugEscaped, ControlsEscapedAndTheRestAsWritten) {
  struct Case {
    std::string_view in;
    std::string_view escaped;
    std::string_view quoted;
  } cases[] = {
      {"claude", "claude", "\"claude\""},
      // A title-setting sequence: ESC and BEL are the only controls.
      {"\x1b]0;pwned\x07", "\\u{1b}]0;pwned\\u{7}", "\"\\u{1b}]0;pwned\\u{7}\""},
      {"a\nb\rc\td", "a\\nb\\rc\\td", "\"a\\nb\\rc\\td\""},
      {std::string_view("\0\x7f", 2), "\\u{0}\\u{7f}", "\"\\u{0}\\u{7f}\""},
      // C1 controls as UTF-8 (CSI is U+009B) are controls too; U+00A0 on is text.
      {"\xc2\x9b" "31m\xc2\xa0\xc3\xa9", "\\u{9b}31m\xc2\xa0\xc3\xa9", "\"\\u{9b}31m\xc2\xa0\xc3\xa9\""},
      // A byte that is no UTF-8, a raw 8-bit CSI among them.
      {"x\x9b" "1m\xff", "x\\x9b1m\\xff", "\"x\\x9b1m\\xff\""},
      // Windows paths read as typed between backticks; quoted, they escape.
      {"C:\\tools\\\"a\".cmd", "C:\\tools\\\"a\".cmd", "\"C:\\\\tools\\\\\\\"a\\\".cmd\""},
      {"Überprojekt 👪", "Überprojekt 👪", "\"Überprojekt 👪\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(debug_escaped(c.in), c.escaped) << c.escaped;
    EXPECT_EQ(debug_quoted(c.in), c.quoted) << c.escaped;
    // Escaping what was escaped changes nothing.
    EXPECT_EQ(debug_escaped(debug_escaped(c.in)), c.escaped) << c.escaped;
  }
}

}  // namespace
}  // namespace nolva
