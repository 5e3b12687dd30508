// The flowchart parser: node and link statements read into a graph of boxes
// and edges. Owns the graph types; layering and drawing read them elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nolva::panes::viewer::mermaid::flow {

inline constexpr std::size_t kMaxNodes = 128;
inline constexpr std::size_t kMaxEdges = 256;

enum class BoxStyle : std::uint8_t { Square = 0, Rounded = 1, Double = 2 };
enum class LineStyle : std::uint8_t { Normal = 0, Dotted = 1, Thick = 2 };
enum class EdgeMark : std::uint8_t { None = 0, Arrow = 1, Circle = 2, Cross = 3 };

struct FlowNode {
  std::string label;
  BoxStyle style = BoxStyle::Square;
  friend bool operator==(const FlowNode&, const FlowNode&) = default;
};

struct FlowEdge {
  std::optional<std::string> label;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  LineStyle line = LineStyle::Normal;
  EdgeMark end_mark = EdgeMark::None;
  EdgeMark start_mark = EdgeMark::None;
  friend bool operator==(const FlowEdge&, const FlowEdge&) = default;
};

struct FlowGraph {
  std::vector<FlowNode> nodes;
  std::vector<FlowEdge> edges;
};

// The body's texts (statements or whole lines); none when any statement
// cannot be read or the limits are passed.
std::optional<FlowGraph> parse_flowchart(const std::vector<std::string>& body);

// A cleaned label on one line, for edge labels; none when empty.
std::optional<std::string> node_text(std::string_view text);

}  // namespace nolva::panes::viewer::mermaid::flow
