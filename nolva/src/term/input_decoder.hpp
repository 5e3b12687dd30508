// The console input decoder: bytes read from the terminal in, console events
// out (keys with modifiers, SGR and X10 mouse, bracketed paste, focus). Pure
// and incremental; reading the bytes, timing a lone Esc and window-size
// changes belong to the console input reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "nolva_pty/input.hpp"

namespace nolva::term {

class InputDecoder {
 public:
  // Decodes `bytes` after what came before, appending every complete event
  // to `out`. A sequence cut off at the end is kept for the next call;
  // malformed sequences are dropped without taking the bytes after them.
  void feed(std::string_view bytes, std::vector<pty::Event>& out);

  // Bytes are held that a later read may complete (a lone Esc, a cut-off
  // sequence). The reader waits a short while and then calls `flush`.
  bool pending() const { return !held_.empty() && !in_paste_; }
  bool in_paste() const { return in_paste_; }

  // Gives up waiting: a lone Esc (each Esc of a run) is the Esc key, Esc
  // before '[' or 'O' is Alt with that character, and any other unfinished
  // sequence is dropped.
  // A paste stays open until its end marker.
  void flush(std::vector<pty::Event>& out);

  // The terminal was asked where its cursor is and had not answered when the
  // asker gave up: its answer, ESC [ row ; col R, may still come among the
  // keys. The first such report is dropped rather than taken for F3 or
  // typed text; later ones are keys again.
  void expect_cursor_report() { report_owed_ = true; }

 private:
  void decode_held(std::vector<pty::Event>& out);
  void take_paste(std::vector<pty::Event>& out);

  std::string held_;        // undecoded bytes
  std::size_t start_ = 0;   // first undecoded byte of `held_`
  bool in_paste_ = false;
  bool report_owed_ = false;
  std::string paste_;       // the paste's text so far
};

}  // namespace nolva::term
