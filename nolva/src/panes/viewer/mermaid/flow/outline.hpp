// The flowchart outline: the graph shown as a tree of rows, one per edge,
// when the drawing does not fit. Reads the parsed graph only; knows nothing
// of layers or the grid.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "panes/viewer/markdown_palette.hpp"
#include "panes/viewer/mermaid/flow/parse.hpp"
#include "tui/text.hpp"

namespace nolva::panes::viewer::mermaid::flow {

inline constexpr std::size_t kMaxOutlineRows = 1000;

// The outline's rows, or none when a word cannot fit, there is no row, or
// there would be more than 1000 rows.
std::optional<std::vector<tui::Line>> flowchart_outline(const FlowGraph& graph, std::uint64_t width,
                                                        const MarkdownPalette& palette);

}  // namespace nolva::panes::viewer::mermaid::flow
