/*
 * Checks read_json, which accepts exactly one JSON value under ReadLimits (a byte limit and a rule
 * for repeated keys) and returns either the value or a message. It also checks compact_json and
 * json_string, which write values back. The cases cover white space, size, nesting depth, repeated
 * keys, number range, UTF-8 and the escapes used on output.
 */
#include "json/strict_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nolva::json {
namespace {

// 1 << 20 is 1048576 bytes, and any key given twice in one object is refused.
constexpr ReadLimits kStrict{1 << 20, RepeatedKeys::Refuse};

TEST(ReadJson, OneValueWithOnlyJsonWhiteSpaceAround) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {" \t\r\n{\"a\":1}\r\n", true},
      {"[1,2]", true},
      {"\"s\"", true},
      {"", false},
      {"  \n", false},
      {"\xEF\xBB\xBF{}", false},         // byte-order mark
      {"{\"a\":1,}", false},             // trailing comma
      {"{} {}", false},                  // a second value
      {"{}x", false},
      {"{} // note", false},             // no comments
      {"{\"a\":1", false},               // cut short
      {"\f{}", false},                   // form feed is not JSON white space
      {"{\"a\":\"\xC3\"}", false},       // not UTF-8 inside a string
      {"{\"a\":01}", false},
      {"{\"a\":1e400}", false},          // beyond a double
  };
  for (const auto& c : cases) {
    auto got = read_json(c.text, kStrict);
    // A failing case prints its text and, if it was refused, the reason.
    EXPECT_EQ(got.has_value(), c.ok) << c.text << (got ? "" : " -> " + got.error());
    if (!got) {
      // Every refusal carries a message that is not empty.
      EXPECT_FALSE(got.error().empty());
    }
  }
}

TEST(ReadJson, RefusedBySizeBeforeParsing) {
  // The text is "[" plus 100 spaces plus "]", 102 bytes, so a limit of exactly 102 passes and the
  // limit is inclusive.
  std::string text = "[" + std::string(100, ' ') + "]";
  EXPECT_TRUE(read_json(text, {text.size(), RepeatedKeys::Refuse}).has_value());
  auto got = read_json(text, {text.size() - 1, RepeatedKeys::Refuse});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "the text is 102 bytes long, more than the 101 bytes nolva reads");
  // The refusal does not depend on the text being JSON at all.
  EXPECT_EQ(read_json(std::string(50, '{'), {10, RepeatedKeys::Refuse}).error(),
            "the text is 50 bytes long, more than the 10 bytes nolva reads");
}

TEST(ReadJson, NestingStopsAtTheLimit) {
  auto nested = [](std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  // The error message gives the limit as 64 levels.
  EXPECT_TRUE(read_json(nested(kMaxDepth, '[', ']'), kStrict).has_value());
  auto deep = read_json(nested(kMaxDepth + 1, '[', ']'), kStrict);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), "the value nests deeper than 64 levels");

  std::string objects;
  // The loop runs kMaxDepth + 1 times, so the objects nest one level past the limit, matching the
  // arrays above.
  for (std::size_t i = 0; i <= kMaxDepth; ++i) objects += "{\"k\":";
  objects += "1" + std::string(kMaxDepth + 1, '}');
  EXPECT_FALSE(read_json(objects, kStrict).has_value());

  // Hostile depth, far past anything a recursive reader survives, and cut
  // short: refused, no crash.
  EXPECT_FALSE(read_json(std::string(500'000, '['), kStrict).has_value());
}

TEST(ReadJson, RepeatedKeyRefusedOrLastKept) {
  const std::string text = R"({"a":1,"b":{"c":1,"c":2},"a":3})";
  auto refused = read_json(text, kStrict);
  ASSERT_FALSE(refused.has_value());
  // The inner "c" is reported rather than the outer "a", which repeats later in the text.
  EXPECT_EQ(refused.error(), "the key \"c\" is given twice in one object");

  // With KeepLast the later value wins at each level: "a" becomes 3 and "c" becomes 2.
  auto kept = read_json(text, {1 << 20, RepeatedKeys::KeepLast});
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(compact_json(*kept), R"({"a":3,"b":{"c":2}})");
  // The same key in two different objects is no repetition.
  EXPECT_TRUE(read_json(R"([{"a":1},{"a":2}])", kStrict).has_value());
}

TEST(ReadJson, BuildsTheWholeValue) {
  auto v = read_json(R"({"n":null,"t":true,"i":-3,"u":18446744073709551615,"f":1.5,"s":"x\u00e9","a":[1,[2],{}]})",
                     kStrict);
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_TRUE((*v)["n"].is_null());
  EXPECT_EQ((*v)["t"], true);
  EXPECT_EQ((*v)["i"].get<int>(), -3);
  EXPECT_TRUE((*v)["u"].is_number_unsigned());
  // 18446744073709551615 is the largest 64-bit unsigned value, and it is kept exact as an unsigned
  // number rather than turned into a double.
  EXPECT_EQ((*v)["u"].get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_DOUBLE_EQ((*v)["f"].get<double>(), 1.5);
  EXPECT_EQ((*v)["s"], "x\u00e9");
  EXPECT_EQ(compact_json((*v)["a"]), "[1,[2],{}]");
}

TEST(CompactJson, KeysInByteOrderAndStandardEscapes) {
  auto v = read_json("{\"\xC3\xA9\":1, \"b\" : [ 1 , 2 ], \"B\":\"q\\\"\\\\\\n\\u0001\xE2\x80\xA6\"}", kStrict);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(compact_json(*v), "{\"B\":\"q\\\"\\\\\\n\\u0001\xE2\x80\xA6\",\"b\":[1,2],\"\xC3\xA9\":1}");
  // "/" and non-ASCII UTF-8 are left unescaped.
  EXPECT_EQ(json_string("a\"b\\c\nd\te/\xC3\xA9"), "\"a\\\"b\\\\c\\nd\\te/\xC3\xA9\"");
  // A byte that is not UTF-8 does not throw.
  EXPECT_EQ(json_string("a\xFF"), "\"a\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace nolva::json
