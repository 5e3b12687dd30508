// The console output's rules both systems share.
#include "platform/console_output.hpp"

namespace nolva::platform {

ConsoleError write_error(int raw) {
  return raw < 0 ? ConsoleError{"failed to write whole buffer"} : console_error(raw);
}

std::expected<void, ConsoleError> write_fully(ConsoleHandle stream, std::string_view bytes) {
  if (int raw = write_fully_raw(stream, bytes); raw != 0) return std::unexpected(write_error(raw));
  return {};
}

std::size_t whole_utf8_prefix(std::string_view bytes, std::size_t limit) noexcept {
  const std::size_t end = bytes.size() < limit ? bytes.size() : limit;
  std::size_t i = 0;
  while (i < end) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t len = 1;
    if (lead >= 0xC2 && lead <= 0xDF) len = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) len = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) len = 4;
    // Continuation bytes that are present decide whether the character is
    // whole; a broken one ends at its first non-continuation byte.
    std::size_t k = 1;
    while (k < len && i + k < bytes.size() && (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80) ++k;
    const bool cut_by_end = k < len && i + k == bytes.size();
    if (cut_by_end || i + k > end) break;
    i += k;
  }
  return i;
}

}  // namespace nolva::platform
