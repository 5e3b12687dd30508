// The screen model behind `Screen`: libvterm's state layer parses the
// output and drives a grid of our own (rows that scroll by swapping, with the
// scrollback); the input modes libvterm keeps to itself are tracked here from
// the same bytes by a sequence parser.
#include "nolva_pty/screen.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <vterm.h>

#include "grid.hpp"
#include "nolva_pty/sequence_parser.hpp"
#include "tui/buffer.hpp"
#include "vterm_guard.hpp"

namespace nolva::pty {

void ScreenCell::set_text(std::string_view s) {
  // Cut at a character boundary when the marks overflow the room.
  std::size_t n = std::min(s.size(), kTextCap);
  while (n < s.size() && n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  std::copy_n(s.data(), n, bytes_.data());
  len_ = std::uint8_t(n);
}

namespace {

CellColor from_vterm(const VTermColor& c, bool background) {
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return {};
  if (VTERM_COLOR_IS_INDEXED(&c)) return CellColor::indexed(c.indexed.idx);
  return CellColor::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

void set_attr(std::uint8_t& attrs, std::uint8_t bit, bool on) { attrs = on ? attrs | bit : attrs & ~bit; }

}  // namespace

struct Screen::Impl {
  Impl(int rows, int cols, std::size_t scrollback) : grid(rows, model_cols(cols), scrollback), shown_cols(cols) {}

  // libvterm 0.1.4 crashes on a wide character in a single column, so the
  // model is never narrower than two; the second column of a one-column
  // screen is never shown.
  static int model_cols(int cols) { return cols < 2 ? 2 : cols; }

  VTerm* vt = nullptr;
  VTermState* state = nullptr;
  Grid grid;
  int shown_cols;
  std::size_t offset = 0;
  bool keep_answers = false;
  std::string answers;

  bool cursor_visible = true;
  bool app_cursor = false;
  bool app_keypad = false;
  bool bracketed = false;
  bool left_right_margins = false;  // DECLRMM, for the resize fix-up
  MouseProtocolMode mouse_mode = MouseProtocolMode::None;
  MouseProtocolEncoding mouse_encoding = MouseProtocolEncoding::Default;
  SequenceParser modes;
  VtermGuard guard;
  // The row whose last glyph reached the right edge, while the cursor waits
  // there: a glyph at the start of the next row then means autowrap.
  int wrap_row = -1;
  // A sequence a resize cut short: the rest of it is kept from libvterm
  // (see Screen::resize).
  bool dropping_interrupted = false;

  void write_vterm(std::string_view bytes) {
    guard.filter(
        bytes, [&](std::string_view part) { vterm_input_write(vt, part.data(), part.size()); },
        [&](std::uint16_t count) { repeat_glyph(count); });
  }

  // After a resize libvterm keeps scrolling margins and a saved cursor that
  // may no longer fit the screen, and then reads and writes past its arrays.
  // The margins are reset (xterm does so as well), the cursor put back where
  // it stood, and saved again there. A sequence in progress is cut off first
  // (CAN), and what is left of it is parsed for the modes but never reaches
  // libvterm.
  void fit_state_to_size() {
    if (!modes.in_ground() || !guard.idle()) {
      write_vterm(std::string_view("\x18", 1));
      dropping_interrupted = !modes.in_ground();
    }
    VTermPos pos{};
    vterm_state_get_cursorpos(state, &pos);
    const std::string reset = fmt::format("\x1b[r{}\x1b[{};{}H\x1b" "7", left_right_margins ? "\x1b[s" : "",
                                          pos.row + 1, pos.col + 1);
    vterm_input_write(vt, reset.data(), reset.size());
  }

  // The bytes that finish a sequence a resize cut off; returns how many.
  std::size_t drop_interrupted(std::string_view bytes) {
    std::size_t used = 0;
    while (used < bytes.size() && !modes.in_ground()) {
      Tracker tracker{*this};
      modes.advance(bytes.substr(used++, 1), tracker);
    }
    dropping_interrupted = !modes.in_ground();
    return used;
  }

  // The mode tracker: the private modes libvterm does not report, and the
  // faint rendition (SGR 2), which libvterm 0.1.4 does not know. It stops
  // after every SGR that changes faintness, so the pen changes in step with
  // libvterm's.
  struct Tracker {
    Impl& s;
    std::optional<bool> dim;
    bool csi(const CsiDispatch& d) {
      if (d.overlong) return false;
      if (d.intermediates.empty() && d.final_byte == 'm') {
        dim = sgr_faint(d.params);
        return dim.has_value();
      }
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

  // The faintness an SGR leaves: on for 2, off for 0 and 22; none when it
  // does not touch it. Colour arguments (38;5;n, 48;2;r;g;b) are skipped.
  static std::optional<bool> sgr_faint(const CsiParams& params) {
    std::optional<bool> faint;
    for (std::size_t i = 0; i < params.size(); ++i) {
      const auto p = params[i];
      const std::uint16_t v = p[0];
      if (p.size() == 1 && (v == 38 || v == 48 || v == 58) && i + 1 < params.size()) {
        const std::uint16_t kind = params[i + 1][0];
        i += kind == 5 ? 2 : kind == 2 ? 4 : 1;
        continue;
      }
      if (v == 2) faint = true;
      if (v == 0 || v == 22) faint = false;
    }
    return faint;
  }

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
      case 69: left_right_margins = on; break;
      default: break;
    }
  }

  void reset_modes() {
    left_right_margins = false;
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
    if (pos.col <= 0 || pos.row < 0 || pos.row >= grid.rows()) return;
    const GridRow& row = grid.row(pos.row);
    int col = std::min(pos.col, grid.cols()) - 1;
    if (row.cells[std::size_t(col)].ch == kCoveredCell && col > 0) --col;
    const GridCell& cell = row.cells[std::size_t(col)];
    if (cell.ch == 0 || cell.ch == kCoveredCell || cell.width == 0) return;
    std::string glyph;
    tui::append_utf8(glyph, cell.ch);
    if (const auto* more = row.marks_at(std::size_t(col))) {
      for (char32_t c : *more) tui::append_utf8(glyph, c);
    }
    const int room = (grid.cols() - pos.col) / cell.width;
    const int n = std::min<int>(count, room);
    std::string text;
    for (int i = 0; i < n; ++i) text += glyph;
    if (!text.empty()) vterm_input_write(vt, text.data(), text.size());
  }

  // libvterm's state layer, drawing into the grid.
  static int on_putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (pos.col == 0 && self->wrap_row >= 0 && self->wrap_row == pos.row - 1) self->grid.set_wraps(self->wrap_row);
    self->grid.put(pos.row, pos.col, info->chars, info->width);
    self->wrap_row = pos.col + std::max(info->width, 1) >= self->grid.cols() ? pos.row : -1;
    return 1;
  }
  static int on_movecursor(VTermPos pos, VTermPos /*old*/, int /*visible*/, void* user) {
    auto* self = static_cast<Impl*>(user);
    // Still waiting at the right edge of the same row, or gone elsewhere.
    if (pos.row != self->wrap_row || pos.col < self->grid.cols() - 2) self->wrap_row = -1;
    return 1;
  }
  static int on_scrollrect(VTermRect r, int downward, int rightward, void* user) {
    auto* self = static_cast<Impl*>(user);
    self->grid.scroll(r.start_row, r.end_row, r.start_col, r.end_col, downward, rightward);
    if (self->wrap_row >= r.start_row && self->wrap_row < r.end_row && rightward == 0) {
      self->wrap_row -= downward;
      if (self->wrap_row < r.start_row || self->wrap_row >= r.end_row) self->wrap_row = -1;
    }
    return 1;
  }
  static int on_moverect(VTermRect dest, VTermRect src, void* user) {
    static_cast<Impl*>(user)->grid.move(dest.start_row, dest.start_col, src.start_row, src.start_col,
                                         src.end_row - src.start_row, src.end_col - src.start_col);
    return 1;
  }
  static int on_erase(VTermRect r, int /*selective*/, void* user) {
    static_cast<Impl*>(user)->grid.erase(r.start_row, r.end_row, r.start_col, r.end_col);
    return 1;
  }
  static int on_initpen(void* user) {
    static_cast<Impl*>(user)->grid.pen = GridCell{};
    return 1;
  }
  static int on_setpenattr(VTermAttr attr, VTermValue* val, void* user) {
    GridCell& pen = static_cast<Impl*>(user)->grid.pen;
    switch (attr) {
      case VTERM_ATTR_BOLD: set_attr(pen.attrs, GridCell::kBold, val->boolean != 0); break;
      case VTERM_ATTR_ITALIC: set_attr(pen.attrs, GridCell::kItalic, val->boolean != 0); break;
      case VTERM_ATTR_UNDERLINE: set_attr(pen.attrs, GridCell::kUnderline, val->number != 0); break;
      case VTERM_ATTR_REVERSE: set_attr(pen.attrs, GridCell::kInverse, val->boolean != 0); break;
      case VTERM_ATTR_FOREGROUND: pen.fg = from_vterm(val->color, false); break;
      case VTERM_ATTR_BACKGROUND: pen.bg = from_vterm(val->color, true); break;
      default: break;
    }
    return 1;
  }
  static int on_settermprop(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = val->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) {
      self->grid.set_alternate(val->boolean != 0);
      if (val->boolean) self->offset = 0;
    }
    return 1;
  }
  static int on_resize(int rows, int cols, VTermPos* delta, void* user) {
    auto* self = static_cast<Impl*>(user);
    VTermPos cursor{};
    vterm_state_get_cursorpos(self->state, &cursor);
    self->grid.resize(rows, cols, cursor.row, delta->row);
    self->offset = std::min(self->offset, self->grid.scrollback().size());
    return 1;
  }

  static const VTermStateCallbacks& callbacks() {
    static const VTermStateCallbacks cbs = {
        &on_putglyph, &on_movecursor, &on_scrollrect, &on_moverect, &on_erase, &on_initpen,
        &on_setpenattr, &on_settermprop, nullptr /* bell */, &on_resize, nullptr /* setlineinfo */,
    };
    return cbs;
  }

  static void on_output(const char* s, std::size_t len, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (self->keep_answers) self->answers.append(s, len);
  }

  std::size_t shown_offset() const { return grid.alternate() ? 0 : offset; }
  int rows() const { return grid.rows(); }
  int cols() const { return shown_cols; }
};

Screen::Screen(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback, bool answers) {
  rows = rows == 0 ? 1 : rows;
  cols = cols == 0 ? 1 : cols;
  impl_ = std::make_unique<Impl>(rows, cols, scrollback);
  Impl& s = *impl_;
  s.keep_answers = answers;
  s.vt = vterm_new(rows, Impl::model_cols(cols));
  vterm_set_utf8(s.vt, 1);
  vterm_output_set_callback(s.vt, &Impl::on_output, &s);
  s.state = vterm_obtain_state(s.vt);
  vterm_state_set_callbacks(s.state, &Impl::callbacks(), &s);
  vterm_state_reset(s.state, 1);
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
  if (s.dropping_interrupted) bytes.remove_prefix(s.drop_interrupted(bytes));
  while (!bytes.empty()) {
    Impl::Tracker tracker{s};
    const std::size_t used = s.modes.advance(bytes, tracker);
    s.write_vterm(bytes.substr(0, used));
    if (tracker.dim) {
      s.grid.pen.attrs = *tracker.dim ? s.grid.pen.attrs | GridCell::kDim : s.grid.pen.attrs & ~GridCell::kDim;
    }
    bytes.remove_prefix(used);
  }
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
  Impl& s = *impl_;
  if (rows == s.rows() && cols == s.cols()) return;
  s.shown_cols = cols;
  vterm_set_size(s.vt, rows, Impl::model_cols(cols));
  s.offset = std::min(s.offset, s.grid.scrollback().size());
  s.fit_state_to_size();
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
bool Screen::alternate_screen() const { return impl_->grid.alternate(); }
bool Screen::application_cursor() const { return impl_->app_cursor; }
bool Screen::application_keypad() const { return impl_->app_keypad; }
bool Screen::bracketed_paste() const { return impl_->bracketed; }
MouseProtocolMode Screen::mouse_mode() const { return impl_->mouse_mode; }
MouseProtocolEncoding Screen::mouse_encoding() const { return impl_->mouse_encoding; }

std::size_t Screen::scrollback_len() const { return impl_->grid.scrollback().size(); }
std::size_t Screen::scrollback_offset() const { return impl_->shown_offset(); }

void Screen::set_scrollback_offset(std::size_t offset) {
  impl_->offset = impl_->grid.alternate() ? 0 : std::min(offset, impl_->grid.scrollback().size());
}

bool Screen::cell_into(std::uint16_t row, std::uint16_t col, ScreenCell& out) const {
  const Impl& s = *impl_;
  if (row >= s.rows() || col >= s.cols()) return false;
  const std::size_t k = s.shown_offset();
  const auto& sb = s.grid.scrollback();
  const GridRow& line = row < k ? sb[sb.size() - k + row] : s.grid.row(int(row - k));
  const GridCell c = col < line.cells.size() ? line.cells[col] : GridCell{};
  out = ScreenCell{};
  out.fg = c.fg;
  out.bg = c.bg;
  out.bold = (c.attrs & GridCell::kBold) != 0;
  out.italic = (c.attrs & GridCell::kItalic) != 0;
  out.underline = (c.attrs & GridCell::kUnderline) != 0;
  out.inverse = (c.attrs & GridCell::kInverse) != 0;
  out.dim = (c.attrs & GridCell::kDim) != 0;
  if (c.ch == kCoveredCell) {
    out.width = 0;
    return true;
  }
  out.width = c.width;
  if (c.ch != 0 && c.ch <= 0x10FFFF) {
    std::string text;
    tui::append_utf8(text, c.ch);
    if (const auto* more = line.marks_at(col)) {
      for (char32_t m : *more) {
        if (m <= 0x10FFFF) tui::append_utf8(text, m);
      }
    }
    out.set_text(text);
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
  const Impl& s = *impl_;
  if (row >= s.rows()) return false;
  const std::size_t k = s.shown_offset();
  const auto& sb = s.grid.scrollback();
  return row < k ? sb[sb.size() - k + row].wraps : s.grid.row(int(row - k)).wraps;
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
