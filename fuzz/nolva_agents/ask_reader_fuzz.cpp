// A child's pipe is another program's output: any bytes, read in any
// pieces, go through the reader's line splitting and each flavour's reading
// without a crash; a Copilot line keeps no escape or control character but
// tabs; the final event comes once, last.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ask/reader.hpp"

using namespace nolva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the flavour and the size of each read.
  const auto flavour = static_cast<ask::ReaderFlavour>(data[0] % 3);
  const std::size_t piece = 1 + data[1] % 97;
  std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  std::size_t at = 0;
  ask::ReadSome read = [&](std::span<char> into) -> std::expected<std::optional<std::size_t>, std::string> {
    std::size_t n = std::min({piece, into.size(), bytes.size() - at});
    std::copy_n(bytes.data() + at, n, into.data());
    at += n;
    return std::optional<std::size_t>(n);
  };
  auto [tx, rx] = sync::unbounded<ask::AskEvent>();
  const ask::AskEvent final_event = ask::event::End{};
  ask::read_ask_lines(read, flavour, "copilot", tx, final_event);

  bool ended = false;
  while (auto event = rx.try_recv()) {
    if (ended) __builtin_trap();  // nothing after the final event
    if (std::holds_alternative<ask::event::End>(*event)) ended = true;
    if (auto* text = std::get_if<ask::event::Text>(&*event); text && flavour == ask::ReaderFlavour::CopilotText) {
      const std::string& t = text->text;
      if (t.empty() || t.back() != '\n') __builtin_trap();
      for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F) __builtin_trap();
        if (c == 0xC2 && static_cast<unsigned char>(t[i + 1]) >= 0x80 && static_cast<unsigned char>(t[i + 1]) <= 0x9F)
          __builtin_trap();
      }
    }
  }
  if (!ended) __builtin_trap();
  return 0;
}
