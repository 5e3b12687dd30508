// The hosted terminal's operations: spawning, drawing the drawn screen into
// a cell buffer, the read-to-write latencies and the diagnostics snapshot.
#include "term/terminal.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace nolva::term {
namespace {

// Wraps a console I/O failure in the terminal's error type, through the PTY error's I/O case.
TerminalError io_error(const pty::IoError& e) { return TerminalError{pty::PtyError::io(e)}; }

// The Default kind becomes a reset, so the host console's own default colour shows; the return
// after the switch covers a kind value outside the three enumerators.
tui::Color to_tui(const pty::CellColor& c) {
  switch (c.kind) {
    case pty::CellColor::Kind::Default: return tui::Color::reset();
    case pty::CellColor::Kind::Indexed: return tui::Color::indexed(c.index);
    case pty::CellColor::Kind::Rgb: return tui::Color::rgb(c.r, c.g, c.b);
  }
  return tui::Color::reset();
}

// Only these five attributes carry over; any other attribute a cell has is dropped here.
tui::Modifier to_modifier(const pty::ScreenCell& c) {
  tui::Modifier m = tui::Modifier::None;
  if (c.bold) m |= tui::Modifier::Bold;
  if (c.dim) m |= tui::Modifier::Dim;
  if (c.italic) m |= tui::Modifier::Italic;
  if (c.underline) m |= tui::Modifier::Underlined;
  if (c.inverse) m |= tui::Modifier::Reversed;
  return m;
}

// The same five attributes as the overload above, read from a grid cell's attribute bits instead
// of its booleans.
tui::Modifier to_modifier(std::uint8_t grid_attrs) {
  tui::Modifier m = tui::Modifier::None;
  if (grid_attrs & pty::GridCell::kBold) m |= tui::Modifier::Bold;
  if (grid_attrs & pty::GridCell::kDim) m |= tui::Modifier::Dim;
  if (grid_attrs & pty::GridCell::kItalic) m |= tui::Modifier::Italic;
  if (grid_attrs & pty::GridCell::kUnderline) m |= tui::Modifier::Underlined;
  if (grid_attrs & pty::GridCell::kInverse) m |= tui::Modifier::Reversed;
  return m;
}

// Names for the diagnostics snapshot; a value outside the enumerators reads as "None".
const char* mouse_mode_name(pty::MouseProtocolMode m) {
  switch (m) {
    case pty::MouseProtocolMode::None: return "None";
    case pty::MouseProtocolMode::Press: return "Press";
    case pty::MouseProtocolMode::PressRelease: return "PressRelease";
    case pty::MouseProtocolMode::ButtonMotion: return "ButtonMotion";
    case pty::MouseProtocolMode::AnyMotion: return "AnyMotion";
  }
  return "None";
}

const char* mouse_encoding_name(pty::MouseProtocolEncoding e) {
  switch (e) {
    case pty::MouseProtocolEncoding::Default: return "Default";
    case pty::MouseProtocolEncoding::Utf8: return "Utf8";
    case pty::MouseProtocolEncoding::Sgr: return "Sgr";
  }
  return "Default";
}

// The White_Space characters of Unicode.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

void trim_trailing_white_space(std::string& s) {
  std::size_t keep = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const char32_t c = tui::next_scalar(s, i);
    if (!is_white_space(c)) keep = i;
  }
  s.resize(keep);
}

// Clamped at zero, so a stamp that is not earlier than `now` gives no latency rather than a
// negative one.
pty::Duration since(pty::Instant now, pty::Instant then) {
  return now > then ? now - then : pty::Duration::zero();
}

}  // namespace

// Whole seconds and the nanosecond remainder are converted to float separately: 1.5 s gives 1 +
// 0.5, so 1500 ms.
float duration_ms(pty::Duration d) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - secs);
  return (float(secs.count()) + float(nanos.count()) / 1e9f) * 1000.0f;
}

