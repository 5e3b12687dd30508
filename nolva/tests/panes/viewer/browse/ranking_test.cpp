#include "panes/viewer/browse/ranking.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panes/viewer/search.hpp"

namespace nolva::panes::viewer {
namespace {

using Paths = std::vector<std::string>;

// The ranked paths themselves, for readable failures.
Paths ranked(std::string_view query, const Paths& paths) {
  Paths out;
  for (auto i : find_matches(query, paths)) out.push_back(paths[i]);
  return out;
}

TEST(ShortestWindow, Table) {
  struct Case {
    const char* text;
    const char* query;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> window;
  } cases[] = {
      {"readme.md", "rd", std::pair<std::uint64_t, std::uint64_t>{0, 3}},
      {"rd.txt", "rd", std::pair<std::uint64_t, std::uint64_t>{0, 1}},
      {"main.rs", "main", std::pair<std::uint64_t, std::uint64_t>{0, 3}},
      {"axbxab", "ab", std::pair<std::uint64_t, std::uint64_t>{4, 5}},  // the tighter later window
      {"abxab", "ab", std::pair<std::uint64_t, std::uint64_t>{0, 1}},   // equal spans: the first stays
      {"aaab", "ab", std::pair<std::uint64_t, std::uint64_t>{2, 3}},
      {"x", "", std::pair<std::uint64_t, std::uint64_t>{0, 0}},
      {"", "a", std::nullopt},
      {"ba", "ab", std::nullopt},
      {"abc", "abcd", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortest_window(decode_chars(c.text), decode_chars(c.query)), c.window) << c.text << " / " << c.query;
  }
}

TEST(FindMatches, NameMatchesRankBeforePathMatchesThenByLength) {
  EXPECT_EQ(ranked("main", {"src/main.rs", "docs/main-notes.md", "main.rs"}),
            (Paths{"main.rs", "src/main.rs", "docs/main-notes.md"}));

  auto key = match_path("src/main.rs", lower_expansion("srcm"), 7);
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, (MatchKey{true, 4, 0, 11, 7}));
  EXPECT_EQ(ranked("srcm", {"src/main.rs", "srcmap.txt", "lib/xsrcm"}),
            (Paths{"srcmap.txt", "lib/xsrcm", "src/main.rs"}));

  // A compact window beats an earlier loose one.
  EXPECT_EQ(ranked("rd", {"readme.md", "rd.txt"}), (Paths{"rd.txt", "readme.md"}));
  // An early start beats a late one of the same span.
  EXPECT_EQ(ranked("ab", {"xab", "abx"}), (Paths{"abx", "xab"}));
  // Equal keys but for the text: byte order, a prefix first.
  EXPECT_EQ(ranked("a", {"b/a", "a/a", "a/a2"}), (Paths{"a/a", "b/a", "a/a2"}));
  // A query longer than every file name still matches through the path.
  EXPECT_EQ(ranked("docsguide", {"docs/guide.md", "guide.md"}), (Paths{"docs/guide.md"}));
}

TEST(FindMatches, CaseIsIgnoredBeyondAscii) {
  Paths paths{"Docs/\u00c4rger.md", "docs/\u00e4rger.txt", "other"};
  EXPECT_EQ(ranked("\u00c4RG", paths), (Paths{"Docs/\u00c4rger.md", "docs/\u00e4rger.txt"}));
  EXPECT_EQ(ranked("\u00e4rg", paths), (Paths{"Docs/\u00c4rger.md", "docs/\u00e4rger.txt"}));
  // A capital dotted I expands to two characters, counted in the key.
  auto key = match_path("\u0130x", lower_expansion("x"), 0);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->start, 2u);
  EXPECT_EQ(key->path_len, 3u);
}

TEST(FindMatches, EmptyQueryKeepsWalkOrder) {
  Paths paths{"b", "a", "c/d"};
  EXPECT_EQ(find_matches("", paths), (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_TRUE(find_matches("zz", paths).empty());
}

}  // namespace
}  // namespace nolva::panes::viewer
