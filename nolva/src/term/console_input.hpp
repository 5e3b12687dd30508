// The console input as the input thread reads it: one console event at a
// time, decoded from the terminal's bytes or the console's input records,
// with window-size changes as resize events and a lone Esc given after a
// short wait. Routing the events
// is the screen loop's.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <vector>

#include "nolva_pty/input.hpp"
#include "platform/console_reader.hpp"
#include "term/frame.hpp"
#include "term/input_decoder.hpp"

namespace nolva::term {

// How long an Esc (or a cut-off sequence) waits for the bytes that would
// make it a longer sequence.
inline constexpr std::chrono::milliseconds kEscTimeout{50};

class ConsoleInput {
 public:
  // Over standard input.
  static HostResult<ConsoleInput> open();
  explicit ConsoleInput(platform::ConsoleReader reader) : reader_(reader) {}

  // Blocks until the next console event. An error, or the end of the input
  // ("console input closed"), ends the input thread.
  HostResult<pty::Event> read_event();

 private:
  platform::ConsoleReader reader_;
  InputDecoder decoder_;
  platform::ConsoleRecordDecoder records_;
  std::deque<pty::Event> ready_;
  std::vector<pty::Event> decoded_;
  std::array<char, 4096> bytes_{};
  std::array<platform::ConsoleRecord, 128> record_buffer_{};
};

}  // namespace nolva::term