// k is the 1-based nearest rank, n*q/100 rounded up: for n = 10 and q = 95, k = (950 + 99) / 100 =
// 10, the largest sample; for n = 1, k = 1. The k == 0 case (q = 0) falls back to the smallest.
pty::Duration nearest_rank(const std::vector<pty::Duration>& sorted, unsigned q) {
  const std::size_t n = sorted.size();
  if (n == 0) return pty::Duration::zero();
  const std::size_t k = (n * q + 99) / 100;
  return sorted[k == 0 ? 0 : k - 1];
}

TermResult<Terminal> spawn_terminal(pty::SpawnOptions options) {
  // The name is read before `options` is moved into the spawn; the remaining fields start empty or
  // zero.
  std::string name = options.display_name();
  auto session = pty::Session::spawn(std::move(options));
  if (!session) return std::unexpected(TerminalError{session.error()});
  return Terminal{std::move(*session), std::move(name), {}, pty::Duration::zero(), std::nullopt, std::nullopt,
                  std::nullopt};
}

namespace {

// The style of the cell before and its conversion: a run of cells alike in
// colours and attributes (`key` tells attributes apart) is converted once.
struct StyleMemo {
  pty::CellColor fg, bg;
  // 0xFF stands for no style taken yet; the flags packed in `convert_row` use only bits 0 to 4 and
  // never reach it.
  std::uint8_t key = 0xFF;  // none yet
  tui::Color tui_fg, tui_bg;
  tui::Modifier modifier = tui::Modifier::None;

  // Converts only when the attribute key or either colour differs from the cell before;
  // `modifier_of` runs only then, so a run of alike cells converts once.
  template <class ModifierOf>
  void take(const pty::CellColor& f, const pty::CellColor& b, std::uint8_t k, ModifierOf&& modifier_of) {
    if (k == key && f == fg && b == bg) return;
    fg = f;
    bg = b;
    key = k;
    tui_fg = to_tui(f);
    tui_bg = to_tui(b);
    modifier = modifier_of();
  }
  void paint(tui::Cell& cell) const {
    cell.fg = tui_fg;
    cell.bg = tui_bg;
    // The underline colour is always reset.
    cell.underline_color = tui::Color::reset();
    cell.modifier = modifier;
  }
};

// One shown row of the screen converted into the blank cells `cell_at(c)`
// gives (none for a column left out): colours and attributes, the text of
// each cell, and a wide character's covered half.
template <class CellAt>
void convert_row(const pty::Screen& screen, std::uint16_t r, std::uint16_t cols, CellAt&& cell_at) {
  pty::ScreenCell sc;
  bool covers_next = false;
  StyleMemo style;
  for (std::uint16_t c = 0; c < cols; ++c) {
    // A cell the screen does not give is skipped and keeps whatever blank the caller left there.
    if (!screen.cell_into(r, c, sc)) continue;
    tui::Cell* cell = cell_at(c);
    if (cell == nullptr) continue;
    // Whether this cell is the second half of a wide character is decided by the cell before, so
    // it is read before `covers_next` is overwritten.
    const bool covered = covers_next;
    // A wide character whose second column lies outside the area would
    // spill over its neighbour: it stays a blank.
    covers_next = sc.width == 2 && c + 1 < cols && !sc.text().empty();
    // A wide character with no room for its second column sets no symbol, leaving the caller's
    // blank.
    if (!sc.text().empty() && (sc.width != 2 || covers_next)) cell->set_symbol(sc.text());
    if (covered) {
      cell->set_symbol("");
      cell->covered = true;
    }
    // Packs the five attributes into bits 0 to 4 as the memo key: bold and italic give 1 | 4 = 5.
    const std::uint8_t flags = std::uint8_t(sc.bold | sc.dim << 1 | sc.italic << 2 | sc.underline << 3 | sc.inverse << 4);
    style.take(sc.fg, sc.bg, flags, [&] { return to_modifier(sc); });
    style.paint(*cell);
  }
}

// A row without combining marks converted straight from the model's cells,
// into the cells `convert_row` gives for it. Where `compare`, a cell alike
// in `sources`, after a cell alike too (which decides whether it is
// covered), is already right in `row`; `sources` takes the cells converted.
void convert_plain_row(std::span<const pty::GridCell> cells, std::uint16_t cols, tui::Cell* row,
                       pty::GridCell* sources, bool compare) {
  // Columns past the end of the model's cells are read as blank grid cells.
  static constexpr pty::GridCell kBlank{};
  StyleMemo style;
  bool covers_next = false;
  bool previous_alike = false;
  std::string text;
  for (std::uint16_t c = 0; c < cols; ++c) {
    const pty::GridCell& g = c < cells.size() ? cells[c] : kBlank;
    const bool covered = covers_next;
    // A covered cell's character lies past every scalar, so it has no text.
    const bool has_text = g.ch != 0 && g.ch <= 0x10FFFF;
    covers_next = g.width == 2 && c + 1 < cols && has_text;
    if (compare) {
      const bool alike = g == sources[c];
      // A cell is skipped only when it and the column before it are both unchanged: if column 3
      // turns from 'a' into a wide character, column 4 is rewritten as covered even though its own
      // source cell did not change.
      const bool keep = alike && (c == 0 || previous_alike);
      previous_alike = alike;
      if (keep) continue;
    }
    // The converted source is recorded for the next call's comparison.
    sources[c] = g;
    tui::Cell& cell = row[c];
    if (covered) {
      cell.set_symbol("");
    } else if (!has_text || (g.width == 2 && !covers_next)) {
      // A wide character whose second column lies outside the area stays a
      // blank, as it would spill over its neighbour.
      cell.set_char(U' ');
    } else if (g.ch >= 0x20 && g.ch < 0x7F) {
      // Printable ASCII takes the single-character path; other scalars are encoded as UTF-8 into
      // the reused `text`.
      cell.set_char(g.ch);
    } else {
      text.clear();
      tui::append_utf8(text, g.ch);
      cell.set_symbol(text);
    }
    // Set on every write, as a kept cell may still carry an older covered flag.
    cell.covered = covered;
    style.take(g.fg, g.bg, g.attrs, [&] { return to_modifier(g.attrs); });
    style.paint(cell);
  }
}

}  // namespace

