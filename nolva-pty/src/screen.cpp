// The libvterm screen model behind `Screen`: the grid, the scrollback kept
// from libvterm's push and pop callbacks, and the input modes libvterm keeps
// to itself, tracked here from the same bytes by a sequence parser.
#include "nolva_pty/screen.hpp"

#include <algorithm>
#include <utility>
#include <deque>
#include <vector>

#include <vterm.h>

#include "nolva_pty/sequence_parser.hpp"
#include "vterm_guard.hpp"
#include "tui/buffer.hpp"

namespace nolva::pty {

void ScreenCell::set_text(std::string_view s) {
  // Cut at a character boundary when the marks overflow the room.
  std::size_t n = std::min(s.size(), kTextCap);
  while (n < s.size() && n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  std::copy_n(s.data(), n, bytes_.data());
  len_ = std::uint8_t(n);
}

namespace {

constexpr std::uint32_t kCovered = 0xFFFFFFFFu;

CellColor from_vterm(const VTermColor& c, bool background) {
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return {};
  if (VTERM_COLOR_IS_INDEXED(&c)) return CellColor::indexed(c.indexed.idx);
  return CellColor::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

// A scrollback cell, kept compact: the first character here, further
// characters of the cell (combining marks) in the line's `marks`.
struct StoredCell {
  char32_t ch = 0;
  CellColor fg;
  CellColor bg;
  std::uint8_t width = 1;
  std::uint8_t attrs = 0;  // bit 0 bold, 1 italic, 2 underline, 3 inverse
};

struct StoredLine {
  std::vector<StoredCell> cells;
  std::vector<std::pair<std::uint16_t, std::u32string>> marks;
};

void fill_text(ScreenCell& out, const uint32_t* chars, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n && chars[i] != 0; ++i) {
    if (chars[i] == kCovered || chars[i] > 0x10FFFF) break;
    tui::append_utf8(text, char32_t(chars[i]));
  }
  out.set_text(text);
}

}  // namespace

struct Screen::Impl {
  VTerm* vt = nullptr;
  VTermScreen* vs = nullptr;
  VTermState* state = nullptr;
  // The width callers see. libvterm 0.1.4 crashes on a wide character in a
  // single column, so its grid is never narrower than two; the second column
  // of a one-column screen is never shown.
  int shown_cols = 1;
  std::size_t scrollback_cap = 0;
  std::deque<StoredLine> scrollback;
  std::size_t offset = 0;
  bool keep_answers = false;
  std::string answers;

  bool cursor_visible = true;
  bool alt_screen = false;
  bool app_cursor = false;
  bool app_keypad = false;
  bool bracketed = false;
  MouseProtocolMode mouse_mode = MouseProtocolMode::None;
  MouseProtocolEncoding mouse_encoding = MouseProtocolEncoding::Default;
  SequenceParser modes;
  VtermGuard guard;

  // The mode tracker: the private modes libvterm does not report.
  struct Tracker {
    Impl& s;
    bool csi(const CsiDispatch& d) {
      if (d.overlong) return false;
      if (d.intermediates == "?" && (d.final_byte == 'h' || d.final_byte == 'l')) {
        const bool on = d.final_byte == 'h';
        for (std::size_t i = 0; i < d.params.size(); ++i) {
          auto p = d.params[i];
          if (p.size() == 1) s.set_private_mode(p[0], on);
        }
      } else if (d.intermediates == "!" && d.final_byte == 'p') {
        s.app_cursor = false;
        s.app_keypad = false;
      }
      return false;
    }
    bool esc(const EscDispatch& d) {
      if (d.overlong || !d.intermediates.empty()) return false;
      if (d.final_byte == '=') s.app_keypad = true;
      if (d.final_byte == '>') s.app_keypad = false;
      if (d.final_byte == 'c') s.reset_modes();
      return false;
    }
  };

  void set_private_mode(std::uint16_t mode, bool on) {
    switch (mode) {
      case 1: app_cursor = on; break;
      case 66: app_keypad = on; break;
      case 9: mouse_mode = on ? MouseProtocolMode::Press : MouseProtocolMode::None; break;
      case 1000: mouse_mode = on ? MouseProtocolMode::PressRelease : MouseProtocolMode::None; break;
      case 1002: mouse_mode = on ? MouseProtocolMode::ButtonMotion : MouseProtocolMode::None; break;
      case 1003: mouse_mode = on ? MouseProtocolMode::AnyMotion : MouseProtocolMode::None; break;
      case 1005: mouse_encoding = on ? MouseProtocolEncoding::Utf8 : MouseProtocolEncoding::Default; break;
      case 1006: mouse_encoding = on ? MouseProtocolEncoding::Sgr : MouseProtocolEncoding::Default; break;
      case 2004: bracketed = on; break;
      default: break;
    }
  }

  void reset_modes() {
    app_cursor = false;
    app_keypad = false;
    bracketed = false;
    mouse_mode = MouseProtocolMode::None;
    mouse_encoding = MouseProtocolEncoding::Default;
  }

  // REP, carried out here (see VtermGuard): the glyph left of the cursor
  // again, up to the end of the row.
  void repeat_glyph(std::uint16_t count) {
    VTermPos pos{};
    vterm_state_get_cursorpos(state, &pos);
    if (pos.col <= 0) return;
    VTermScreenCell cell{};
    VTermPos left{pos.row, pos.col - 1};
    if (!vterm_screen_get_cell(vs, left, &cell)) return;
    if (cell.chars[0] == kCovered && left.col > 0) {
      --left.col;
      if (!vterm_screen_get_cell(vs, left, &cell)) return;
    }
    if (cell.chars[0] == 0 || cell.chars[0] == kCovered || cell.width <= 0) return;
    std::string glyph;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      if (cell.chars[i] > 0x10FFFF) return;
      tui::append_utf8(glyph, char32_t(cell.chars[i]));
    }
    int r = 0, c = 0;
    vterm_get_size(vt, &r, &c);
    const int room = (c - pos.col) / cell.width;
    const int n = std::min<int>(count, room);
    std::string text;
    text.reserve(glyph.size() * std::size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) text += glyph;
    if (!text.empty()) vterm_input_write(vt, text.data(), text.size());
  }

  static int on_settermprop(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = val->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) {
      self->alt_screen = val->boolean != 0;
      if (self->alt_screen) self->offset = 0;
    }
    return 1;
  }

