/*
 * draw_gap_edges draws the parts of edges that lie in the gap rows between two layers onto a
 * FlowGrid. The OneEdge fixture builds the graph, layout, gap and slot places by hand so that one
 * jog can be checked alone. junction_glyph picks a box character from direction bits, line style
 * and a mixed flag. find_free_label_run looks for a place to put a label that covers nothing else.
 */
#include "panes/viewer/mermaid/flow/route.hpp"

#include <gtest/gtest.h>

#include "../lines_text.hpp"

namespace nolva::panes::viewer::mermaid::flow {
namespace {

using testing::texts;

// One edge between two hand-placed boxes: the upper centred at column 10,
// the lower at 14, the upper band rows 0-2 and a two-row gap below it.
struct OneEdge {
  FlowGraph graph;
  FlowLayout layout;
  GapLayout gap;
  std::vector<SlotPlace> upper{{8, 5, 10}};
  std::vector<SlotPlace> lower{{12, 5, 14}};
  LayerBand band{0, 3};
  // Five rows of twenty columns: rows 0-2 are the upper band and rows 3-4 are the gap.
  FlowGrid grid{5, 20};

  explicit OneEdge(FlowEdge edge, BoxStyle source = BoxStyle::Square) {
    graph.nodes = {{"A", source}, {"B", BoxStyle::Square}};
    edge.from = 0;
    edge.to = 1;
    graph.edges = {edge};
    layout.ignored = {false};
    // A single segment covers the whole edge. The gap starts at row 3, just under the band, and is
    // two rows tall.
    layout.segments = {{0, 0, 0, 0, true, true}};
    gap = {{0}, {{true, 0}}, 3, 2, 0};
  }
  // No boxes are drawn, so the band rows show only the edge's exit tee.
  std::vector<std::string> rows(FlowDirection d = FlowDirection::TD) {
    EXPECT_TRUE(draw_gap_edges(grid, graph, layout, d, gap, upper, lower, band));
    return texts(grid_to_lines(grid, kDarkPalette));
  }
};

// The tee sits on the band's bottom row under column 10. Row 3 turns from column 10 to column 14,
// and row 4 carries the arrow at column 14.
TEST(DrawGapEdges, JogBetweenTwoCentres) {
  OneEdge e({std::nullopt, 0, 1, LineStyle::Normal, EdgeMark::Arrow, EdgeMark::None});
  EXPECT_EQ(e.rows(), (std::vector<std::string>{"", "", "          ┬", "          ╰───╮",
                                                "              ▼"}));
}

// A thick line uses square corners, and a Double source box gives a double-bar exit tee.
TEST(DrawGapEdges, ThickJogHasSquareCornersAndDoubleBoxesADoubleTee) {
  OneEdge e({std::nullopt, 0, 1, LineStyle::Thick, EdgeMark::Arrow, EdgeMark::None}, BoxStyle::Double);
  EXPECT_EQ(e.rows(), (std::vector<std::string>{"", "", "          ╤", "          ┗━━━┓",
                                                "              ▼"}));
}

TEST(DrawGapEdges, EndMarks) {
  struct Case {
    EdgeMark end, start;
    const char* row;
    CellKind kind;
  } cases[] = {
      {EdgeMark::Arrow, EdgeMark::Arrow, "              ↕", CellKind::EdgeLine},
      {EdgeMark::Circle, EdgeMark::None, "              ●", CellKind::EdgeLine},
      {EdgeMark::Cross, EdgeMark::None, "              ╳", CellKind::CrossMark},
      {EdgeMark::None, EdgeMark::None, "              │", CellKind::EdgeLine},
  };
  // The mark lands at row 4, column 14. A cross also gets the CrossMark kind, which is coloured
  // differently.
  for (const auto& c : cases) {
    OneEdge e({std::nullopt, 0, 1, LineStyle::Normal, c.end, c.start});
    EXPECT_EQ(e.rows()[4], c.row);
    EXPECT_EQ(e.grid.kind_at(4, 14), c.kind);
  }
}

// "ok" fits the three columns between the corners, so it is drawn on the jog. "long" does not fit
// and goes one blank after the right corner.
TEST(DrawGapEdges, LabelCentredOnTheJogElseBeside) {
  OneEdge fits({"ok", 0, 1, LineStyle::Normal, EdgeMark::Arrow, EdgeMark::None});
  EXPECT_EQ(fits.rows()[3], "          ╰ok─╮");
  OneEdge beside({"long", 0, 1, LineStyle::Normal, EdgeMark::Arrow, EdgeMark::None});
  EXPECT_EQ(beside.rows()[3], "          ╰───╮ long");
}

// With the band moved to rows 3-5 and the gap to rows 1-2, BT draws from the tee upward, turning
// on row 2 and ending in an up arrow on row 1.
TEST(DrawGapEdges, MirroredDirectionsRunTheGapBackwards) {
  OneEdge e({std::nullopt, 0, 1, LineStyle::Normal, EdgeMark::Arrow, EdgeMark::None});
  e.band = {3, 3};
  e.gap.start = 1;
  EXPECT_EQ(e.rows(FlowDirection::BT), (std::vector<std::string>{"", "              ▲", "          ╭───╯",
                                                                 "          ┴", ""}));
}

// A single bit still draws a straight line along its axis. The mixed flag forces light glyphs
// where thick ones would otherwise be used.
TEST(JunctionGlyph, ByBitsAndStyle) {
  struct Case {
    std::uint8_t bits;
    LineStyle line;
    bool mixed;
    char32_t want;
  } cases[] = {
      {kUp | kDown, LineStyle::Normal, false, U'│'},
      {kUp, LineStyle::Dotted, false, U'┊'},
      {kLeft | kRight, LineStyle::Thick, false, U'━'},
      {kLeft | kRight, LineStyle::Thick, true, U'─'},
      {kRight | kDown, LineStyle::Normal, false, U'╭'},
      {kLeft | kDown, LineStyle::Dotted, false, U'╮'},
      {kRight | kUp, LineStyle::Thick, false, U'┗'},
      {kLeft | kUp, LineStyle::Thick, false, U'┛'},
      {kUp | kDown | kRight, LineStyle::Normal, false, U'├'},
      {kUp | kDown | kLeft, LineStyle::Thick, false, U'┫'},
      {kLeft | kRight | kDown, LineStyle::Normal, false, U'┬'},
      {kLeft | kRight | kUp, LineStyle::Thick, false, U'┻'},
      {kLeft | kRight | kUp | kDown, LineStyle::Normal, false, U'┼'},
      {kLeft | kRight | kUp | kDown, LineStyle::Thick, false, U'╋'},
      {kLeft | kRight | kUp | kDown, LineStyle::Thick, true, U'┼'},
  };
  for (const auto& c : cases)
    EXPECT_EQ(junction_glyph({c.line, c.bits, c.mixed}), c.want) << int(c.bits);
}

// Candidates are tried in order. The run must cover only blanks or plain cells of the label's own
// line glyph, stay inside the grid and avoid junctions and text.
TEST(FindFreeLabelRun, TakesFirstRunOfBlanksOrOwnLine) {
  FlowGrid g(2, 10);
  g.set(0, 2, U'─', CellKind::EdgeLine);
  g.set(0, 3, U'┼', CellKind::EdgeLine);
  g.set(1, 5, U'x', CellKind::Label);
  std::vector<GridPoint> candidates{{0, 1}, {0, 0}, {1, 4}, {1, 6}};
  // A blank and a plain stretch of the label's own line style.
  auto spot = find_free_label_run(candidates, "ab", g, U'─');
  ASSERT_TRUE(spot);
  EXPECT_EQ(spot->row, 0u);
  EXPECT_EQ(spot->col, 1u);
  // Four columns would cover the junction from both of the first starts, or text.
  spot = find_free_label_run(candidates, "abcd", g, U'─');
  ASSERT_TRUE(spot);
  EXPECT_EQ(spot->row, 1u);
  EXPECT_EQ(spot->col, 6u);
  // From (1,6) five columns would reach column 10, past the ten-column grid.
  EXPECT_FALSE(find_free_label_run(candidates, "abcde", g, U'─'));  // past the edge or on text
  EXPECT_FALSE(find_free_label_run({{0, 1}}, "ab", g, U'━'));       // another style's line
  EXPECT_FALSE(find_free_label_run({{5, 0}}, "ab", g, U'─'));       // outside the grid
}

}  // namespace
}  // namespace nolva::panes::viewer::mermaid::flow