void draw_screen(const pty::Screen& screen, Terminal::DrawnRows& kept, tui::Buffer& buffer, tui::Rect area) {
  static const tui::Cell kBlank{};
  const tui::Rect inside = area.intersection(buffer.area());
  const std::uint16_t rows = std::min(area.height, screen.rows());
  const std::uint16_t cols = std::min(area.width, screen.cols());
  // Rows are kept when they go whole into the buffer; otherwise the cells
  // that fall outside it are left out one by one and nothing is kept.
  const bool whole = inside.x == area.x && inside.y == area.y && inside.width >= cols && inside.height >= rows;
  // What the screen's rows do not cover is blank: the whole area when the
  // rows are converted into it cell by cell, else the part right of and
  // below them.
  if (whole) {
    // `whole` guarantees inside.width >= cols and inside.height >= rows, so these widths and
    // heights cannot wrap below zero.
    buffer.blank(tui::Rect{std::uint16_t(inside.x + cols), inside.y, std::uint16_t(inside.width - cols), rows});
    buffer.blank(tui::Rect{inside.x, std::uint16_t(inside.y + rows), inside.width, std::uint16_t(inside.height - rows)});
  } else {
    buffer.blank(inside);
  }
  if (!whole) {
    // Clearing the kept rows makes the next whole draw rebuild and reconvert every row.
    kept = {};
    for (std::uint16_t r = 0; r < rows; ++r) {
      // `buffer.get` gives null for a position outside the buffer, which `convert_row` skips.
      convert_row(screen, r, cols, [&](std::uint16_t c) {
        return buffer.get(tui::Position{std::uint16_t(area.x + c), std::uint16_t(area.y + r)});
      });
    }
    return;
  }
  // Any change of area, column count or row count rebuilds the cache; zero stamps and unsourced
  // rows force every row to be converted.
  if (kept.area != area || kept.cols != cols || kept.stamps.size() != rows) {
    kept.area = area;
    kept.cols = cols;
    kept.stamps.assign(rows, 0);
    kept.cells.assign(std::size_t(rows) * cols, kBlank);
    kept.sources.assign(std::size_t(rows) * cols, pty::GridCell{});
    kept.sourced.assign(rows, false);
  }
  for (std::uint16_t r = 0; r < rows; ++r) {
    tui::Cell* row = kept.cells.data() + std::size_t(r) * cols;
    const std::uint64_t stamp = screen.row_stamp(r);
    // A stamp of 0 is reconverted on every draw; any other stamp only when it differs from the one
    // kept.
    if (stamp == 0 || stamp != kept.stamps[r]) {
      std::span<const pty::GridCell> cells;
      if (screen.plain_row(r, cells)) {
        convert_plain_row(cells, cols, row, kept.sources.data() + std::size_t(r) * cols, kept.sourced[r]);
        kept.sourced[r] = true;
      } else {
        // Blanked first because `convert_row` leaves skipped cells untouched; the row is marked
        // unsourced so a later plain conversion does not compare against stale sources.
        std::fill_n(row, cols, kBlank);
        convert_row(screen, r, cols, [&](std::uint16_t c) { return row + c; });
        kept.sourced[r] = false;
      }
      kept.stamps[r] = stamp;
    }
    // Unchanged rows are copied from the kept cells without converting them again.
    std::copy_n(row, cols, &buffer.at(area.x, std::uint16_t(area.y + r)));
  }
}

