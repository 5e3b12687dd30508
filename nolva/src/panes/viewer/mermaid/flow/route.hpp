// Flowchart edge routing within one gap between two layers: straight runs,
// jogs on tracks, junction glyphs where lines meet, end marks and edge
// labels. Boxes and passing lines are the drawing's; cells are the grid's.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "panes/viewer/mermaid/flow/draw.hpp"
#include "panes/viewer/mermaid/flow/grid.hpp"

namespace nolva::panes::viewer::mermaid::flow {

// Sides of a cell that a line leaves through.
enum LineBits : std::uint8_t { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };

struct LineCell {
  LineStyle line = LineStyle::Normal;
  std::uint8_t bits = 0;
  bool mixed = false;
};

char32_t junction_glyph(const LineCell& cell);

// The first candidate start whose run of the label's width is free, or
// holds only a plain stretch of line in the label edge's style.
std::optional<GridPoint> find_free_label_run(const std::vector<GridPoint>& candidates,
                                             std::string_view label, const FlowGrid& grid,
                                             char32_t horizontal_glyph);

// Draws one gap's segments; false when an edge label found no place.
bool draw_gap_edges(FlowGrid& grid, const FlowGraph& graph, const FlowLayout& layout,
                    FlowDirection direction, const GapLayout& gap,
                    const std::vector<SlotPlace>& upper, const std::vector<SlotPlace>& lower,
                    const LayerBand& upper_band);

}  // namespace nolva::panes::viewer::mermaid::flow
