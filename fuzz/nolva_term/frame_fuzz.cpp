// Arbitrary text drawn into a frame reaches the console only as printable
// text between the writer's own CSI sequences: no control character, no OSC,
// no C1 byte from the text survives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "term/frame.hpp"

namespace {

class Capture final : public nolva::platform::ConsoleOutput {
 public:
  std::string bytes;
  std::expected<std::size_t, nolva::platform::ConsoleError> write_some(std::string_view b) override {
    bytes += b;
    return b.size();
  }
  std::expected<void, nolva::platform::ConsoleError> flush() override { return {}; }
  std::expected<nolva::platform::ConsoleSize, nolva::platform::ConsoleError> size() override {
    return nolva::platform::ConsoleSize{9, 3};
  }
  std::expected<nolva::platform::ConsoleCursor, nolva::platform::ConsoleError> cursor_position() override {
    return nolva::platform::ConsoleCursor{};
  }
};

// Every ESC must open a CSI sequence of digits, ';' and '?' with a final
// letter the writer uses; every other byte must be printable UTF-8.
void check(std::string_view out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1B) {
      if (i + 1 >= out.size() || out[i + 1] != '[') __builtin_trap();
      i += 2;
      while (i < out.size() && ((out[i] >= '0' && out[i] <= '9') || out[i] == ';' || out[i] == '?')) ++i;
      if (i >= out.size() || std::string_view("hlmHJK").find(out[i]) == std::string_view::npos) __builtin_trap();
      continue;
    }
    if (b < 0x20 || b == 0x7F) __builtin_trap();
    if (b == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(out[i + 1]) < 0xA0)
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Capture console;
  nolva::term::HostOut out(console, (data[0] & 1) != 0);
  auto host = nolva::term::HostSurface::create(out);
  if (!host) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  tui::Style style = tui::fg(tui::Color::indexed(data[1])).add(tui::Modifier(data[1] & 0x1FF));
  for (int frame = 0; frame < 2; ++frame) {
    auto stats = nolva::term::draw_host_frame(*host, [&](tui::Frame& f) {
      f.buffer.set_string(std::uint16_t(data[0] % 9), std::uint16_t(frame), text, style);
      if (data[0] & 2) f.set_cursor(1, 1);
    });
    if (!stats) __builtin_trap();
  }
  check(console.bytes);
  return 0;
}
