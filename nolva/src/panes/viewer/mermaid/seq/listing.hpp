// The sequence diagram listing: the diagram told item by item, indented by
// block depth and wrapped to the width, when no picture fits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "panes/viewer/markdown_palette.hpp"
#include "panes/viewer/mermaid/seq/parse.hpp"
#include "tui/text.hpp"

namespace nolva::panes::viewer::mermaid::seq {

inline constexpr std::size_t kMaxListingRows = 1000;

// Appends one entry's rows, indented by depth (at most width - 12 columns).
void add_listing_row(std::uint64_t width, std::vector<tui::Line>& rows, std::uint64_t depth,
                     std::vector<tui::Span> spans);

// The listing, or none when it would pass 1000 rows or lose a word.
std::optional<std::vector<tui::Line>> list_sequence_diagram(const SequenceDiagram& diagram,
                                                            const std::vector<std::string>& required,
                                                            std::uint64_t width,
                                                            const MarkdownPalette& palette);

}  // namespace nolva::panes::viewer::mermaid::seq
