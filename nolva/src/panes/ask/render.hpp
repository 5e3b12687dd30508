// Drawing the ask view: the transcript as one markdown document rendered for
// the pane's width, above the status rows and the composer. The model and
// keys are panes/ask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panes/ask.hpp"
#include "tui/text.hpp"

namespace nolva::panes {

// The composer row's text after "› " for an area `width` columns wide (the
// last line of the composer, its end kept) and the caret's column.
std::pair<std::string, std::uint16_t> input_row(std::string_view input, std::size_t width);

// One tool use as markdown inline code, its detail shortened.
std::string tool_use_label(const AskPane& pane, const ask::ToolUse& use);

// "1m 01s", "59s", "4s · $0.5000", "$0.1000"; empty with neither.
std::string turn_label(std::optional<std::uint64_t> duration_ms, std::optional<double> cost);

// The markdown document the transcript is rendered from.
std::string transcript_document(const AskPane& pane);

// The rows below the transcript, top to bottom, each fitted to `width`.
std::vector<tui::Line> bottom_rows(const AskPane& pane, std::size_t width);

}  // namespace nolva::panes
