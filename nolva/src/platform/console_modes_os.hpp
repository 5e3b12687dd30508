// Between the console modes' shared part and each system's side: what the
// fatal paths need of the other. Not for use outside the platform layer.
#pragma once

#include "platform/console_modes.hpp"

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

}  // namespace nolva::platform
