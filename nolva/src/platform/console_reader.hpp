// The console's input side: on POSIX bytes from the terminal and window-size
// changes (SIGWINCH), on Windows the console's input records; and a timeout,
// waited for together. Decoding bytes or records into events is the console
// input's.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>

#include "platform/console_output.hpp"
#include "platform/console_records.hpp"

namespace nolva::platform {

struct ConsoleRead {
  enum class Kind : std::uint8_t { Bytes, Records, Resized, TimedOut, Closed };
  Kind kind = Kind::TimedOut;
  std::size_t count = 0;  // Bytes, Records: how many were read
  ConsoleSize size{};     // Resized: the new size
};

class ConsoleReader {
 public:
  // Over standard input, sized by standard output's terminal.
  static std::expected<ConsoleReader, ConsoleError> open();
  // Over other streams (a test terminal); they are not closed.
  static std::expected<ConsoleReader, ConsoleError> open(ConsoleHandle input, ConsoleHandle size);

  // Waits for bytes (read into `bytes`; POSIX), records (read into
  // `records`; Windows, where a resize is a record too), a window-size
  // change, or the end of `timeout` (none waits for ever). A closed input
  // gives Closed.
  std::expected<ConsoleRead, ConsoleError> wait(std::span<char> bytes, std::span<ConsoleRecord> records,
                                               std::optional<std::chrono::milliseconds> timeout);

 private:
  ConsoleReader(ConsoleHandle input, ConsoleHandle size) : input_(input), size_(size) {}
  ConsoleHandle input_;
  ConsoleHandle size_;
};

// Puts records into standard input's console queue as if they were typed,
// for tests of the Windows reader; false where standard input is no console,
// and always on POSIX, where input is bytes.
bool queue_standard_input(std::span<const ConsoleRecord> records);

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
  // Tells the program that the window changed size, as the user's terminal
  // would (the pair is not the process's controlling terminal, so the system
  // does not).
  void announce_resize() const;
  // Whether the terminal side is in raw mode (no echo, no line editing).
  bool is_raw() const;
  // Makes the terminal side this process's standard input and output, for a
  // test of the process's own console.
  bool become_standard_streams() const;
  // The terminal side's path, which a file can link to.
  std::string terminal_path() const;
  // What was typed and waits to be read at the terminal side, taken without
  // waiting.
  std::string waiting_input();
  // Writes to the terminal side, without waiting, until it takes no more, as
  // a terminal nobody reads does; false where that cannot be done.
  bool fill_output() const;

 private:
  TerminalPair(int controller, int terminal) : controller_(controller), terminal_(terminal) {}
  int controller_;
  int terminal_;
};

}  // namespace nolva::platform