  static int on_pushline(int cols, const VTermScreenCell* cells, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (self->scrollback_cap == 0) return 1;
    StoredLine line;
    int used = cols;
    while (used > 0 && cells[used - 1].chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_BG(&cells[used - 1].bg) &&
           !cells[used - 1].attrs.reverse && !cells[used - 1].attrs.underline) {
      --used;
    }
    line.cells.reserve(std::size_t(used));
    for (int i = 0; i < used; ++i) {
      const VTermScreenCell& c = cells[i];
      StoredCell s;
      s.ch = c.chars[0] == kCovered ? 0 : char32_t(c.chars[0]);
      s.width = c.chars[0] == kCovered ? 0 : std::uint8_t(c.width);
      s.fg = from_vterm(c.fg, false);
      s.bg = from_vterm(c.bg, true);
      s.attrs = std::uint8_t((c.attrs.bold ? 1 : 0) | (c.attrs.italic ? 2 : 0) | (c.attrs.underline ? 4 : 0) |
                             (c.attrs.reverse ? 8 : 0));
      if (s.ch != 0 && c.chars[1] != 0) {
        std::u32string more;
        for (int k = 1; k < VTERM_MAX_CHARS_PER_CELL && c.chars[k] != 0; ++k) more += char32_t(c.chars[k]);
        line.marks.emplace_back(std::uint16_t(i), std::move(more));
      }
      line.cells.push_back(s);
    }
    if (self->scrollback.size() == self->scrollback_cap) self->scrollback.pop_front();
    self->scrollback.push_back(std::move(line));
    return 1;
  }

  static int on_popline(int cols, VTermScreenCell* cells, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (self->scrollback.empty()) return 0;
    const StoredLine line = std::move(self->scrollback.back());
    self->scrollback.pop_back();
    self->offset = std::min(self->offset, self->scrollback.size());
    for (int i = 0; i < cols; ++i) {
      VTermScreenCell& c = cells[i];
      c = VTermScreenCell{};
      StoredCell s = std::size_t(i) < line.cells.size() ? line.cells[std::size_t(i)] : StoredCell{};
      // The line may come back narrower than it went: a wide character
      // must keep its covered half, and a covered half its character.
      const bool wide_fits = s.width == 2 && i + 1 < cols && std::size_t(i + 1) < line.cells.size() &&
                             line.cells[std::size_t(i + 1)].width == 0;
      const bool covered_ok = s.width == 0 && i > 0 && cells[i - 1].width == 2;
      if ((s.width == 2 && !wide_fits) || (s.width == 0 && !covered_ok)) s = StoredCell{};
      c.chars[0] = s.width == 0 ? kCovered : std::uint32_t(s.ch);
      c.width = char(s.width == 0 ? 1 : s.width);
      c.attrs.bold = s.attrs & 1;
      c.attrs.italic = (s.attrs >> 1) & 1;
      c.attrs.underline = (s.attrs >> 2) & 1;
      c.attrs.reverse = (s.attrs >> 3) & 1;
      to_vterm(s.fg, c.fg, false);
      to_vterm(s.bg, c.bg, true);
    }
    for (const auto& [col, more] : line.marks) {
      if (col >= cols) continue;
      for (std::size_t k = 0; k < more.size() && k + 1 < VTERM_MAX_CHARS_PER_CELL; ++k) {
        cells[col].chars[k + 1] = std::uint32_t(more[k]);
      }
    }
    return 1;
  }

