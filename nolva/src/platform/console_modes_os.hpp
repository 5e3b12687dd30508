// Between the console modes' shared part and each system's side: what the
// fatal paths need of the other. Not for use outside the platform layer.
#pragma once

#include <chrono>
#include <string_view>

#include "platform/console_modes.hpp"
#include "platform/end_request.hpp"

namespace nolva::platform {

// System side: restores `modes` by the fatal path's steps, once per console
// and only when it was switched on. Neither allocates nor locks.
void restore_console_once(ConsoleModes& modes) noexcept;

// System side: ends the process abnormally without running the hook again.
[[noreturn]] void end_abnormally() noexcept;

// Shared part: runs the cleanup given to `set_fatal_cleanup`, once.
void run_fatal_cleanup() noexcept;

// Shared part: routes std::terminate through the installed hook.
void route_termination();

// Shared part: records a request to end for `cause` (a signal number, a
// console event's code; never 0) and its instant. True for the first
// request, which the exit path answers; false when one was already pending:
// a later one waits for the same exit path and the same deadline.
bool note_end_request(int cause) noexcept;
// Shared part: the first request's cause (0 while none came), and when it came.
int end_request_cause() noexcept;
std::chrono::steady_clock::time_point end_requested_at() noexcept;
// Shared part: whether the exit path is done (`end_if_requested` ran).
bool exit_path_done() noexcept;
// Shared part: waits until the exit path is done or `deadline` has passed
// since the first request; true when it was done.
bool await_exit_path(std::chrono::milliseconds deadline);

// Shared part: runs the keeper given to `set_end_keeper`, once, on the
// calling thread as the end's keeper thread (end_keeper_thread.hpp); a
// failure inside it is dropped.
void run_end_keeper() noexcept;
// Shared part: the keeper's words on what it kept, once it has finished;
// empty before, and when it kept nothing.
std::string_view end_keeper_report() noexcept;

// System side: ends the process as a request for `cause` would have.
[[noreturn]] void end_as_requested(int cause) noexcept;

}  // namespace nolva::platform
