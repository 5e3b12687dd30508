// Windows side of the console's output: UTF-8 text written as UTF-16 with
// WriteConsoleW to a console (WriteFile to anything else), the size and
// cursor position from the screen buffer, and the output code page.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/console_output.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/windows/console_code_page.hpp"
#include "platform/windows/console_screen.hpp"
#include "platform/windows/file_info.hpp"
#include "platform/windows/wide.hpp"

namespace nolva::platform {

namespace {

// Bytes converted at a time, on the stack: no allocation on the fatal path.
constexpr std::size_t kChunk = 4096;

using windows::as_handle;

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return GetConsoleMode(h, &mode) != 0;
}

// One write of at most kChunk bytes: the bytes taken (whole characters to a
// console), or 0 with `error` set (-1 when the system took nothing).
std::size_t write_chunk(HANDLE h, std::string_view bytes, int& error) noexcept {
  error = 0;
  if (!is_console(h)) {
    DWORD wrote = 0;
    const DWORD ask = DWORD(std::min(bytes.size(), kChunk));
    if (!WriteFile(h, bytes.data(), ask, &wrote, nullptr)) {
      error = int(GetLastError());
      return 0;
    }
    if (wrote == 0) error = -1;
    return wrote;
  }
  std::size_t take = whole_utf8_prefix(bytes, kChunk);
  if (take == 0) take = std::min(bytes.size(), kChunk);  // a broken character at the very end
  wchar_t wide[kChunk];
  const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(take), wide, int(kChunk));
  if (n <= 0) {
    error = int(GetLastError());
    return 0;
  }
  int done = 0;
  while (done < n) {
    DWORD wrote = 0;
    if (!WriteConsoleW(h, wide + done, DWORD(n - done), &wrote, nullptr)) {
      error = int(GetLastError());
      return 0;
    }
    if (wrote == 0) {
      error = -1;
      return 0;
    }
    done += int(wrote);
  }
  return take;
}

// The console's output code page, UTF-8 from the program's start to its end.
struct OutputCodePage {
  UINT saved = GetConsoleOutputCP();
  std::atomic<bool> restored{false};
  OutputCodePage() {
    if (saved != 0 && saved != CP_UTF8) SetConsoleOutputCP(CP_UTF8);
  }
  ~OutputCodePage() { restore_output_code_page(); }
};
OutputCodePage g_code_page;

class StandardOutput final : public ConsoleOutput {
 public:
  std::expected<std::size_t, ConsoleError> write_some(std::string_view bytes) override {
    if (bytes.empty()) return std::size_t(0);
    int error = 0;
    const std::size_t took = write_chunk(GetStdHandle(STD_OUTPUT_HANDLE), bytes, error);
    if (error > 0) return std::unexpected(console_error(error));
    return took;
  }

  std::expected<void, ConsoleError> flush() override {
    // Bytes go straight to the console; only stdio's own buffer may hold any.
    if (std::fflush(stdout) != 0) return std::unexpected(ConsoleError{"failed to flush standard output"});
    return {};
  }

  std::expected<ConsoleSize, ConsoleError> size() override {
    auto info = screen_info();
    if (!info) return std::unexpected(info.error());
    const int columns = info->srWindow.Right - info->srWindow.Left + 1;
    const int rows = info->srWindow.Bottom - info->srWindow.Top + 1;
    return ConsoleSize{std::uint16_t(std::max(columns, 0)), std::uint16_t(std::max(rows, 0))};
  }

  // The console knows its cursor: no question goes out and no answer is
  // read. The position is relative to the window's top left cell.
  std::expected<ConsoleCursor, ConsoleError> cursor_position() override {
    auto info = screen_info();
    if (!info) return std::unexpected(info.error());
    const int column = info->dwCursorPosition.X - info->srWindow.Left;
    const int row = info->dwCursorPosition.Y - info->srWindow.Top;
    return ConsoleCursor{std::uint16_t(std::max(column, 0)), std::uint16_t(std::max(row, 0))};
  }

 private:
  static std::expected<CONSOLE_SCREEN_BUFFER_INFO, ConsoleError> screen_info() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    DWORD error = 0;
    if (!console_screen_info(GetStdHandle(STD_OUTPUT_HANDLE), info, error))
      return std::unexpected(console_error(int(error)));
    return info;
  }
};

}  // namespace

bool console_screen_info(HANDLE preferred, CONSOLE_SCREEN_BUFFER_INFO& info, DWORD& error) {
  if (GetConsoleScreenBufferInfo(preferred, &info)) return true;
  error = GetLastError();
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetConsoleScreenBufferInfo(console, &info) != 0;
  CloseHandle(console);
  return ok;
}

void restore_output_code_page() noexcept {
  if (g_code_page.saved != 0 && g_code_page.saved != CP_UTF8 && !g_code_page.restored.exchange(true))
    SetConsoleOutputCP(g_code_page.saved);
}

ConsoleError console_error(int error_number) {
  return ConsoleError{windows::error_text(static_cast<unsigned long>(error_number)), false};
}

int write_fully_raw(ConsoleHandle stream, std::string_view bytes) noexcept {
  HANDLE h = as_handle(stream);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return int(ERROR_INVALID_HANDLE);
  while (!bytes.empty()) {
    int error = 0;
    const std::size_t took = write_chunk(h, bytes, error);
    if (error != 0) return error;
    bytes.remove_prefix(took);
  }
  return 0;
}

// The console's cursor is read from its screen buffer, never asked for.
bool take_owed_cursor_report() { return false; }

ConsoleOutput& standard_output() {
  static StandardOutput out;
  return out;
}

}  // namespace nolva::platform