  static void to_vterm(const CellColor& c, VTermColor& out, bool background) {
    switch (c.kind) {
      case CellColor::Kind::Default:
        vterm_color_indexed(&out, background ? 0 : 7);
        out.type |= background ? VTERM_COLOR_DEFAULT_BG : VTERM_COLOR_DEFAULT_FG;
        break;
      case CellColor::Kind::Indexed: vterm_color_indexed(&out, c.index); break;
      case CellColor::Kind::Rgb: vterm_color_rgb(&out, c.r, c.g, c.b); break;
    }
  }

  static void on_output(const char* s, std::size_t len, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (self->keep_answers) self->answers.append(s, len);
  }

  static const VTermScreenCallbacks& callbacks() {
    static const VTermScreenCallbacks cbs = {
        nullptr,  // damage
        nullptr,  // moverect
        nullptr,  // movecursor
        &on_settermprop,
        nullptr,  // bell
        nullptr,  // resize
        &on_pushline,
        &on_popline,
    };
    return cbs;
  }

  std::size_t shown_offset() const { return alt_screen ? 0 : offset; }

  int rows() const {
    int r = 0, c = 0;
    vterm_get_size(vt, &r, &c);
    return r;
  }
  int cols() const { return shown_cols; }
  static int model_cols(int cols) { return cols < 2 ? 2 : cols; }
};

Screen::Screen(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback, bool answers)
    : impl_(std::make_unique<Impl>()) {
  rows = rows == 0 ? 1 : rows;
  cols = cols == 0 ? 1 : cols;
  Impl& s = *impl_;
  s.scrollback_cap = scrollback;
  s.keep_answers = answers;
  s.shown_cols = cols;
  s.vt = vterm_new(rows, Impl::model_cols(cols));
  vterm_set_utf8(s.vt, 1);
  vterm_output_set_callback(s.vt, &Impl::on_output, &s);
  s.vs = vterm_obtain_screen(s.vt);
  s.state = vterm_obtain_state(s.vt);
  vterm_screen_enable_altscreen(s.vs, 1);
  vterm_screen_set_callbacks(s.vs, &Impl::callbacks(), &s);
  vterm_screen_set_damage_merge(s.vs, VTERM_DAMAGE_SCROLL);
  vterm_screen_reset(s.vs, 1);
}

Screen::~Screen() {
  if (impl_ && impl_->vt) vterm_free(impl_->vt);
}

Screen::Screen(Screen&&) noexcept = default;
Screen& Screen::operator=(Screen&& other) noexcept {
  if (this != &other) {
    if (impl_ && impl_->vt) vterm_free(impl_->vt);
    impl_ = std::move(other.impl_);
  }
  return *this;
}

void Screen::feed(std::string_view bytes) {
  Impl& s = *impl_;
  Impl::Tracker tracker{s};
  s.modes.advance(bytes, tracker);
  s.guard.filter(
      bytes, [&](std::string_view part) { vterm_input_write(s.vt, part.data(), part.size()); },
      [&](std::uint16_t count) { s.repeat_glyph(count); });
}

std::string Screen::take_answers() { return std::exchange(impl_->answers, {}); }

void Screen::drop_cursor_report() {
  std::string& a = impl_->answers;
  if (a.empty() || a.back() != 'R') return;
  for (std::size_t i = a.size(); i-- > 0;) {
    if (static_cast<unsigned char>(a[i]) == 0x9B) {
      a.resize(i);
      return;
    }
    if (a[i] == '[' && i > 0 && a[i - 1] == '\x1b') {
      a.resize(i - 1);
      return;
    }
  }
}

void Screen::resize(std::uint16_t rows, std::uint16_t cols) {
  rows = rows == 0 ? 1 : rows;
  cols = cols == 0 ? 1 : cols;
  impl_->shown_cols = cols;
  vterm_set_size(impl_->vt, rows, Impl::model_cols(cols));
  impl_->offset = std::min(impl_->offset, impl_->scrollback.size());
}

std::uint16_t Screen::rows() const { return std::uint16_t(impl_->rows()); }
std::uint16_t Screen::cols() const { return std::uint16_t(impl_->cols()); }

CellPos Screen::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(impl_->state, &pos);
  const int rows = impl_->rows(), cols = impl_->cols();
  return CellPos{std::uint16_t(std::clamp(pos.row, 0, rows - 1)), std::uint16_t(std::clamp(pos.col, 0, cols - 1))};
}

