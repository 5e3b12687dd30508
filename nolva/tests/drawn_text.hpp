// The text a drawing left in a buffer, row by row, as tests compare it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/buffer.hpp"

namespace nolva::drawn {

// The symbols of cells x0 .. x0 + width - 1 of row y; the right halves of
// wide characters add nothing.
inline std::string text(const tui::Buffer& buf, std::uint16_t y, std::uint16_t x0, std::uint16_t width) {
  std::string out;
  for (std::uint16_t x = x0; x < x0 + width; ++x)
    if (!buf.at(x, y).covered) out += buf.at(x, y).symbol();
  return out;
}

// Row y across the whole buffer, without its trailing blanks.
inline std::string row(const tui::Buffer& buf, std::uint16_t y) {
  std::string out = text(buf, y, buf.area().x, buf.area().width);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

inline std::vector<std::string> rows(const tui::Buffer& buf) {
  std::vector<std::string> out;
  for (std::uint16_t y = 0; y < buf.area().height; ++y) out.push_back(row(buf, std::uint16_t(buf.area().y + y)));
  return out;
}

// A buffer a test drew into, read back as text.
struct Screen {
  tui::Buffer buffer;
  std::string row(std::uint16_t y) const { return drawn::row(buffer, y); }
  std::vector<std::string> rows() const { return drawn::rows(buffer); }
  // The column where `text` starts on row y, in cells.
  std::optional<std::uint16_t> find(std::uint16_t y, std::string_view text) const {
    std::string line;
    std::vector<std::uint16_t> at;
    for (std::uint16_t x = 0; x < buffer.area().width; ++x) {
      if (buffer.at(x, y).covered) continue;
      for (char c : buffer.at(x, y).symbol()) {
        line += c;
        at.push_back(x);
      }
    }
    std::size_t i = line.find(text);
    if (i == std::string::npos) return std::nullopt;
    return at[i];
  }
};

}  // namespace nolva::drawn
