#include "disk/name_order.hpp"

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace nolva::disk {
namespace {

int sign(std::strong_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }

TEST(CompareNames, OrdersByLowerCaseCodePoints) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"a", "B", -1},                  // letter case folded before comparing
      {"B", "a", 1},
      {"ab", "abc", -1},               // a prefix sorts first
      {"README.md", "readme.md", 0},   // no second, case-sensitive pass
      {"a-b/x", "a/x", -1},            // '-' < '/'
      {"a/x", "a.b", 1},               // '.' < '/'
      {"a/x", "a0", -1},               // '/' < digits
      {"\xC3\x84rger", "\xC3\xA4rger", 0},   // Ä folds to ä
      {"\xC3\xA4", "z", 1},            // beyond ASCII by code point
      {"\xC4\xB0x", "i\xCC\x87x", 0},  // İ expands to i + combining dot
      {"\xC4\xB0", "i", 1},            // ... so it is longer than i
      {"", "", 0},
      {"", "a", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(compare_names(c.a, c.b)), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(compare_names(c.b, c.a)), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(CompareNames, BytesThatAreNotUtf8CountAsReplacementCharacters) {
  EXPECT_EQ(sign(compare_names("\xFF", "\xEF\xBF\xBD")), 0);
  EXPECT_EQ(sign(compare_names("a\xFF", "a\xF0")), 0);
  EXPECT_EQ(lower_expansion("A\xFFz"), (std::u32string{U'a', U'\uFFFD', U'z'}));
}

TEST(CompareNames, StableSortKeepsEqualNamesInWalkOrder) {
  std::vector<std::string> names{"b", "README.md", "a", "readme.md", "Readme.MD"};
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& x, const std::string& y) { return compare_names(x, y) < 0; });
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "README.md", "readme.md", "Readme.MD"}));

  std::vector<std::string> again{"b", "README.md", "a", "readme.md", "\xC4\xB0", "Readme.MD", "i"};
  stable_sort_names(again, [](const std::string& s) -> std::string_view { return s; });
  EXPECT_EQ(again, (std::vector<std::string>{"a", "b", "i", "\xC4\xB0", "README.md", "readme.md", "Readme.MD"}));
}

// The sort compares keys as bytes; its order must be compare_names' on names
// that fold, expand, break UTF-8 or differ only past a shared prefix.
TEST(CompareNames, SortingByKeysIsSortingByCompareNames) {
  const char* parts[] = {"a", "A", "b", "\xC3\xA9", "\xC3\x89", "\xC4\xB0", "i", "\xCC\x87", "\xFF",
                         "\xEF\xBF\xBD", "/", "-", ".", "\xC3\x9F", "\xF0\x9F\x98\x80", "\xE2\x84\xAA", "k", "Z"};
  std::mt19937 rng(5);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::string> names(40);
    for (auto& n : names) {
      for (int k = int(rng() % 4); k >= 0; --k) n += parts[rng() % std::size(parts)];
    }
    auto expected = names;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const std::string& x, const std::string& y) { return compare_names(x, y) < 0; });
    stable_sort_names(names, [](const std::string& s) -> std::string_view { return s; });
    ASSERT_EQ(names, expected);
  }
}

}  // namespace
}  // namespace nolva::disk
