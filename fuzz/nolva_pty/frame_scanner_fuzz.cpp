// The frame scanner and both screen models over arbitrary output, read in
// pieces at moving instants, with resizes and scrollback moves between them;
// every cell, text and mode is read back, and the drawn model must show what
// a model fed exactly the published bytes shows.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "nolva_pty/frames.hpp"

namespace {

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

bool same_cell(const nolva::pty::ScreenCell& a, const nolva::pty::ScreenCell& b) {
  return a.text() == b.text() && a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.dim == b.dim &&
         a.italic == b.italic && a.underline == b.underline && a.inverse == b.inverse && a.width == b.width;
}

void compare(const nolva::pty::Screen& drawn, const nolva::pty::Screen& reference) {
  if (drawn.rows() != reference.rows() || drawn.cols() != reference.cols() || !(drawn.cursor() == reference.cursor()) ||
      drawn.cursor_hidden() != reference.cursor_hidden() || drawn.alternate_screen() != reference.alternate_screen() ||
      drawn.scrollback_len() != reference.scrollback_len() ||
      drawn.scrollback_offset() != reference.scrollback_offset()) {
    std::abort();
  }
  nolva::pty::ScreenCell a, b;
  for (std::uint16_t r = 0; r < drawn.rows(); ++r) {
    if (drawn.row_wraps(r) != reference.row_wraps(r)) std::abort();
    for (std::uint16_t c = 0; c < drawn.cols(); ++c) {
      if (!drawn.cell_into(r, c, a) || !reference.cell_into(r, c, b) || !same_cell(a, b)) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  using namespace std::chrono_literals;
  nolva::pty::Instant now{};
  nolva::pty::FrameScanner scanner(std::uint16_t(1 + data[0] % 12), std::uint16_t(1 + data[1] % 40), data[2] % 20,
                                   [&now] { return now; });
  nolva::pty::Screen reference(scanner.live.rows(), scanner.live.cols(), data[2] % 20);
  const std::size_t step = 1 + data[3] % 64;
  const std::string_view all(reinterpret_cast<const char*>(data) + 4, size - 4);
  std::string_view rest = all;
  std::size_t fed = 0;
  auto catch_up = [&] {
    const std::size_t published = std::size_t(rest.data() - all.data()) - scanner.pending;
    reference.feed(all.substr(fed, published - fed));
    fed = published;
  };
  while (!rest.empty()) {
    const std::string_view piece = rest.substr(0, step);
    rest.remove_prefix(piece.size());
    const auto positions = scanner.scan(piece, now);
    for (const auto& p : positions) {
      if (p.row >= scanner.live.rows() || p.col >= scanner.live.cols()) std::abort();
    }
    if (scanner.pending > nolva::pty::kMaxPending) std::abort();
    (void)scanner.take_answers();
    const auto control = static_cast<std::uint8_t>(piece.front());
    now += std::chrono::milliseconds(control % 7);
    if (control % 11 == 0) {
      const std::uint16_t rows = std::uint16_t(control % 9), cols = std::uint16_t(control % 31);
      scanner.resize(rows, cols);
      catch_up();
      reference.resize(rows, cols);
    } else if (control % 13 == 0) {
      scanner.close_and_publish();
      scanner.live.set_scrollback_offset(control % 5);
      scanner.drawn.set_scrollback_offset(scanner.live.scrollback_offset());
      catch_up();
      reference.set_scrollback_offset(scanner.live.scrollback_offset());
    } else if (control % 5 == 0) {
      scanner.publish_if_due(now);
    }
    catch_up();
    compare(scanner.drawn, reference);
  }
  scanner.close_and_publish();
  catch_up();
  compare(scanner.drawn, reference);
  (void)scanner.take_stamps();
  read_back(scanner.live);
  read_back(scanner.drawn);
  return 0;
}
