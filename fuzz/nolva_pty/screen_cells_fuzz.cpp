// The screen model over arbitrary output in pieces, its cells checked after
// every piece: none holds a character that did not come in the output but
// for what libvterm's own screen shows for the character sets' tables (line
// drawing, the pound sign), the signs line drawing's y and z stand for, the
// replacement character, DECALN's E and the space a lone mark stands on, so none was read from stale or foreign
// memory; every cell is whole UTF-8, no wider than two columns, and a
// covered cell follows a wide one. (libvterm's screen is not fed the output
// itself: the model's filter is what keeps libvterm's faults from it.)
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include <vterm.h>

#include "nolva_pty/screen.hpp"
#include "tui/buffer.hpp"

namespace {

using Seen = std::unordered_set<char32_t>;

// The characters of `bytes` as libvterm's UTF-8 decoder reads them.
void note_text(std::string_view bytes, Seen& seen) {
  for (std::size_t i = 0; i < bytes.size();) seen.insert(tui::next_scalar(bytes, i));
}

// What libvterm's own screen shows for every ASCII character in each table
// it knows.
Seen table_characters() {
  Seen seen;
  const int cols = 3 * 95;
  VTerm* vt = vterm_new(1, cols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  std::string text;
  for (const char* table : {"\x1b(0", "\x1b(A", "\x1b(B"}) {
    text += table;
    for (char c = 0x20; c < 0x7F; ++c) text += c;
  }
  vterm_input_write(vt, text.data(), text.size());
  VTermScreenCell cell;
  for (int c = 0; c < cols; ++c) {
    if (vterm_screen_get_cell(screen, VTermPos{0, c}, &cell) == 0) continue;
    for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) seen.insert(cell.chars[k]);
  }
  vterm_free(vt);
  return seen;
}

void check(const nolva::pty::Screen& s, const Seen& seen) {
  nolva::pty::ScreenCell cell;
  for (std::uint16_t r = 0; r < s.rows(); ++r) {
    bool after_wide = false;
    for (std::uint16_t c = 0; c < s.cols(); ++c) {
      if (!s.cell_into(r, c, cell)) std::abort();
      const std::string_view text = cell.text();
      if (cell.width > 2 || (cell.width == 0 && !text.empty())) std::abort();
      if (cell.width == 0 && !after_wide) std::abort();
      after_wide = cell.width == 2;
      for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const char32_t ch = tui::next_scalar(text, i);
        // Not UTF-8 as written, or a character from nowhere.
        if (ch == 0xFFFD && text.substr(at, i - at) != "\xef\xbf\xbd") std::abort();
        if (ch != U' ' && !seen.contains(ch)) std::abort();
      }
    }
  }
  const auto cursor = s.cursor();
  if (cursor.row >= s.rows() || cursor.col >= s.cols()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int rows = 1 + data[0] % 8, cols = 2 + data[1] % 30;
  const std::size_t step = 1 + data[2] % 64;
  static const Seen kTables = table_characters();
  nolva::pty::Screen screen(std::uint16_t(rows), std::uint16_t(cols), 20);
  Seen seen = kTables;
  seen.insert({U'\uFFFD', U'E', U'\u2264', U'\u2265'});
  std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  // Read whole, as a character may be cut between two pieces; and without
  // its controls, which the model drops inside an escape sequence, so that
  // the bytes around one may make a character.
  note_text(rest, seen);
  std::string bare;
  for (const char c : rest) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) bare += c;
  }
  note_text(bare, seen);
  while (!rest.empty()) {
    const std::string_view piece = rest.substr(0, step);
    rest.remove_prefix(piece.size());
    screen.feed(piece);
    check(screen, seen);
  }
  return 0;
}
