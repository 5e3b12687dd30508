// Frame rendering: one whole frame of the program (agent panes with their
// titles, the right pane with its title and hints, the selection highlight,
// the cursor and the F1 pop-up), recording what later input needs to know.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app.hpp"
#include "tui/buffer.hpp"

namespace nolva::app {

void render_app(App& app, tui::Frame& frame);

// Every cell of the area (within the buffer) reset to a blank.
void clear_area(tui::Buffer& buffer, tui::Rect area);

// Nearest-rank percentile (95 or 99) of durations, in milliseconds; 0 when empty.
float percentile_ms(std::vector<sync::Duration> samples, unsigned q);

// The notice as it fits in `room` columns of the first pane's title.
std::string fit_notice(const std::string& notice, std::size_t room);

}  // namespace nolva::app
