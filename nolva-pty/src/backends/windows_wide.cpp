// UTF-8 ⇄ UTF-16 through the system's converters, and FormatMessageW's text.
#include "nolva_pty/windows_wide.hpp"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fmt/format.h>

namespace nolva::pty::windows {

// Converts in two passes: the first call, with no buffer, returns how many UTF-16 units are
// needed, and the second fills a string of exactly that size. Empty input, or a count of 0 or
// less, gives an empty string.
std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(std::size_t(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

// Uses the same two-pass sizing in the other direction, and also gives an empty string on empty
// input or a failed count.
std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(std::size_t(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Turns a system error code into "text (os error N)". Because of FORMAT_MESSAGE_ALLOCATE_BUFFER,
// the system allocates the message, so the address of `buffer` is passed, cast as the buffer. The
// message is then freed with LocalFree.
std::string error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) text = to_utf8(std::wstring_view(buffer, n));
  if (buffer != nullptr) ::LocalFree(buffer);
  // The system's texts end with a full stop and a line break.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // Only one full stop is removed, after the trailing spaces and line breaks, so "Text.\r\n"
  // becomes "Text".
  if (!text.empty() && text.back() == '.') text.pop_back();
  // A code with no system text still gives a message: code N becomes "Windows error N (os error
  // N)".
  if (text.empty()) text = fmt::format("Windows error {}", code);
  return fmt::format("{} (os error {})", text, code);
}

// Reads GetLastError at once, so it must be called right after the failing call, before another
// call can overwrite the code.
std::string last_error_text() { return error_text(::GetLastError()); }

}  // namespace nolva::pty::windows
