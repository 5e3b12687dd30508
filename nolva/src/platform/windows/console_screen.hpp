// The console screen buffer's facts (window, cursor) for the console's
// output and input sides alike.
#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace nolva::platform {

// The screen buffer behind `preferred`, or, when that is no console (output
// redirected), the console's active one. On failure `error` is the first
// call's error code.
bool console_screen_info(HANDLE preferred, CONSOLE_SCREEN_BUFFER_INFO& info, DWORD& error);

}  // namespace nolva::platform
