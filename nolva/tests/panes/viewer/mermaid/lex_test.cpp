/*
 * Checks the lexing helpers with tables of inputs and expected results: statement splitting at
 * semicolons, label cleaning, display width around control characters, and word splitting at
 * Unicode white space. Each table is walked in a loop, and the input is streamed into the failure
 * message so a failing row names itself.
 */
#include "panes/viewer/mermaid/lex.hpp"

#include <gtest/gtest.h>

namespace nolva::panes::viewer::mermaid {
namespace {

// A bracket or quote left open, as in "A(x; B; C", keeps the rest of the line as one statement. A
// stray closing bracket opens nothing, so ") ; x" still splits. Blank statements are dropped, and
// ideographic and no-break spaces are trimmed.
TEST(SplitStatements, CutsAtSemicolonsOutsideQuotesAndBrackets) {
  struct Case {
    std::string line;
    std::vector<std::string> want;
  } cases[] = {
      {"", {}},
      {"  ; ;;  ", {}},
      {"A --> B", {"A --> B"}},
      {"a;b", {"a", "b"}},
      {"A[x;y] --> B; C", {"A[x;y] --> B", "C"}},
      {"\"x;y\" --> B", {"\"x;y\" --> B"}},
      {"A(x; B; C", {"A(x; B; C"}},
      {") ; x", {")", "x"}},
      {"\u3000a\u3000;\u00a0b", {"a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_statements(c.line), c.want) << c.line;
}

// Only <br> with optional spaces and slash becomes a newline; "</br>" and other tags stay as
// written. Entities are decoded once, so "&amp;lt;" gives "&lt;" and not "<".
TEST(CleanLabel, StripsQuotesBreaksEntitiesAndBlanks) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"  \"Hello   world\"  ", "Hello world"},
      {"\"", "\""},
      {"\"a", "\"a"},
      {"one<br>two", "one\ntwo"},
      {"one <br/> two", "one\ntwo"},
      {"one< BR / >two", "one\ntwo"},
      {"a<b", "a<b"},
      {"x <i>y</i>", "x <i>y</i>"},
      {"a</br>b", "a</br>b"},
      {"#quot;hi#quot;", "\"hi\""},
      {"a   b", "a b"},
      {"text<br>", "text\n"},
      {"&lt;br&gt;", "<br>"},
      {"&amp;lt;", "&lt;"},
      {"#35;1 &apos;x&apos;", "#1 'x'"},
      {"a\t\r b<br>  c  d ", "a b\nc d"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_label(c.text), c.want) << c.text;
}

TEST(DisplayWidth, ControlsTakeNoColumn) {
  EXPECT_EQ(display_width("abc"), 3u);
  EXPECT_EQ(display_width("日本"), 4u);
  EXPECT_EQ(display_width("a\x07" "b\x1b"), 2u);
  EXPECT_EQ(display_width("a\u0085b"), 3u);  // a white-space control is a blank
  EXPECT_EQ(without_controls("a\nb\x07" "c\td"), "a bc d");
  // Stray bytes around a dropped control never join into a control (here
  // U+009B, which a terminal reads as the start of an escape sequence).
  EXPECT_EQ(without_controls("\xc2\x07\x9b"), "\uFFFD\uFFFD");
  EXPECT_EQ(without_controls("x\xc2\xc2\x80\x80y"), "x\uFFFD\uFFFDy");
}

TEST(Words, SplitAtUnicodeWhiteSpace) {
  EXPECT_EQ(split_words(" a\u2003b\u00a0 c "), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_EQ(trim_white("\u3000 x y \u2028"), "x y");
  EXPECT_EQ(join_words("  a \n b  "), "a b");
}

}  // namespace
}  // namespace nolva::panes::viewer::mermaid
