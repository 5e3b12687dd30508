// The frame scanner and both screen models over arbitrary output, read in
// pieces at moving instants, with resizes and scrollback moves between them;
// every cell, text and mode is read back.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nolva_pty/frames.hpp"

namespace {

// Reads back everything one screen offers, aborting when a cell cannot be read, a cell's text
// passes kTextCap, or the cursor lies outside the grid.
void read_back(const nolva::pty::Screen& s) {
  nolva::pty::ScreenCell cell;
  for (std::uint16_t r = 0; r < s.rows(); ++r) {
    for (std::uint16_t c = 0; c < s.cols(); ++c) {
      if (!s.cell_into(r, c, cell)) std::abort();
      if (cell.text().size() > nolva::pty::ScreenCell::kTextCap) std::abort();
    }
    (void)s.row_text(r, 0, s.cols());
  }
  (void)s.region_text({0, 0}, {std::uint16_t(s.rows() - 1), s.cols()});
  const auto cursor = s.cursor();
  if (cursor.row >= s.rows() || cursor.col >= s.cols()) std::abort();
  (void)s.mouse_mode();
  (void)s.mouse_encoding();
  (void)s.bracketed_paste();
  (void)s.application_cursor();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Four header bytes: rows 1 to 12, columns 1 to 40, a third setting 0 to 19, and the piece size.
  if (size < 4) return 0;
  using namespace std::chrono_literals;
  // The scanner's clock is this local `now`, moved only by the loop, so instants advance only as
  // the input says.
  nolva::pty::Instant now{};
  nolva::pty::FrameScanner scanner(std::uint16_t(1 + data[0] % 12), std::uint16_t(1 + data[1] % 40), data[2] % 20,
                                   [&now] { return now; });
  // For example, 70 gives a step of 7, so 20 bytes of output arrive as pieces of 7, 7 and 6.
  const std::size_t step = 1 + data[3] % 64;
  std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  while (!rest.empty()) {
    const std::string_view piece = rest.substr(0, step);
    rest.remove_prefix(piece.size());
    const auto positions = scanner.scan(piece, now);
    for (const auto& p : positions) {
      if (p.row >= scanner.live.rows() || p.col >= scanner.live.cols()) std::abort();
    }
    if (scanner.pending > nolva::pty::kMaxPending) std::abort();
    (void)scanner.take_answers();
    // Each piece's first byte also adds 0 to 6 ms. Byte 55 is divisible by 11, so the screen is
    // resized to 1 by 24; divisibility by 11 is checked before 13 and 5, so byte 0 always resizes.
    const auto control = static_cast<std::uint8_t>(piece.front());
    now += std::chrono::milliseconds(control % 7);
    if (control % 11 == 0) {
      scanner.resize(std::uint16_t(control % 9), std::uint16_t(control % 31));
    } else if (control % 13 == 0) {
      scanner.close_and_publish();
      scanner.live.set_scrollback_offset(control % 5);
      scanner.drawn.set_scrollback_offset(scanner.live.scrollback_offset());
    } else if (control % 5 == 0) {
      scanner.publish_if_due(now);
    }
  }
  // Publishing once more before reading back means drawn holds the last output too.
  scanner.close_and_publish();
  (void)scanner.take_stamps();
  read_back(scanner.live);
  read_back(scanner.drawn);
  return 0;
}
