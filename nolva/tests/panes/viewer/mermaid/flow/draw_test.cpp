/*
 * Each test parses a flowchart body, lays it out, draws it in one direction at one width and
 * compares the plain text of each row with the expected picture. The worked pictures fix the exact
 * glyphs for chains, box styles, labels, junctions, long edges and back edges. The other tests
 * check end marks and the colour of the cross, the widths at which drawing is refused, the row cap
 * and how node labels wrap. A drawer that refuses returns nullopt, which the tests read as the
 * diagram not being drawn.
 */
#include "panes/viewer/mermaid/flow/draw.hpp"

#include <gtest/gtest.h>

#include "../lines_text.hpp"
#include "panes/viewer/mermaid/flow/layout.hpp"

namespace nolva::panes::viewer::mermaid::flow {
namespace {

using testing::texts;
using Rows = std::vector<std::string>;

// Runs parse, layout and draw in that order, because layout needs the parsed graph and drawing
// needs both. A failed parse is recorded as a test failure. texts drops the styles so that
// pictures compare as plain strings, and a refusal from the drawer passes through as nullopt.
std::optional<Rows> draw(FlowDirection d, std::vector<std::string> body, std::uint64_t width) {
  auto g = parse_flowchart(body);
  EXPECT_TRUE(g);
  auto layout = layout_flowchart(*g);
  return texts(draw_flowchart(*g, layout, d, width, kDarkPalette));
}

// Each case gives every row of the picture. In the odd-room case, "abcd" is four columns inside a
// seven-column interior, so three blank columns remain: one goes before the text and two go after
// it.
TEST(DrawFlowchart, WorkedPictures) {
  struct Case {
    const char* name;
    FlowDirection dir;
    std::vector<std::string> body;
    std::uint64_t width;
    Rows want;
  } cases[] = {
      {"plain chain TD", FlowDirection::TD, {"A-->B"}, 40,
       {"┌───┐", "│ A │", "└─┬─┘", "  ▼", "┌───┐", "│ B │", "└───┘"}},
      {"dotted chain has a two-row gap", FlowDirection::TD, {"A-.->B"}, 40,
       {"┌───┐", "│ A │", "└─┬─┘", "  ┊", "  ▼", "┌───┐", "│ B │", "└───┘"}},
      {"thick chain", FlowDirection::TD, {"A==>B"}, 40,
       {"┌───┐", "│ A │", "└─┬─┘", "  ┃", "  ▼", "┌───┐", "│ B │", "└───┘"}},
      {"LR least gap is two columns", FlowDirection::LR, {"A-->B"}, 40,
       {"┌───┐  ┌───┐", "│ A ├─▶│ B │", "└───┘  └───┘"}},
      {"BT stacks upwards", FlowDirection::BT, {"A-->B"}, 40,
       {"┌───┐", "│ B │", "└───┘", "  ▲", "┌─┴─┐", "│ A │", "└───┘"}},
      {"RL puts layer 0 at the right", FlowDirection::RL, {"A-->B"}, 40,
       {"┌───┐  ┌───┐", "│ B │◀─┤ A │", "└───┘  └───┘"}},
      {"self loop is listed below", FlowDirection::TD, {"A[Alpha]-->A"}, 40,
       {"┌───────┐", "│ Alpha │", "└───────┘", "", "↩ Alpha ─▶ Alpha"}},
      {"labelled back edge", FlowDirection::TD, {"A-->B", "B-->|retry|A"}, 40,
       {"┌───┐", "│ A │", "└─┬─┘", "  ▼", "┌───┐", "│ B │", "└───┘", "", "↩ B ─ retry ─▶ A"}},
      {"back edges name nodes by their whole labels", FlowDirection::LR, {"A[a<br>b]-->B[\x07" "C]-->A"}, 40,
       {"┌───┐", "│ a │  ┌───┐", "│ b ├─▶│ C │", "│   │  └───┘", "└───┘", "", "↩ C ─▶ a b"}},
      {"boxes of one layer share the tallest height", FlowDirection::TD,
       {"A[x]", "B[one<br>two<br>three]"}, 40,
       {"┌───┐  ┌───────┐", "│   │  │  one  │", "│ x │  │  two  │", "│   │  │ three │",
        "└───┘  └───────┘"}},
      {"odd room goes after the text", FlowDirection::TD, {"A[abcd]"}, 40,
       {"┌───────┐", "│ abcd  │", "└───────┘"}},
      {"box styles and the double exit tee", FlowDirection::TD, {"A{Ask}-->B(Round)"}, 40,
       {" ╔═════╗", " ║ Ask ║", " ╚══╤══╝", "    ▼", "╭───────╮", "│ Round │", "╰───────╯"}},
      {"TD label right of a straight line", FlowDirection::TD, {"A-->|label|B"}, 40,
       {"┌───┐", "│ A │", "└─┬─┘", "  │ label", "  ▼", "┌───┐", "│ B │", "└───┘"}},
      {"LR label on the edge's own line", FlowDirection::LR, {"A-->|go|B"}, 40,
       {"┌───┐         ┌───┐", "│ A ├─go─────▶│ B │", "└───┘         └───┘"}},
      {"fan-out and fan-in merge into junctions", FlowDirection::TD,
       {"A-->B & C & D", "B & C & D-->E"}, 40,
       {"       ┌───┐", "       │ A │", "       └─┬─┘", "  ╭──────┤", "  │      ├──────╮",
        "  ▼      ▼      ▼", "┌───┐  ┌───┐  ┌───┐", "│ B │  │ C │  │ D │", "└─┬─┘  └─┬─┘  └─┬─┘",
        "  ╰──────┤      │", "         ├──────╯", "         ▼", "       ┌───┐", "       │ E │",
        "       └───┘"}},
      {"mixed styles meet in light junctions; thick corners are square", FlowDirection::TD,
       {"A==>B & C", "A-.->D"}, 40,
       {"       ┌───┐", "       │ A │", "       └─┬─┘", "  ┏━━━━━━┤", "  ┃      ├┄┄┄┄┄┄╮",
        "  ▼      ▼      ▼", "┌───┐  ┌───┐  ┌───┐", "│ B │  │ C │  │ D │", "└───┘  └───┘  └───┘"}},
      {"long edge passes a layer and ends plainly first", FlowDirection::TD,
       {"A-->B-->C", "A-->C"}, 40,
       {" ┌───┐", " │ A │", " └─┬─┘", "  ╭┤", "  │╰───╮", "  ▼    │", "┌───┐  │", "│ B │  │",
        "└─┬─┘  │", "  ╰╮   │", "   ├───╯", "   ▼", " ┌───┐", " │ C │", " └───┘"}},
  };
  // ASSERT stops at the first refused case and names it, since its rows could not be compared.
  for (const auto& c : cases) {
    auto got = draw(c.dir, c.body, c.width);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

// All three edges sit in one layer, so row 3 is the gap row that holds the end marks of A-B, C-D
// and E-F side by side. A two-way arrow is drawn as ↕ in TD and as ↔ in LR.
TEST(DrawFlowchart, MarksAtEdgeEnds) {
  auto got = draw(FlowDirection::TD, {"A<-->B", "C--o D", "E--x F"}, 40);
  ASSERT_TRUE(got);
  EXPECT_NE((*got)[3].find("↕"), std::string::npos);
  EXPECT_NE((*got)[3].find("●"), std::string::npos);
  EXPECT_NE((*got)[3].find("╳"), std::string::npos);
  got = draw(FlowDirection::LR, {"A<-->B"}, 40);
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)[1], "│ A ├─↔│ B │");

  // The cross is drawn in the caution colour.
  auto g = parse_flowchart({"A--x B"});
  auto lines = draw_flowchart(*g, layout_flowchart(*g), FlowDirection::TD, 40, kDarkPalette);
  ASSERT_TRUE(lines);
  // Row 3 is expected to hold two spans, the blank lead-in and the mark, so span 1 is the cross.
  ASSERT_EQ((*lines)[3].spans.size(), 2u);
  EXPECT_EQ((*lines)[3].spans[1], tui::Span("╳", tui::fg(kDarkPalette.caution)));
}

// Each limit is pinned by a pair of cases, one on each side of it. Three five-column boxes with
// two-column gaps need 3*5 + 2*2 = 19 columns, so 18 refuses. The back-edge label word may be at
// most 11 - 2 = 9 columns.
TEST(DrawFlowchart, Refusals) {
  // Width 7 draws, width 6 never does.
  EXPECT_TRUE(draw(FlowDirection::TD, {"A"}, 7));
  EXPECT_FALSE(draw(FlowDirection::TD, {"A"}, 6));
  // A 25-column word never draws, however wide.
  EXPECT_FALSE(draw(FlowDirection::TD, {"A[" + std::string(25, 'w') + "]"}, 200));
  EXPECT_TRUE(draw(FlowDirection::TD, {"A[" + std::string(24, 'w') + "]"}, 200));
  // Too wide for the width.
  EXPECT_FALSE(draw(FlowDirection::TD, {"A-->B & C & D"}, 18));
  EXPECT_TRUE(draw(FlowDirection::TD, {"A-->B & C & D"}, 19));
  // A back-edge label word wider than the width less two.
  EXPECT_FALSE(draw(FlowDirection::TD, {"A-->B", "B-->|abcdefghij|A"}, 11));
  EXPECT_TRUE(draw(FlowDirection::TD, {"A-->B", "B-->|abcdefghi|A"}, 11));
}

// The cap shown here is 240 rows. Sixty boxes take 239 rows and sixty-one take 243. Fifty-nine
// boxes with a back edge take 235 + 2 = 237 rows, so they draw.
TEST(DrawFlowchart, RowLimit) {
  // A TD chain of n boxes takes 3n + (n - 1) rows: 60 boxes make 239.
  auto chain = [](int n, bool back) {
    std::vector<std::string> body;
    for (int i = 1; i < n; ++i) body.push_back("n" + std::to_string(i - 1) + "-->n" + std::to_string(i));
    // Pointing back at n0 makes this a back edge, which is listed below the picture.
    if (back) body.push_back("n1-->n0");
    return body;
  };
  auto rows = draw(FlowDirection::TD, chain(60, false), 40);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 239u);
  EXPECT_FALSE(draw(FlowDirection::TD, chain(61, false), 40));  // 243 rows
  // A back edge adds an empty line and its own: 239 + 2 = 241 lines is too many.
  EXPECT_FALSE(draw(FlowDirection::TD, chain(60, true), 40));
  EXPECT_TRUE(draw(FlowDirection::TD, chain(59, true), 40));
  // A box of two label lines is one row taller: exactly 240 rows draw, 241 do not.
  auto tall = chain(60, false);
  // Relabelling n0 with two lines makes its box four rows tall, which brings the total to exactly
  // 240.
  tall.push_back("n0[a<br>b]");
  rows = draw(FlowDirection::TD, tall, 40);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 240u);
  tall.push_back("n1[a<br>b]");
  EXPECT_FALSE(draw(FlowDirection::TD, tall, 40));
}

// The second argument matches the 24-column word limit seen in Refusals. The box adds four columns
// to the wrap width: "aa bb cc" is 8 + 4 = 12 columns and fits width 14.
TEST(WrapNodeLabel, ShrinksUntilTheBoxFits) {
  EXPECT_EQ(wrap_node_label("aa bb cc dd", 24, true, 80), (Rows{"aa bb cc dd"}));
  // 11 columns do not fit width 14 (11 + 4 > 14): the wrap narrows.
  EXPECT_EQ(wrap_node_label("aa bb cc dd", 24, true, 14), (Rows{"aa bb cc", "dd"}));
  // Never narrower than the widest word.
  EXPECT_EQ(wrap_node_label("aaaa bb", 24, true, 5), (Rows{"aaaa", "bb"}));
  // Empty lines inside a label are dropped, but an empty label still gives one empty line.
  EXPECT_EQ(wrap_node_label("one\n\ntwo", 24, true, 80), (Rows{"one", "two"}));
  EXPECT_EQ(wrap_node_label("", 24, true, 80), (Rows{""}));
}

}  // namespace
}  // namespace nolva::panes::viewer::mermaid::flow
