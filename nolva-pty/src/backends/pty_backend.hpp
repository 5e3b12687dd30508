// The pseudo-console backend of the system being built: the same classes and
// functions, each side in its own file.
#pragma once

#if defined(_WIN32)
#include "windows_pty.hpp"
#else
#include "posix_pty.hpp"
#endif
