#include "panes/viewer/search.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nolva::panes::viewer {
namespace {

std::vector<tui::Line> rows_of(std::vector<std::string> texts) {
  std::vector<tui::Line> rows;
  for (auto& t : texts) rows.emplace_back(std::move(t));
  return rows;
}

std::vector<PageMatch> find_in(std::string query, std::vector<std::string> texts, std::uint64_t gutter_width = 0,
                               std::uint64_t gutter_rows = 0) {
  FindInPage f = FindInPage::typed(0);
  f.query = std::move(query);
  auto rows = rows_of(std::move(texts));
  recompute_find_matches(f, rows, gutter_width, gutter_rows);
  return f.matches;
}

TEST(SmartCase, QueryWithCapitalMatchesExactly) {
  struct Case {
    const char* query;
    const char* row;
    std::size_t matches;
  } cases[] = {
      {"note", "NOTE Note note nOtE", 4},
      {"Note", "NOTE Note note nOtE", 1},
      {"\u00c4pfel", "\u00e4pfel \u00c4pfel", 1},       // upper-case A with diaeresis: exact
      {"\u00e4pfel", "\u00e4pfel \u00c4PFEL", 2},       // lower-case query finds both
      {"\u00b5", "\u00b5 \u039c", 1},                   // micro sign is not upper-case; Mu lowers to mu, not micro
      {"\u03c9", "\u2126 \u03a9 \u03c9", 3},           // ohm sign and capital omega both lower to omega
      {"k", "\u212a K k", 3},                           // Kelvin sign lowers to k
      {"\u2160", "\u2160 \u2170", 1},                   // Roman numeral one is upper-case (Other_Uppercase)
      {"i\u0307", "\u0130", 0},                         // a capital dotted I is one character, the query two
      {"\u0130", "\u0130 i\u0307", 1},
      {"\u00df", "\u00df SS \u1e9e", 2},               // capital sharp s lowers to sharp s
  };
  for (const auto& c : cases) EXPECT_EQ(find_in(c.query, {c.row}).size(), c.matches) << c.query << " in " << c.row;
}

// Grep's byte filter trusts this list to name every character above ASCII
// that matches an ASCII one ignoring case; a newer Unicode table may add one.
TEST(SmartCase, TheCharactersFoldingToAsciiAreAllListed) {
  std::vector<std::pair<char32_t, char32_t>> found;
  char32_t low[2];
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (lower_mapping(c, low) == 1 && low[0] < 0x80) found.emplace_back(c, low[0]);
  }
  std::vector<std::pair<char32_t, char32_t>> listed;
  for (const auto& f : non_ascii_folding_to_ascii()) listed.emplace_back(f.c, char32_t(f.lower));
  EXPECT_EQ(found, listed);
}

TEST(FindInPage, MatchesNeverOverlapAndSkipTheGutter) {
  EXPECT_EQ(find_in("aa", {"aaaa"}), (std::vector<PageMatch>{{0, 0, 2}, {0, 2, 2}}));
  EXPECT_EQ(find_in("aa", {"a", "aaa"}), (std::vector<PageMatch>{{1, 0, 2}}));
  // A 4-column line-number gutter on the first two rows: digits in it are not
  // found, digits in the text are; the third row has no gutter.
  EXPECT_EQ(find_in("12", {"  12 x12", "  13 12", "12"}, 4, 2),
            (std::vector<PageMatch>{{0, 6, 2}, {1, 5, 2}, {2, 0, 2}}));
  // Characters, not bytes: a match after a wide character and an accent.
  EXPECT_EQ(find_in("b", {"\u4e2d\u00e9b"}), (std::vector<PageMatch>{{0, 2, 1}}));
  // A match is found across spans but never across rows.
  FindInPage f = FindInPage::typed(0);
  f.query = "ab";
  std::vector<tui::Line> rows{tui::Line({tui::Span("xa"), tui::Span("by")}), tui::Line("a"), tui::Line("b")};
  recompute_find_matches(f, rows, 0, 0);
  EXPECT_EQ(f.matches, (std::vector<PageMatch>{{0, 1, 2}}));
}

TEST(FindInPage, EmptyQueryHasNoMatchesAndShowsSlash) {
  FindInPage f = FindInPage::typed(3);
  f.current = 2;
  recompute_find_matches(f, rows_of({"abc"}), 0, 0);
  EXPECT_TRUE(f.matches.empty());
  EXPECT_EQ(f.current, 2u);
  EXPECT_EQ(find_status(f, " · Esc"), "/");
}

TEST(FindInPage, SeededFindClampsAndNamesTheWantedOccurrence) {
  FindInPage f = FindInPage::seeded_with("x", 4);
  EXPECT_TRUE(f.jump_pending);
  EXPECT_FALSE(f.box_open);
  recompute_find_matches(f, rows_of({"x x", "x"}), 0, 0);
  EXPECT_EQ(f.current, 2u);
  EXPECT_EQ(find_status(f, ""), "/x · 3/3 · not the 5th");
  f.current = 4;
  recompute_find_matches(f, rows_of({"x x x x x x"}), 0, 0);
  EXPECT_EQ(find_status(f, ""), "/x · 5/6");
  recompute_find_matches(f, rows_of({"y"}), 0, 0);
  EXPECT_EQ(f.current, 4u);
  EXPECT_EQ(find_status(f, " · Enter to keep"), "/x · no match · Enter to keep");

  FindInPage typed = FindInPage::typed(0);
  typed.query = "x";
  recompute_find_matches(typed, rows_of({"x x"}), 0, 0);
  typed.current = 1;
  EXPECT_EQ(find_status(typed, ""), "/x · 2/2");
}

TEST(FindInPage, Ordinals) {
  struct Case {
    std::uint64_t n;
    const char* text;
  } cases[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},     {5, "5th"},    {11, "11th"},
               {12, "12th"}, {13, "13th"}, {21, "21st"}, {22, "22nd"},   {103, "103rd"}, {111, "111th"},
               {112, "112th"}, {1001, "1001st"}};
  for (const auto& c : cases) EXPECT_EQ(ordinal(c.n), c.text);
}

TEST(FindInPage, TypedCurrentIsFirstMatchFromWhereTheBoxOpened) {
  FindInPage f = FindInPage::typed(2);
  f.query = "a";
  recompute_find_matches(f, rows_of({"a", "a", "b", "a"}), 0, 0);
  EXPECT_EQ(first_match_from(f), 2u);
  f.search_from = 9;
  EXPECT_EQ(first_match_from(f), 0u);
}

}  // namespace
}  // namespace nolva::panes::viewer
