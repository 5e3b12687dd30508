// Random text written into a small buffer, in one span or two, never leaves
// a control character in a cell nor a symbol past the cap, never writes
// outside it, and never leaves a covered cell without the cell of its
// cluster before it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tui/buffer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  tui::Buffer buf(tui::Rect{0, 0, 7, 3});
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  buf.set_stringn(data[0] % 9, data[1] % 4, text, data[1], tui::Style{});
  // Split at an arbitrary byte: the second span may open inside a cluster.
  const std::size_t mid = data[0] % (text.size() + 1);
  tui::Line line({tui::Span(std::string(text.substr(0, mid))), tui::Span(std::string(text.substr(mid)))});
  buf.set_line(data[1] % 7, data[0] % 3, line, data[1] % 9);
  for (const auto& cell : buf.content()) {
    if (cell.symbol().size() > tui::Cell::kLongSymbolCap) __builtin_trap();
    for (unsigned char c : cell.symbol())
      if (c < 0x20 || c == 0x7F) __builtin_trap();
  }
  for (std::uint16_t y = 0; y < 3; ++y)
    if (buf.at(0, y).covered) __builtin_trap();
  return 0;
}
