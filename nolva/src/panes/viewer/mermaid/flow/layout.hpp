// Flowchart layering and ordering: back edges found by depth-first search,
// ranks by longest path, dummy slots for long edges and one barycenter sweep.
// Also the flowchart entry, which draws or falls back to the outline.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "panes/viewer/mermaid/flow/parse.hpp"
#include "panes/viewer/markdown_palette.hpp"
#include "tui/text.hpp"

namespace nolva::panes::viewer::mermaid::flow {

enum class FlowDirection : std::uint8_t { TD = 0, BT = 1, LR = 2, RL = 3 };

constexpr bool is_vertical(FlowDirection d) {
  return d == FlowDirection::TD || d == FlowDirection::BT;
}
constexpr bool is_mirrored(FlowDirection d) { return (std::uint8_t(d) & 1) != 0; }

struct LayerSlot {
  enum class Kind : std::uint8_t { Node, Dummy };
  Kind kind = Kind::Node;
  std::uint64_t index = 0;  // a node index for Node, an edge index for Dummy
  friend bool operator==(const LayerSlot&, const LayerSlot&) = default;
};

struct EdgeSegment {
  std::uint64_t edge = 0;
  std::uint64_t layer = 0;
  std::uint64_t upper_slot = 0;
  std::uint64_t lower_slot = 0;
  bool first = false;
  bool last = false;
  friend bool operator==(const EdgeSegment&, const EdgeSegment&) = default;
};

struct FlowLayout {
  std::vector<bool> ignored;
  std::vector<std::vector<LayerSlot>> layers;
  std::vector<std::vector<std::uint64_t>> positions;
  std::vector<EdgeSegment> segments;
};

// Per node, the indices of the edges that leave it, ascending.
std::vector<std::vector<std::uint64_t>> out_edge_lists(const FlowGraph& graph);

// The indices whose count is 0, ascending.
std::vector<std::uint64_t> zero_in_degree_nodes(const std::vector<std::uint64_t>& counts);

// The layered, ordered form of a graph (which must have at least one node).
FlowLayout layout_flowchart(const FlowGraph& graph);

// The flowchart entry: parsed, laid out and drawn, else shown as an outline.
std::optional<std::vector<tui::Line>> render_flowchart(FlowDirection direction,
                                                       const std::vector<std::string>& body,
                                                       std::uint16_t width,
                                                       const MarkdownPalette& palette);

}  // namespace nolva::panes::viewer::mermaid::flow
