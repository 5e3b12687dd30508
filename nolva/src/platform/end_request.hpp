// Requests from outside to end the program: on POSIX a hang-up (the terminal
// closed), SIGTERM, SIGQUIT, SIGINT or another signal whose default would end
// the process and that reports no fault (SIGUSR1, SIGPWR and the like); on
// Windows, which has none of those, the console's close, log-off or
// shut-down. Each ends the screen loop through its usual exit path (pads
// saved, recovery copies written, children ended, console restored), after
// which the process ends as the first request would have
// ended it; a request that comes while the exit path runs waits for it too.
// The handlers that take them are installed by `install_fatal_handlers`.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace nolva::platform {

// How long the exit path may take after a request before the fatal path ends
// the process anyway (children killed, console restored): well inside the
// five seconds Windows gives a console that closes.
inline constexpr std::chrono::milliseconds kEndDeadline{4000};

// Whether an end was requested. Lock-free: the screen loop asks every turn.
bool end_requested() noexcept;

// What an end keeps when its exit path cannot get there in time (the screen
// loop stuck in a write to a terminal that takes no output, or in a save on
// a frozen disk): run once, on a thread of the end's own, when the deadline
// has passed, before the process ends; the end waits for it only so long.
// It may allocate and write files, and must not touch the terminal; it gives
// what it kept in words for the user (a line each, newline-ended), which the
// end writes to the terminal once the console is restored, where it can.
// None (the start) keeps nothing.
void set_end_keeper(std::function<std::string()> keeper);

// Once the exit path is done: ends the process as the pending request would
// have (the signal's default action on POSIX, the console event's exit
// status on Windows). Returns at once when nothing was requested.
void end_if_requested();

}  // namespace nolva::platform
