// Windows only: the one UTF-8 ⇄ UTF-16 conversion pair for the wide (W)
// system calls, and the system's text for a Windows error code. Here, at the
// bottom of the library stack, so that the pseudo-console backend and the
// platform layer (platform/windows/wide.hpp) share it.
#pragma once

#include <string>
#include <string_view>

namespace nolva::pty::windows {

// Text for a wide call. Bytes that are not UTF-8 become U+FFFD.
std::wstring to_wide(std::string_view utf8);

// Text from a wide call. Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view wide);

// FormatMessageW's text for `code` followed by " (os error N)", as the POSIX
// side gives strerror's.
std::string error_text(unsigned long code);

// `error_text` of GetLastError().
std::string last_error_text();

}  // namespace nolva::pty::windows
