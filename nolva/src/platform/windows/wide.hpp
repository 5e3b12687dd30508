// The Windows side's one UTF-8 ⇄ UTF-16 conversion pair for the wide (W)
// system calls, and the system's text for a Windows error code. They live in
// the pseudo-console library, the bottom of the stack, which both share.
#pragma once

#include "nolva_pty/windows_wide.hpp"

namespace nolva::platform::windows {

using pty::windows::error_text;
using pty::windows::last_error_text;
using pty::windows::to_utf8;
using pty::windows::to_wide;

}  // namespace nolva::platform::windows