bool Screen::cursor_hidden() const { return !impl_->cursor_visible; }
bool Screen::alternate_screen() const { return impl_->alt_screen; }
bool Screen::application_cursor() const { return impl_->app_cursor; }
bool Screen::application_keypad() const { return impl_->app_keypad; }
bool Screen::bracketed_paste() const { return impl_->bracketed; }
MouseProtocolMode Screen::mouse_mode() const { return impl_->mouse_mode; }
MouseProtocolEncoding Screen::mouse_encoding() const { return impl_->mouse_encoding; }

std::size_t Screen::scrollback_len() const { return impl_->scrollback.size(); }
std::size_t Screen::scrollback_offset() const { return impl_->shown_offset(); }

void Screen::set_scrollback_offset(std::size_t offset) {
  impl_->offset = impl_->alt_screen ? 0 : std::min(offset, impl_->scrollback.size());
}

bool Screen::cell_into(std::uint16_t row, std::uint16_t col, ScreenCell& out) const {
  const Impl& s = *impl_;
  const int rows = s.rows(), cols = s.cols();
  if (row >= rows || col >= cols) return false;
  const std::size_t k = s.shown_offset();
  if (row < k) {
    const StoredLine& line = s.scrollback[s.scrollback.size() - k + row];
    const StoredCell c = col < line.cells.size() ? line.cells[col] : StoredCell{};
    out = ScreenCell{};
    out.fg = c.fg;
    out.bg = c.bg;
    out.width = c.width;
    out.bold = c.attrs & 1;
    out.italic = (c.attrs >> 1) & 1;
    out.underline = (c.attrs >> 2) & 1;
    out.inverse = (c.attrs >> 3) & 1;
    if (c.ch != 0) {
      std::uint32_t chars[VTERM_MAX_CHARS_PER_CELL] = {std::uint32_t(c.ch)};
      for (const auto& [mcol, more] : line.marks) {
        if (mcol != col) continue;
        for (std::size_t i = 0; i < more.size() && i + 1 < VTERM_MAX_CHARS_PER_CELL; ++i) chars[i + 1] = more[i];
      }
      fill_text(out, chars, VTERM_MAX_CHARS_PER_CELL);
    }
    return true;
  }
  VTermScreenCell c{};
  if (!vterm_screen_get_cell(s.vs, VTermPos{int(row - k), int(col)}, &c)) return false;
  out = ScreenCell{};
  out.fg = from_vterm(c.fg, false);
  out.bg = from_vterm(c.bg, true);
  out.bold = c.attrs.bold;
  out.italic = c.attrs.italic;
  out.underline = c.attrs.underline != 0;
  out.inverse = c.attrs.reverse;
  if (c.chars[0] == kCovered) {
    out.width = 0;
  } else {
    out.width = std::uint8_t(c.width);
    if (c.chars[0] != 0) fill_text(out, c.chars, VTERM_MAX_CHARS_PER_CELL);
  }
  return true;
}

std::optional<ScreenCell> Screen::cell(std::uint16_t row, std::uint16_t col) const {
  ScreenCell c;
  if (!cell_into(row, col, c)) return std::nullopt;
  return c;
}

std::string Screen::row_text(std::uint16_t row, std::uint16_t col, std::uint16_t width) const {
  std::string out;
  std::size_t blanks = 0;
  ScreenCell c;
  const std::uint32_t end = std::min<std::uint32_t>(std::uint32_t(col) + width, cols());
  for (std::uint32_t x = col; x < end; ++x) {
    if (!cell_into(row, std::uint16_t(x), c)) break;
    if (c.width == 0 && c.text().empty()) continue;  // covered by a wide character
    if (c.text().empty() || c.text() == " ") {
      ++blanks;
      continue;
    }
    out.append(blanks, ' ');
    blanks = 0;
    out += c.text();
  }
  return out;
}

bool Screen::row_wraps(std::uint16_t row) const {
  const std::uint16_t last = std::uint16_t(cols() - 1);
  ScreenCell c;
  if (!cell_into(row, last, c)) return false;
  if (!c.text().empty()) return true;
  // The last column covered by a wide character that ends the row.
  return c.width == 0 && last > 0 && cell_into(row, std::uint16_t(last - 1), c) && !c.text().empty();
}

std::string Screen::region_text(CellPos from, CellPos to) const {
  std::string out;
  const std::uint16_t cols_ = cols();
  for (std::uint32_t r = from.row; r <= to.row && r < rows(); ++r) {
    const std::uint16_t start = r == from.row ? from.col : 0;
    const std::uint16_t end = r == to.row ? std::min(to.col, cols_) : cols_;
    if (end > start) out += row_text(std::uint16_t(r), start, std::uint16_t(end - start));
    if (r < to.row && r + 1 < rows() && !row_wraps(std::uint16_t(r))) out += '\n';
  }
  return out;
}

}  // namespace nolva::pty
