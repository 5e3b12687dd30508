// The draw step: one frame through the frame writer with the renderer
// inside, then the bookkeeping that needs the frame on screen (latencies,
// frame times and rate) and the pseudo-console and right-pane sizes. Each
// frame carries whether the console is to report every mouse motion.
#pragma once

#include <expected>

#include "app.hpp"
#include "app/error.hpp"
#include "term/frame.hpp"

namespace nolva::app {

std::expected<void, AppError> draw_app_frame(App& app, term::HostSurface& host);

// Whether an agent wants every mouse motion reported (see draw.cpp).
bool any_motion_wanted(const App& app);

// The statistics of a frame that reached the console (steps after the draw).
void record_frame(App& app, sync::Instant started, const term::FrameStats& stats);

}  // namespace nolva::app
