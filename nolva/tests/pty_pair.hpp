// A terminal pair the test opens itself, POSIX only, so that a test of what
// happens to a terminal depends on no real one: what is typed at the pair
// waits to be read at `slave`, the path a file can link to.
#pragma once

#ifndef _WIN32

#include <optional>
#include <string>

#include "platform/console_reader.hpp"

namespace nolva::scratch {

struct PtyPair {
  std::optional<platform::TerminalPair> pair;
  std::string slave;

  PtyPair() {
    if (auto opened = platform::TerminalPair::open(80, 24)) {
      pair.emplace(std::move(*opened));
      slave = pair->terminal_path();
    }
  }

  bool ok() const { return pair.has_value() && !slave.empty(); }
  // Types `text` at the terminal.
  bool type(const std::string& text) { return pair->type(text); }
  // What waits at the slave, read without waiting.
  std::string waiting() { return pair->waiting_input(); }
};

}  // namespace nolva::scratch

#endif
