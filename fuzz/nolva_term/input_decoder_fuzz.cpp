// Terminal input decoded in arbitrary pieces gives the same events as decoded
// whole, also while a cursor report is owed, and never yields a control
// character as a typed character.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "term/input_decoder.hpp"

namespace {

void check_keys(const std::vector<nolva::pty::Event>& events) {
  for (const auto& e : events)
    if (const auto* k = std::get_if<nolva::pty::KeyEvent>(&e); k && k->code == nolva::pty::KeyCode::Char)
      if (k->ch < 0x20 || (k->ch >= 0x7F && k->ch < 0xA0) || k->ch > 0x10FFFF) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + data[0] % 7;
  const bool report_owed = (data[0] & 0x80) != 0;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  nolva::term::InputDecoder whole;
  if (report_owed) whole.expect_cursor_report();
  std::vector<nolva::pty::Event> a;
  whole.feed(bytes, a);
  whole.flush(a);

  nolva::term::InputDecoder pieces;
  if (report_owed) pieces.expect_cursor_report();
  std::vector<nolva::pty::Event> b;
  for (std::size_t i = 0; i < bytes.size(); i += piece) pieces.feed(bytes.substr(i, piece), b);
  pieces.flush(b);

  if (a != b) __builtin_trap();
  check_keys(a);
  return 0;
}
