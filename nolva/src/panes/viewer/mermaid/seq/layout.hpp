// The sequence diagram's column layout: where each lifeline stands for a
// given label wrap width, in a wide mode that spaces for notes and a compact
// mode that does not. Drawing lives in draw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panes/viewer/mermaid/seq/parse.hpp"

namespace nolva::panes::viewer::mermaid::seq {

struct SequenceLayout {
  std::vector<std::uint64_t> lifeline_columns;
  std::vector<std::uint64_t> half_widths;
  std::vector<std::vector<std::string>> wrapped_labels;  // per message
  std::uint64_t total_width = 0;
  std::uint64_t frame_inset = 0;
  std::uint64_t wrap_width = 0;
  bool compact = false;  // notes were left out of the spacing
};

// Per participant: (left participant, least distance of the two lifelines).
using Constraints = std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>>;

struct Margins {
  std::uint64_t left = 0;
  std::uint64_t self_right = 0;
  std::uint64_t note_right = 0;
};

struct Placement {
  std::vector<std::uint64_t> columns;
  std::uint64_t total_width = 0;
};

// Half the width of a participant's box for a label of `label_width`.
std::uint64_t box_half_width(std::uint64_t label_width);

// Words joined greedily into lines no wider than `width` (0 counts as 1);
// a wider word stands alone.
std::vector<std::string> wrap_words(std::string_view text, std::uint64_t width);

Placement place_columns(const std::vector<std::uint64_t>& half_widths,
                        const Constraints& messages, const Constraints& notes,
                        const Margins& margins, std::uint64_t inset, bool wide);

// The layout for one wrap width, or none when it is wider than `width` even
// in compact mode.
std::optional<SequenceLayout> layout_sequence(const SequenceDiagram& diagram, std::uint64_t wrap,
                                              std::uint64_t inset, std::uint64_t width);

}  // namespace nolva::panes::viewer::mermaid::seq