void draw_terminal(Terminal& terminal, tui::Buffer& buffer, tui::Rect area) {
  // The screen lock is held throughout, so the cells, the cursor and the stamps taken all describe
  // the same screen state.
  pty::ScreenGuard guard = terminal.session.lock_screen();
  const pty::Screen& screen = *guard;
  draw_screen(screen, terminal.drawn_rows, buffer, area);

  terminal.cursor.reset();
  if (!area.is_empty() && screen.scrollback_offset() == 0 && !screen.cursor_hidden()) {
    const pty::CellPos pos = screen.cursor();
    // The column is clamped to the area's last column: width 80 and cursor column 80 give 79. The
    // row is not clamped: a cursor below the area is not shown.
    const std::uint16_t col = std::min<std::uint16_t>(pos.col, std::uint16_t(area.width - 1));
    if (pos.row < area.height) terminal.cursor = std::pair{col, pos.row};
  }
  // These stamps are what `record_latency` measures from, after the frame is written.
  terminal.pending_stamps = guard.take_stamps();
}

void Terminal::record_latency(pty::Instant now) {
  // Exchanged out so each set of stamps is counted once; a frame drawn with nothing new records
  // nothing.
  const auto stamps = std::exchange(pending_stamps, std::nullopt);
  if (!stamps) return;
  // A sliding window of the latest `kLatencySamples` samples, with the oldest dropped first.
  if (read_latencies.size() >= kLatencySamples) read_latencies.erase(read_latencies.begin());
  read_latencies.push_back(since(now, stamps->read));
  publish_latency = since(now, stamps->published);
}

TermResult<std::optional<pty::ExitStatus>> Terminal::exit_status() {
  // Only a known exit status is cached; a poll that finds the process still running stores
  // nullopt, and the next call polls again.
  if (exit) return exit;
  auto polled = session.try_wait();
  if (!polled) return std::unexpected(TerminalError{polled.error()});
  exit = *polled;
  return exit;
}

