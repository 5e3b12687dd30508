// The console's control events as the system delivers them, on a thread of
// its own. Declared apart so that tests can deliver the events the system
// cannot be asked to send (a close, a log-off, a shut-down).
#pragma once

namespace nolva::platform {

// The installed control handler's body: `event` is a CTRL_*_EVENT code; the
// result is the handler's (FALSE: the system's handling goes on).
int on_console_event(unsigned long event) noexcept;

}  // namespace nolva::platform
