// The console's output side as the frame writer sees it: single write calls
// on standard output, its flush, the console's size and the cursor position.
// Owns no frames and no modes; the frame writer and the console modes do.
// Output is UTF-8 text with escape sequences on both systems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace nolva::platform {

// A failed console call: the system's text, and whether a signal interrupted
// it (such a call is retried by its caller).
struct ConsoleError {
  std::string message;
  bool interrupted = false;
  const std::string& describe() const { return message; }
};

// A console stream as the system names it: a descriptor on POSIX, a HANDLE
// on Windows. -1 is no stream on both.
using ConsoleHandle = std::intptr_t;
inline constexpr ConsoleHandle kNoConsoleHandle = -1;

struct ConsoleSize {
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
};
struct ConsoleCursor {
  std::uint16_t column = 0;  // 0-based
  std::uint16_t row = 0;     // 0-based
};

class ConsoleOutput {
 public:
  virtual ~ConsoleOutput() = default;
  // One write call: the bytes it took (0 when it took nothing).
  virtual std::expected<std::size_t, ConsoleError> write_some(std::string_view bytes) = 0;
  virtual std::expected<void, ConsoleError> flush() = 0;
  virtual std::expected<ConsoleSize, ConsoleError> size() = 0;
  virtual std::expected<ConsoleCursor, ConsoleError> cursor_position() = 0;
};

// Standard output of the process, the terminal behind it.
ConsoleOutput& standard_output();

// Whether standard output's cursor_position gave up before the terminal
// answered, so that its answer may still arrive as input; true once, then
// false. The main thread asks the cursor position and then opens the input
// reader, which takes this before the input thread reads a byte: that order
// is all that orders them. Always false on Windows, whose console answers
// at once.
bool take_owed_cursor_report();

// The console error of a system error number (errno, or GetLastError on
// Windows; EINTR marks it interrupted).
ConsoleError console_error(int error_number);
// Writes all of `bytes` to a console stream, retrying interrupted writes.
std::expected<void, ConsoleError> write_fully(ConsoleHandle stream, std::string_view bytes);
// The same without building an error: 0, the error number of the failed
// write, or -1 when a write took nothing. Safe in a signal handler.
int write_fully_raw(ConsoleHandle stream, std::string_view bytes) noexcept;

// The length of the longest start of `bytes` that ends on a whole UTF-8
// character, at most `limit`: a console given UTF-16 takes whole characters
// only. A byte that starts no character counts as one.
std::size_t whole_utf8_prefix(std::string_view bytes, std::size_t limit) noexcept;
// The console error of what `write_fully_raw` gave.
ConsoleError write_error(int raw);

}  // namespace nolva::platform
