/*
 * layout_flowchart places nodes into layers. Each slot is a Node or a Dummy, and positions[layer]
 * gives the order of each slot within its layer. ignored is indexed by edge and marks the back
 * edges and self loops that are left out of layering. Each EdgeSegment records an edge, the layer
 * it leaves, its upper and lower slots, and two flags that, in these cases, are true where the
 * segment touches the edge's real start node or end node.
 */
#include "panes/viewer/mermaid/flow/layout.hpp"

#include <gtest/gtest.h>

namespace nolva::panes::viewer::mermaid::flow {
namespace {

using Kind = LayerSlot::Kind;

FlowLayout layout_of(std::vector<std::string> body) {
  auto g = parse_flowchart(body);
  EXPECT_TRUE(g);
  return layout_flowchart(*g);
}

TEST(LayoutFlowchart, SingleNode) {
  auto l = layout_of({"A"});
  ASSERT_EQ(l.layers.size(), 1u);
  EXPECT_EQ(l.layers[0], (std::vector<LayerSlot>{{Kind::Node, 0}}));
  EXPECT_TRUE(l.segments.empty());
  EXPECT_TRUE(l.ignored.empty());
}

// Only A --> B is laid out. The back edge and the self loop are ignored and get no segments.
TEST(LayoutFlowchart, BackEdgesAndSelfLoopsAreIgnored) {
  auto l = layout_of({"A --> B", "B --> A", "A --> A"});
  EXPECT_EQ(l.ignored, (std::vector<bool>{false, true, true}));
  ASSERT_EQ(l.layers.size(), 2u);
  EXPECT_EQ(l.layers[0], (std::vector<LayerSlot>{{Kind::Node, 0}}));
  EXPECT_EQ(l.layers[1], (std::vector<LayerSlot>{{Kind::Node, 1}}));
  ASSERT_EQ(l.segments.size(), 1u);
  EXPECT_EQ(l.segments[0], (EdgeSegment{0, 0, 0, 0, true, true}));
}

// Nodes with no incoming edges all start in layer 0, and slots follow node index order.
TEST(LayoutFlowchart, UnconnectedChainsStartTogether) {
  auto l = layout_of({"A --> B", "C --> D"});
  ASSERT_EQ(l.layers.size(), 2u);
  EXPECT_EQ(l.layers[0], (std::vector<LayerSlot>{{Kind::Node, 0}, {Kind::Node, 2}}));
  EXPECT_EQ(l.layers[1], (std::vector<LayerSlot>{{Kind::Node, 1}, {Kind::Node, 3}}));
}

TEST(LayoutFlowchart, LongEdgesGetDummySlots) {
  // A --> C is edge 2 and spans two layers, so layer 1 holds a Dummy slot carrying edge 2. Its two
  // segments pass through that slot and are flagged at the start and at the end respectively.
  auto l = layout_of({"A --> B", "B --> C", "A --> C"});
  ASSERT_EQ(l.layers.size(), 3u);
  EXPECT_EQ(l.layers[1], (std::vector<LayerSlot>{{Kind::Node, 1}, {Kind::Dummy, 2}}));
  EXPECT_EQ(l.layers[2], (std::vector<LayerSlot>{{Kind::Node, 2}}));
  EXPECT_EQ(l.segments, (std::vector<EdgeSegment>{
                            {0, 0, 0, 0, true, true},
                            {1, 1, 0, 0, true, true},
                            {2, 0, 0, 1, true, false},
                            {2, 1, 1, 0, false, true},
                        }));
}

TEST(LayoutFlowchart, BarycenterOrdersLayersAndBreaksTiesBySlot) {
  // Layer 1 holds C (fed by B at position 1: key 64) and D (fed by A and E at
  // positions 0 and 2: key 64); the tie keeps slot order.
  auto l = layout_of({"A", "B", "E", "B --> C", "A --> D", "E --> D"});
  ASSERT_EQ(l.layers.size(), 2u);
  EXPECT_EQ(l.layers[1], (std::vector<LayerSlot>{{Kind::Node, 3}, {Kind::Node, 4}}));
  EXPECT_EQ(l.positions[1], (std::vector<std::uint64_t>{0, 1}));

  // Crossing edges are uncrossed by the sweep.
  l = layout_of({"A --> D", "B --> C"});
  EXPECT_EQ(l.layers[1], (std::vector<LayerSlot>{{Kind::Node, 1}, {Kind::Node, 3}}));
  EXPECT_EQ(l.positions[1], (std::vector<std::uint64_t>{0, 1}));
  // Here C (fed by B) comes before D (fed by A) in slot order. The positions {1, 0} swap them
  // without reordering the slots.
  l = layout_of({"A", "B", "B --> C", "A --> D"});
  EXPECT_EQ(l.layers[1], (std::vector<LayerSlot>{{Kind::Node, 2}, {Kind::Node, 3}}));
  EXPECT_EQ(l.positions[1], (std::vector<std::uint64_t>{1, 0}));
}

// Duplicate edges are not merged: each one gets its own segment.
TEST(LayoutFlowchart, RepeatedEdgesCountTwice) {
  auto l = layout_of({"A --> B", "A --> B"});
  EXPECT_EQ(l.segments.size(), 2u);
  EXPECT_EQ(l.ignored, (std::vector<bool>{false, false}));
}

// The positions in each layer must be a permutation of 0..n-1. Segments must be sorted by edge,
// and the consecutive segments of one edge must chain layer by layer through the same slot.
TEST(LayoutFlowchart, InvariantsHoldOnACyclicPipeline) {
  auto g = parse_flowchart({"a --> b --> c --> d", "b --> d", "d --> a", "c --> e", "a --> e"});
  ASSERT_TRUE(g);
  auto l = layout_flowchart(*g);
  for (std::size_t layer = 0; layer < l.layers.size(); ++layer) {
    auto sorted = l.positions[layer];
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], i);
  }
  for (std::size_t i = 1; i < l.segments.size(); ++i) {
    const auto& a = l.segments[i - 1];
    const auto& b = l.segments[i];
    if (a.edge == b.edge) {
      EXPECT_EQ(a.layer + 1, b.layer);
      EXPECT_EQ(a.lower_slot, b.upper_slot);
    } else {
      EXPECT_LT(a.edge, b.edge);
    }
  }
}

}  // namespace
}  // namespace nolva::panes::viewer::mermaid::flow
