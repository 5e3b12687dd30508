// The console's input side on POSIX: bytes from the terminal, window-size
// changes (SIGWINCH) and a timeout, waited for together. Decoding the bytes
// into events is the console input decoder's.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>

#include "platform/console_output.hpp"

namespace nolva::platform {

struct ConsoleRead {
  enum class Kind : std::uint8_t { Bytes, Resized, TimedOut, Closed };
  Kind kind = Kind::TimedOut;
  std::size_t count = 0;  // Bytes: how many were read
  ConsoleSize size{};     // Resized: the new size
};

class ConsoleReader {
 public:
  // Over standard input, sized by standard output's terminal.
  static std::expected<ConsoleReader, ConsoleError> open();
  // Over other descriptors (a test terminal); they are not closed.
  static std::expected<ConsoleReader, ConsoleError> open(int input_fd, int size_fd);

  // Waits for bytes (read into `into`), a window-size change, or the end of
  // `timeout` (none waits for ever). A closed input gives Closed.
  std::expected<ConsoleRead, ConsoleError> wait(std::span<char> into,
                                               std::optional<std::chrono::milliseconds> timeout);

 private:
  ConsoleReader(int input_fd, int size_fd) : input_fd_(input_fd), size_fd_(size_fd) {}
  int input_fd_;
  int size_fd_;
};

// A pseudo terminal pair for tests of console code: the controlling side
// plays the user's terminal, the terminal side plays standard input/output.
class TerminalPair {
 public:
  static std::expected<TerminalPair, ConsoleError> open(std::uint16_t columns, std::uint16_t rows);
  TerminalPair(TerminalPair&& o) noexcept;
  TerminalPair& operator=(TerminalPair&&) = delete;
  ~TerminalPair();

  int controller() const { return controller_; }
  int terminal() const { return terminal_; }
  // Types bytes as the user would.
  bool type(std::string_view bytes);
  // What the program wrote: waits up to `first` for the first byte, then
  // collects until nothing more arrives for `quiet`.
  std::string output(std::chrono::milliseconds first = std::chrono::milliseconds(2000),
                     std::chrono::milliseconds quiet = std::chrono::milliseconds(100));
  bool set_size(std::uint16_t columns, std::uint16_t rows);
  // Whether the terminal side is in raw mode (no echo, no line editing).
  bool is_raw() const;

 private:
  TerminalPair(int controller, int terminal) : controller_(controller), terminal_(terminal) {}
  int controller_;
  int terminal_;
};

}  // namespace nolva::platform
