// Flowchart drawing: label wrapping, box and layer sizes, slot and band
// places, and the painting of boxes, passing lines and the back-edge list.
// The routing of edges through each gap lives in route; the grid in grid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panes/viewer/markdown_palette.hpp"
#include "panes/viewer/mermaid/flow/layout.hpp"
#include "panes/viewer/mermaid/flow/parse.hpp"
#include "tui/text.hpp"

namespace nolva::panes::viewer::mermaid::flow {

inline constexpr std::uint64_t kMaxDrawingRows = 240;
inline constexpr std::uint64_t kMaxWrapWidth = 24;

// A slot on the across axis; edges attach at `centre`.
struct SlotPlace {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  std::uint64_t centre = 0;
};

// A layer on the flow axis.
struct LayerBand {
  std::uint64_t start = 0;
  std::uint64_t thickness = 0;
};

struct GapTrack {
  bool needed = false;
  std::uint64_t number = 0;
};

// The stretch of the flow axis between layer i and layer i + 1.
struct GapLayout {
  std::vector<std::uint64_t> segments;  // indices into the layout's segments
  std::vector<GapTrack> tracks;         // one per segment
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  std::uint64_t label_room = 0;
};

// The straight glyph of a line style, for a run along a row or a column.
char32_t straight_glyph(LineStyle line, bool vertical_run);

// Maps a (flow, across) point to a grid (row, column).
struct GridPoint {
  std::uint64_t row = 0;
  std::uint64_t col = 0;
};
constexpr GridPoint grid_point(FlowDirection d, std::uint64_t flow, std::uint64_t across) {
  return is_vertical(d) ? GridPoint{flow, across} : GridPoint{across, flow};
}

// The label's lines, wrapped no wider than `wrap_width` and narrowed until
// the box fits `width` or no word would fit a narrower wrap.
std::vector<std::string> wrap_node_label(std::string_view label, std::uint64_t wrap_width,
                                         bool vertical, std::uint64_t width);

// The lines of one ignored edge, listed under the drawing: "↩ a ─ label ─▶ b".
std::vector<tui::Line> back_edge_lines(const FlowGraph& graph, const FlowEdge& edge,
                                       std::uint64_t width, const MarkdownPalette& palette);

// The drawing, or none when it does not fit the width, 240 rows, or an
// edge label has no place.
std::optional<std::vector<tui::Line>> draw_flowchart(const FlowGraph& graph,
                                                     const FlowLayout& layout,
                                                     FlowDirection direction, std::uint64_t width,
                                                     const MarkdownPalette& palette);

}  // namespace nolva::panes::viewer::mermaid::flow
