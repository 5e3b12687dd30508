/*
 * Tests find_too_deep, which scans raw TOML text for the first key part, array or inline table
 * nested past a bound. It reports that place as a byte offset and length without parsing the file.
 * Dotted key parts below the current table header add to the depth, as do brackets and braces, and
 * each new header starts the count again. Strings, multi-line strings and comments are skipped, so
 * the dots and brackets inside them are not counted. Hostile inputs are reported near their start,
 * while ordinary files and nolva's own deepest config pass.
 */
#include "config/nesting.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nolva::config {
namespace {

// `n` parts joined by dots: "a.a.a".
std::string dotted(std::size_t n) {
  std::string out = "a";
  for (std::size_t i = 1; i < n; ++i) out += ".a";
  return out;
}

// Concatenates `n` copies of `s`.
std::string repeated(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(FindTooDeep, CountsHeadersKeysArraysAndInlineTables) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::size_t> offset;  // of the first node past a bound of 3
  };
  // With a bound of 3, "a.b.c.dd" is refused at the fourth part "dd", offset 6. Under "[a.b]",
  // "c.d" is refused at "d", offset 8. A new header discards the depth of the earlier one. After a
  // multi-line string closed by four quotes, the fourth part of "b.c.d.e" is refused at offset 19.
  // A date-time, including one with a blank before its time, reads as a single value.
  const Case cases[] = {
      {"dotted key at the bound", "a.b.c = 1\n", std::nullopt},
      {"dotted key past it", "a.b.c.dd = 1\n", 6},
      {"quoted parts", "a.\"b.x\".'c' = 1\n", std::nullopt},
      {"quoted part past it", "a . b . c . \"d\" = 1\n", 12},
      {"keys below a header", "[a.b]\nc = 1\n", std::nullopt},
      {"dotted key below a header", "[a.b]\nc.d = 1\n", 8},
      {"the tables of an array of tables", "[[a.b]]\nc = 1\n", 8},
      {"a later header starts again", "[a.b.c]\n[d]\ne.f = 1\n", std::nullopt},
      {"header past it", "[ a . b . c . d ]\n", 14},
      {"arrays at the bound", "a = [[1, 2], []]\n", std::nullopt},
      {"arrays past it", "a = [[[1]]]\n", 7},
      {"arrays over lines with comments", "a = [\n  # [[[[\n  [\n    2,\n  ],\n]\n", std::nullopt},
      {"inline tables", "a = { b = { c = 1 } }\n", std::nullopt},
      {"inline tables past it", "a = { b = { c.d = 1 } }\n", 14},
      {"strings hide brackets and dots", "a = \"[[[[ {.{.\"\nb = '[[[['\n\"c.d.e.f\" = 1\n", std::nullopt},
      {"an escaped quote stays inside", "a = [\"x\\\"[[[[\"]\n", std::nullopt},
      {"multi-line strings", "a = \"\"\"\n[x.y.z.w]\n\"\"\"\"\"\nb = '''\n[[[[\n'''\n", std::nullopt},
      {"after a multi-line string", "a = \"\"\"x\"\"\"\"\nb.c.d.e = 1\n", 19},
      {"a comment", "# a.b.c.d.e = [[[[\na = 1 # [[[[\n", std::nullopt},
      {"a date with a blank", "a.b = 1979-05-27 07:32:00Z\nc = [[1979-05-27T00:32:00]]\n", std::nullopt},
      {"line ends in CR LF", "[a]\r\nb.c = 1\r\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = find_too_deep(c.text, 3);
    ASSERT_EQ(got.has_value(), c.offset.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(got->offset, *c.offset) << c.what;
    }
  }
  // The length covers the whole refused part, so "dd" is 2.
  auto part = find_too_deep("a.b.c.dd = 1", 3);
  ASSERT_TRUE(part.has_value());
  EXPECT_EQ(part->length, 2u);
}

TEST(FindTooDeep, StopsAtTheBoundOnHostileFilesAndPassesRealisticOnes) {
  // Fifty thousand parts, in each shape of deep nesting: dotted keys, both kinds of header, nested
  // arrays and nested inline tables.
  const std::string deep = dotted(50'000);
  for (const auto& text : {deep + " = 1\n", "[" + deep + "]\n", "[[" + deep + "]]\n",
                           "a = " + std::string(50'000, '[') + "\n", "a = " + repeated("{b=", 50'000) + "\n"}) {
    auto got = find_too_deep(text);
    ASSERT_TRUE(got.has_value()) << text.substr(0, 20);
    // Each report lands within the first 200 bytes, at the bound rather than deep into the input.
    EXPECT_LT(got->offset, 200u) << text.substr(0, 20);
  }
  // The deepest nolva.toml, and a busy ordinary TOML file.
  EXPECT_FALSE(find_too_deep("[preset.work]\nhost = \"x\"\nview = { git = {} }\ntheme = { light = [] }\n"));
  EXPECT_FALSE(find_too_deep(R"(# A package.
[package]
name = "x" # the name
authors = ["A <a@example.org>", 'B']
description = """
Several [lines] with.dots
"""

[dependencies.serde]
version = "1.0"
features = ["derive"]

[[bin]]
name = "one"
path = { src = "src/main.rs", kind.inner.deep = [[1, 2], [3, [4, 5]]] }

[[bin]]
name = "two"
)"));
  // Exactly at the default bound, and one past it.
  EXPECT_FALSE(find_too_deep(dotted(kMaxNesting) + " = 1\n"));
  auto past = find_too_deep(dotted(kMaxNesting + 1) + " = 1\n");
  ASSERT_TRUE(past.has_value());
  // Each earlier part takes two bytes ("a."), so the extra part starts at 2 * kMaxNesting.
  EXPECT_EQ(past->offset, 2 * kMaxNesting);
}

}  // namespace
}  // namespace nolva::config
