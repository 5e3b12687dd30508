// The hidden top-level window that takes a log-off or a shut-down in place of
// the console control events, and the thread that owns it; what it then does
// is the control handler's (console_modes.cpp).
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/thread_name.hpp"
#include "platform/windows/console_events.hpp"

namespace nolva::platform {

namespace {

constexpr wchar_t kClassName[] = L"nolva.session-end";

LRESULT CALLBACK on_window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      // Nothing here holds the session: what is unsaved is kept on the way out.
      return TRUE;
    case WM_ENDSESSION:
      // The system may end the process once this returns, so the request is
      // held here as the control handler holds it. FALSE: the end was called off.
      if (wparam) (void)on_console_event((lparam & ENDSESSION_LOGOFF) ? CTRL_LOGOFF_EVENT : CTRL_SHUTDOWN_EVENT);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

// Makes the window (top-level: a message-only one is not told of the
// session's end; never shown) and answers its messages until the process ends.
DWORD WINAPI run_session_end_window(void*) {
  set_current_thread_name("nolva-session-end");
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = on_window_message;
  window_class.hInstance = module;
  window_class.lpszClassName = kClassName;
  if (!RegisterClassW(&window_class)) return 1;
  HWND window = CreateWindowExW(0, kClassName, L"nolva", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, module, nullptr);
  if (!window) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

}  // namespace

void start_session_end_window() noexcept {
  HANDLE thread = CreateThread(nullptr, 0, run_session_end_window, nullptr, 0, nullptr);
  if (thread) CloseHandle(thread);
}

std::optional<std::intptr_t> send_to_session_end_window(unsigned message, std::uintptr_t wparam,
                                                         std::intptr_t lparam) {
  // Another process's window of the same class is not this one's, and the
  // system tells only the desktop's children (wine lists message-only ones).
  for (HWND window = nullptr; (window = FindWindowExW(nullptr, window, kClassName, nullptr));) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && GetAncestor(window, GA_PARENT) == GetDesktopWindow())
      return SendMessageW(window, message, wparam, LPARAM(lparam));
  }
  return std::nullopt;
}

}  // namespace nolva::platform