TerminalDiagnostics Terminal::diagnostics() const {
  TerminalDiagnostics d;
  pty::ScreenGuard live = session.lock_live();
  d.mouse_mode = mouse_mode_name(live->mouse_mode());
  d.mouse_encoding = mouse_encoding_name(live->mouse_encoding());
  d.alt_screen = live->alternate_screen();
  d.app_cursor = live->application_cursor();
  d.app_keypad = live->application_keypad();
  d.bracketed_paste = live->bracketed_paste();
  const pty::CellPos cursor_pos = live->cursor();
  d.cursor = {cursor_pos.row, cursor_pos.col};
  d.screen_size = {live->rows(), live->cols()};
  d.stats = session.stats();
  if (auto size = session.pty_size()) d.pty_size = *size;

  // Sorted in a copy for the percentiles, while `read_latencies` keeps arrival order so that
  // `back()` is the latest sample.
  std::vector<pty::Duration> sorted = read_latencies;
  std::sort(sorted.begin(), sorted.end());
  d.read_samples = read_latencies.size();
  d.read_to_write_ms = read_latencies.empty() ? 0.0f : duration_ms(read_latencies.back());
  d.read_p95_ms = duration_ms(nearest_rank(sorted, 95));
  d.read_p99_ms = duration_ms(nearest_rank(sorted, 99));
  d.publish_to_write_ms = duration_ms(publish_latency);
  if (exit) d.exit_text = exit->debug();
  return d;
}

std::vector<std::string> Terminal::screen_lines() const {
  pty::ScreenGuard live = session.lock_live();
  std::vector<std::string> lines;
  lines.reserve(live->rows());
  // Each row is trimmed of trailing white space, and trailing empty rows are then dropped; empty
  // rows between text are kept.
  for (std::uint16_t r = 0; r < live->rows(); ++r) {
    std::string text = live->row_text(r, 0, live->cols());
    trim_trailing_white_space(text);
    lines.push_back(std::move(text));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

bool Terminal::bracketed_paste() const { return session.lock_live()->bracketed_paste(); }

bool Terminal::wants_any_motion() const {
  return session.lock_live()->mouse_mode() == pty::MouseProtocolMode::AnyMotion;
}

std::string Terminal::rows_text(std::uint16_t first, std::uint16_t last) const {
  pty::ScreenGuard drawn = session.lock_screen();
  const std::uint16_t rows = drawn->rows();
  // Returns early on zero rows, before `rows - 1` could wrap around.
  if (rows == 0) return {};
  const std::uint16_t end = std::min<std::uint16_t>(last, std::uint16_t(rows - 1));
  if (first > end) return {};
  return drawn->region_text(pty::CellPos{first, 0}, pty::CellPos{end, drawn->cols()});
}

std::string input_refusal_notice(std::string_view name) {
  return fmt::format("not sent: `{}` has not read the {} MiB of input already waiting for it", name,
                     pty::Session::kInputBound >> 20);
}

TermResult<void> Terminal::input_failed(const pty::IoError& e) {
  // Refused input is not an error: a notice is stored for display and success is returned; any
  // other I/O error is passed on.
  if (!e.input_refused()) return std::unexpected(io_error(e));
  input_refusal = input_refusal_notice(name);
  return {};
}

TermResult<void> Terminal::paste(std::string_view text) {
  if (auto r = session.paste(text); !r) return input_failed(r.error());
  return {};
}

TermResult<panes::KeyOutcome> Terminal::send_key(const pty::KeyEvent& key) {
  if (auto r = session.send_key(key); !r) {
    if (auto noted = input_failed(r.error()); !noted) return std::unexpected(noted.error());
  }
  // Reported as handled even when the input was refused.
  return panes::KeyOutcome::Handled;
}

TermResult<panes::KeyOutcome> Terminal::send_mouse(const pty::MouseEvent& event) {
  auto r = session.send_mouse(event, event.column, event.row);
  if (!r) {
    if (auto noted = input_failed(r.error()); !noted) return std::unexpected(noted.error());
    return panes::KeyOutcome::Handled;
  }
  // A send that succeeds but reports false, meaning the session did not send the event, comes back
  // as Ignored.
  return *r ? panes::KeyOutcome::Handled : panes::KeyOutcome::Ignored;
}

}  // namespace nolva::term
