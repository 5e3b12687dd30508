/*
 * flowchart_outline writes a graph as indented tree text, with one row per edge under its source.
 * It follows edges depth first, and a node that was already shown is written again with ↩ and is
 * not expanded. Separate trees are divided by an empty row. It returns nullopt when a word cannot
 * fit the width or when the row cap is passed.
 */
#include "panes/viewer/mermaid/flow/outline.hpp"

#include <gtest/gtest.h>

#include "../lines_text.hpp"

namespace nolva::panes::viewer::mermaid::flow {
namespace {

using testing::texts;
using Rows = std::vector<std::string>;

// A parse failure and a refusal by the outline both give nullopt, so ADD_FAILURE marks the parse
// failure as a test error.
std::optional<Rows> outline(std::vector<std::string> body, std::uint64_t width) {
  auto g = parse_flowchart(body);
  if (!g) {
    ADD_FAILURE() << "does not parse";
    return std::nullopt;
  }
  return texts(flowchart_outline(*g, width, kDarkPalette));
}

// The targets of labelled and unlabelled edges line up in one column. At width 20 the indent stops
// growing at eight columns. At width 12 the four-column prefix leaves eight columns, so the target
// wraps first and the edge label follows in parentheses.
TEST(FlowchartOutline, Trees) {
  struct Case {
    const char* name;
    std::vector<std::string> body;
    std::uint64_t width;
    Rows want;
  } cases[] = {
      {"nodes without edges", {"A", "B", "C"}, 40, {"A", "", "B", "", "C"}},
      {"single edge, inline", {"A-->B"}, 40, {"A", "└─▶ B"}},
      {"two children indent differently", {"A-->B", "A-->C", "B-->D", "C-->E"}, 40,
       {"A", "├─▶ B", "│   └─▶ D", "└─▶ C", "    └─▶ E"}},
      {"a cycle ends at the node shown before", {"A-->B-->A"}, 40, {"A", "└─▶ B", "    └─▶ A ↩"}},
      {"a self loop makes no first-pass root", {"A-->A", "B-->C"}, 40,
       {"B", "└─▶ C", "", "A", "└─▶ A ↩"}},
      {"a second parent marks the shared child", {"A-->B", "C-->B"}, 40,
       {"A", "└─▶ B", "", "C", "└─▶ B ↩"}},
      {"labels align in their own column", {"A-->|yes|B", "A-->C"}, 40,
       {"A", "├─ yes ─▶ B", "└───────▶ C"}},
      {"line styles and end marks", {"A-- x -->B", "A--x C", "A--o D", "A---E", "A-.->F", "A==>G"}, 40,
       {"A", "├─ x ─▶ B", "├─────╳ C", "├─────● D", "├────── E", "├┄┄┄┄┄▶ F", "└━━━━━▶ G"}},
      {"deep levels stop indenting when the prefix would crowd the width",
       {"A-->B-->C-->D-->E-->F"}, 20,
       {"A", "└─▶ B", "    └─▶ C", "        └─▶ D", "        └─▶ E", "        └─▶ F"}},
      {"narrow rows wrap under the continuation prefix", {"A-->|a long label here|B[some long target]"}, 12,
       {"A", "└─▶ some", "    long", "    target", "    (a long", "    label", "    here)"}},
      {"line feeds in labels become blanks", {"A[one<br>two]-->B"}, 40, {"one two", "└─▶ B"}},
      {"control characters are not written out", {"A[\x1bXred]-->|\x07" "ring|B"}, 40,
       {"Xred", "└─ ring ─▶ B"}},
  };
  for (const auto& c : cases) EXPECT_EQ(outline(c.body, c.width), c.want) << c.name;
}

TEST(FlowchartOutline, ColoursOfGlyphsAndLabels) {
  // Row 2 repeats B, which is already shown, so it ends with the ↩ back mark.
  auto g = parse_flowchart({"A--x B", "A-->B"});
  auto rows = flowchart_outline(*g, 40, kDarkPalette);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  const auto& cross = (*rows)[1].spans;
  ASSERT_GE(cross.size(), 4u);
  EXPECT_EQ(cross[0], tui::Span("├─", tui::fg(kDarkPalette.muted)));
  EXPECT_EQ(cross[1], tui::Span("╳", tui::fg(kDarkPalette.caution)));
  EXPECT_EQ(cross[3], tui::Span("B", tui::fg(kDarkPalette.text)));
  const auto& back = (*rows)[2].spans;
  EXPECT_EQ(back[1], tui::Span("▶", tui::fg(kDarkPalette.muted)));
  ASSERT_NE(back.back().content.find("↩"), std::string::npos);
  EXPECT_EQ(back.back().style, tui::fg(kDarkPalette.heading1));
}

// These cases show room of width less two: "abcd" needs four columns, so it fails at width 5 and
// fits at width 6.
TEST(FlowchartOutline, RefusesWordsThatCannotFit) {
  EXPECT_FALSE(outline({"A-->B[abcdef]"}, 6));  // narrow layout, 4 columns of room
  EXPECT_FALSE(outline({"A-->B[abcd]"}, 5));
  EXPECT_TRUE(outline({"A-->B[abcd]"}, 6));
}

// 111 targets with nine words each give 999 rows, plus the root row A, for exactly 1000. One extra
// word makes 1001, which is refused.
TEST(FlowchartOutline, AThousandRowsAtMost) {
  // At width 6 every word of a target label takes a row of its own.
  auto body = [](int extra_word) {
    std::vector<std::string> b;
    for (int i = 0; i < 111; ++i) {
      std::string label = "aa aa aa aa aa aa aa aa aa";
      if (i == 0 && extra_word) label += " aa";
      b.push_back("A-->n" + std::to_string(i) + "[" + label + "]");
    }
    return b;
  };
  auto rows = outline(body(0), 6);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 1000u);
  EXPECT_FALSE(outline(body(1), 6));
}

}  // namespace
}  // namespace nolva::panes::viewer::mermaid::flow
