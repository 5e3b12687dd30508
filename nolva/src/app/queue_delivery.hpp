// The queue's part of the service turn: typing queued items into idle agents
// with their Enter one turn later (step 10), and handing background items to
// `claude -p --bg` on a worker thread of their own, one at a time, giving up
// on a worker that does not answer in time (steps 11 and 12). The queue's
// record and its choices are panes/queue.hpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

#include "app.hpp"

namespace nolva::app {

// How long a dispatch worker may take before it is given up on and its
// `claude` ended. `claude -p --bg` returns as soon as the session started.
inline constexpr sync::Duration kDispatchAnswerBound = std::chrono::seconds(60);

// Step 10: the Enters owed since the last turn, then at most one item pasted.
bool deliver_typed(App& app);

}  // namespace nolva::app
