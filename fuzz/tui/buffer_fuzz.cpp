// Random text written into a small buffer never leaves a control character in
// a cell and never writes outside it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tui/buffer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  tui::Buffer buf(tui::Rect{0, 0, 7, 3});
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  buf.set_stringn(data[0] % 9, data[1] % 4, text, data[1], tui::Style{});
  for (const auto& cell : buf.content())
    for (unsigned char c : cell.symbol())
      if (c < 0x20 || c == 0x7F) __builtin_trap();
  return 0;
}
