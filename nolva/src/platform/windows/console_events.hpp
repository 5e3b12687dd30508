// The console's control events as the system delivers them, on a thread of
// its own, and the hidden window that takes the session's end where those
// events no longer come. Declared apart so that tests can deliver what the
// system cannot be asked to send (a close, a log-off, a shut-down).
#pragma once

#include <cstdint>
#include <optional>

namespace nolva::platform {

// The installed control handler's body: `event` is a CTRL_*_EVENT code; the
// result is the handler's (FALSE: the system's handling goes on).
int on_console_event(unsigned long event) noexcept;

// A process that has loaded user32 (this one does, through shell32) gets no
// log-off or shut-down control event: the system tells its top-level windows
// instead. This starts a thread that makes a hidden one and answers those
// messages as the control handler answers the events. Nothing waits for it,
// and a window that cannot be made leaves the console's close to the handler.
void start_session_end_window() noexcept;

// Sends `message` to this process's session-end window as the system would;
// the window's answer, or nothing while there is no such window.
std::optional<std::intptr_t> send_to_session_end_window(unsigned message, std::uintptr_t wparam,
                                                         std::intptr_t lparam);

}  // namespace nolva::platform
