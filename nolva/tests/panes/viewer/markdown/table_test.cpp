// Markdown tables: fitted grids, alignment, and label and value records
// when the columns get too narrow.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "panes/viewer/markdown.hpp"
#include "../markdown_rows.hpp"

namespace nolva::panes::viewer {
namespace {

using Rows = std::vector<std::string>;

using testing::rows;

TEST(MarkdownTables, Layouts) {
  struct {
    const char* name;
    const char* md;
    std::size_t width;
    Rows want;
  } cases[] = {
      {"natural widths, narrow cells become 4", "| a | bb |\n|---|---|\n| c | dddddd |", 80,
       {"a    │ bb    ", "─────┼───────", "c    │ dddddd"}},
      {"short body row pads missing cell", "| a | b | c |\n|-|-|-|\n| x | y |", 80,
       {"a    │ b    │ c   ", "─────┼──────┼─────", "x    │ y    │     "}},
      {"centre and right", "| h | h |\n|:-:|--:|\n| x | y |", 80,
       {" h   │    h", "─────┼─────", " x   │    y"}},
      {"header only", "| a | b |\n|-|-|", 80, {"a    │ b   ", "─────┼─────"}},
      {"records when narrow", "| k | v | w |\n|-|-|-|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |", 29,
       {"k: 1", "v: 2", "w: 3", "", "k: 4", "v: 5", "w: 6"}},
      {"header only draws nothing as records", "| a | b | c |\n|-|-|-|", 20, {}},
      {"record label cut without ellipsis", "| abcdefgh |\n|-|\n| vv |", 7, {"abcde: ", "  vv"}},
      {"label filling its row leaves the value below", "| abcdefgh |\n|-|\n| v |", 7, {"abcde: ", "  v"}},
      {"record label left out at room 3", "| abc |\n|-|\n| v |", 3, {"v"}},
      {"table as first block of an item", "- | a | b |\n  |-|-|\n  | c | d |", 40,
       {"• a    │ b   ", "  ─────┼─────", "  c    │ d   "}},
  };
  for (const auto& c : cases) EXPECT_EQ(rows(c.md, c.width), c.want) << c.name;
}

std::string rule_row(const Rows& r) {
  for (const auto& row : r)
    if (row.find("┼") != std::string::npos) return row;
  return {};
}

TEST(MarkdownTables, TooWideTablesShrink) {
  // Cell room 23 for two columns of 20: 11 and 11 by proportion.
  EXPECT_EQ(rule_row(rows("| aaaaaaaaaaaaaaaaaaaa | bbbbbbbbbbbbbbbbbbbb |\n|-|-|\n| x | y |", 26)),
            "───────────" "─┼─" "───────────");
  // Cell room 25 for 4, 30 and 30: 4, 11, 11 by proportion is one too many;
  // of the two widest the right one gives up a column.
  EXPECT_EQ(rule_row(rows("| a | " + std::string(30, 'b') + " | " + std::string(30, 'c') + " |\n|-|-|-|\n| x | y | z |", 31)),
            "────" "─┼─" "───────────" "─┼─" "──────────");
  // A cell wider than the cell room never gets more than it.
  auto r = rows("| " + std::string(50, 'a') + " |\n|-|\n| x |", 20);
  std::string dashes;
  for (int i = 0; i < 20; ++i) dashes += "─";
  EXPECT_NE(std::find(r.begin(), r.end(), dashes), r.end());
}

TEST(MarkdownTables, CellsWrapInsideTheirColumn) {
  // Cell room 21: 18 and 4 shrink to 17 and 4.
  auto r = rows("| a | b |\n|-|-|\n| one two three four | x |", 24);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[2], "one two three     │ x   ");
  EXPECT_EQ(r[3], "four              │     ");
}

}  // namespace
}  // namespace nolva::panes::viewer
