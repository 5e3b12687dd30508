// The queue's part of the service turn: typing queued items into idle agents
// with their Enter one turn later (step 10), and handing background items to
// `claude -p --bg` on a worker thread of their own, one at a time, giving up
// on a worker that does not answer in time (steps 11 and 12). The queue's
// record and its choices are panes/queue.hpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "app.hpp"
#include "app/dispatch_worker.hpp"

namespace nolva::app {

// Step 10: the Enters owed since the last turn, then at most one item pasted.
bool deliver_typed(App& app);

// Step 11 for dispatch: a worker past its bound is given up on (its notice
// becomes the App's), then the first pending background item goes when no
// worker runs. True when either happened.
bool start_dispatch(App& app);
// Step 12 for dispatch: lands a worker's answer on its item.
bool take_dispatched(App& app, Dispatched result);

}  // namespace nolva::app
