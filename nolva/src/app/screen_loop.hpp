// The screen loop: the bounded event channel fed by the input thread and the
// agents' wakers, the turn (wait, route in batches, exit polls, status poll,
// ticks, draw when anything changed) and the end of the run.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "app/error.hpp"
#include "nolva_pty/input.hpp"
#include "term/frame.hpp"

namespace nolva::app {

// Reads the next console event, blocking; none when reading failed or the
// input ended, which ends the run with this error.
inline constexpr std::string_view kInputEnded = "console input closed";
using ReadEvent = std::function<std::optional<pty::Event>()>;

using RunResult = std::expected<std::optional<AgentOutcome>, AppError>;

// Runs the application until the user quits, the session agent and every
// other child have exited, or an error; the App is dropped before it returns.
// `after_exit`, when given, receives the lines that name what the end kept.
RunResult run_app(App app, term::HostSurface& host, ReadEvent read_event,
                  std::vector<std::string>* after_exit = nullptr);

// The input thread's body: stamps each event and sends it, waiting while the
// channel is full; ends on a read error or when the loop has gone.
void input_reader_thread(sync::Sender<AppEvent> tx, ReadEvent read_event, const sync::Clock& clock);

// The turn's work after the wait phase: polls, ticks, and whether anything
// changed. Sets `ended` when the run is over.
std::expected<bool, AppError> turn_work(App& app, bool& ended);

}  // namespace nolva::app
