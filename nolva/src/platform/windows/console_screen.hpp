// What the console's output and input sides alike need: the screen buffer's
// facts (window, cursor) and the error of the console call that failed last.
#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/console_output.hpp"

namespace nolva::platform {

// The screen buffer behind `preferred`, or, when that is no console (output
// redirected), the console's active one. On failure `error` is the first
// call's error code.
bool console_screen_info(HANDLE preferred, CONSOLE_SCREEN_BUFFER_INFO& info, DWORD& error);

inline ConsoleError last_console_error() { return console_error(int(GetLastError())); }

}  // namespace nolva::platform
