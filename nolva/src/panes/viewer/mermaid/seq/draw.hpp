// The sequence diagram picture: participant boxes, lifelines, arrows with
// their labels, notes, block frames and activations, drawn row by row on a
// canvas once the widest fitting label wrap has been searched out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panes/viewer/markdown_palette.hpp"
#include "panes/viewer/mermaid/seq/canvas.hpp"
#include "panes/viewer/mermaid/seq/layout.hpp"
#include "panes/viewer/mermaid/seq/parse.hpp"
#include "tui/text.hpp"

namespace nolva::panes::viewer::mermaid::seq {

inline constexpr std::size_t kMaxPictureRows = 240;

struct SequenceCanvas {
  std::vector<CanvasRow> rows;
  std::vector<std::uint64_t> activations;  // per participant
  const MarkdownPalette& palette;
  std::uint64_t width = 0;
};

// Appends a row with each lifeline (heavy while active); returns its index.
std::size_t push_lifeline_row(SequenceCanvas& canvas, const SequenceLayout& layout);

// Appends the three rows of the participant boxes (and, on top, a lifeline row).
void draw_participant_boxes(SequenceCanvas& canvas, const std::vector<std::string>& labels,
                            const SequenceLayout& layout, bool top);

// Appends a frame line (and the wrapped keyword and label under it when they
// do not fit on it); returns the frame line's index.
std::size_t draw_frame_line(SequenceCanvas& canvas, const std::vector<std::uint64_t>& lifelines,
                            std::uint64_t column, char32_t left, char32_t right,
                            std::string_view keyword, std::string_view label);

// Whether every required word stands whole in the rows (a word may also be
// shown with trailing ':' or ',').
bool all_words_shown(const std::vector<tui::Line>& rows, const std::vector<std::string>& required);

// The picture, or none when it does not fit.
std::optional<std::vector<tui::Line>> draw_sequence_diagram(const SequenceDiagram& diagram,
                                                            const std::vector<std::string>& required,
                                                            std::uint64_t width,
                                                            const MarkdownPalette& palette);

}  // namespace nolva::panes::viewer::mermaid::seq
