// The host frame writer: batching, SGR encoding of changed cells, cursor and
// clear commands, and the end and abort of a frame.
#include "term/frame.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <iterator>

#include "platform/console_modes.hpp"
#include "platform/env.hpp"
#include "tui/buffer.hpp"
#include "tui/width.hpp"

namespace nolva::term {

namespace {

constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::size_t kBatchReserve = 65536;

using tui::Modifier;

// A cell's text as it is written: never starting with a character of no
// width (a combining mark, a joiner, a control), which the terminal would
// join to whatever it drew before the cell, a border or another pane's text,
// and keep there, nor ending in a zero width joiner, to which it would join
// whatever it draws next, the next cell's character or one on another row.
// Such characters are dropped (marks after the joiner with it); a cell left
// with nothing is a blank, so that the next cell still lines up. The soft
// hyphen is a column of its own to terminals.
std::string_view written_symbol(std::string_view symbol) {
  std::size_t i = 0;
  while (i < symbol.size()) {
    const auto b = static_cast<unsigned char>(symbol[i]);
    if (b >= 0x20 && b < 0x7F) break;
    std::size_t next = i;
    const char32_t c = tui::next_scalar(symbol, next);
    if (c == 0xAD || tui::char_width(c) != 0) break;
    i = next;
  }
  symbol.remove_prefix(i);
  // Most cells are one character, which no joiner can end.
  constexpr std::string_view kJoiner = "\xe2\x80\x8d";  // U+200D
  if (symbol.size() > kJoiner.size() && symbol.find(kJoiner) != std::string_view::npos) {
    std::size_t cut = std::string_view::npos;
    for (std::size_t at = 0; at < symbol.size();) {
      const std::size_t start = at;
      const char32_t c = tui::next_scalar(symbol, at);
      if (c == 0x200D) {
        if (cut == std::string_view::npos) cut = start;
      } else if (tui::char_width(c) != 0) {
        cut = std::string_view::npos;
      }
    }
    // Never the base itself.
    if (cut != std::string_view::npos && cut > 0) symbol = symbol.substr(0, cut);
  }
  return symbol.empty() ? std::string_view(" ") : symbol;
}

// Appends a colour after its "38;", "48;" or "58;" selector.
void append_color(std::string& out, const tui::Color& c) {
  switch (c.kind) {
    case tui::Color::Kind::Reset: break;
    case tui::Color::Kind::Named:
    case tui::Color::Kind::Indexed: fmt::format_to(std::back_inserter(out), "5;{}", c.index); break;
    case tui::Color::Kind::Rgb: fmt::format_to(std::back_inserter(out), "2;{};{};{}", c.r, c.g, c.b); break;
  }
}

// "39", or "38;" and the colour; likewise 49/48 and 59/58.
void append_color_param(std::string& out, const tui::Color& c, std::string_view reset, std::string_view set) {
  if (c.kind == tui::Color::Kind::Reset) {
    out += reset;
  } else {
    out += set;
    append_color(out, c);
  }
}

void sgr(std::string& out, int n) { fmt::format_to(std::back_inserter(out), "\x1b[{}m", n); }

// The SGR changes from the modifier set `from` to `to`.
void append_modifier_changes(std::string& out, Modifier from, Modifier to) {
  const Modifier removed = from & ~to;
  const Modifier added = to & ~from;
  bool intensity_reset = false;
  bool blink_reset = false;
  if (has(removed, Modifier::Reversed)) sgr(out, 27);
  if (has(removed, Modifier::Bold) || has(removed, Modifier::Dim)) {
    sgr(out, 22);
    intensity_reset = true;
    if (has(to, Modifier::Dim)) sgr(out, 2);
    if (has(to, Modifier::Bold)) sgr(out, 1);
  }
  if (has(removed, Modifier::Italic)) sgr(out, 23);
  if (has(removed, Modifier::Underlined)) sgr(out, 24);
  if (has(removed, Modifier::CrossedOut)) sgr(out, 29);
  if (has(removed, Modifier::Hidden)) sgr(out, 28);
  if (has(removed, Modifier::SlowBlink) || has(removed, Modifier::RapidBlink)) {
    sgr(out, 25);
    blink_reset = true;
  }
  if (has(added, Modifier::Reversed)) sgr(out, 7);
  if (has(added, Modifier::Bold) && !intensity_reset) sgr(out, 1);
  if (has(added, Modifier::Italic)) sgr(out, 3);
  if (has(added, Modifier::Underlined)) sgr(out, 4);
  if (has(added, Modifier::Dim) && !intensity_reset) sgr(out, 2);
  if (has(added, Modifier::CrossedOut)) sgr(out, 9);
  if (has(added, Modifier::Hidden)) sgr(out, 8);
  // 25 ends both blinks; the one the cell keeps is set again.
  if (has(blink_reset ? to : added, Modifier::SlowBlink)) sgr(out, 5);
  if (has(blink_reset ? to : added, Modifier::RapidBlink)) sgr(out, 6);
}

bool no_color_from_env() {
  auto v = platform::env_var("NO_COLOR");
  return v && !v->empty();
}

}  // namespace

HostOut::HostOut(platform::ConsoleOutput& out, bool no_color) : out_(&out), no_color_(no_color) {
  buffer_.reserve(kBatchReserve);
}

HostOut::HostOut() : HostOut(platform::standard_output(), no_color_from_env()) {}

HostResult<> HostOut::write_through(std::string_view bytes, std::uint64_t* calls) {
  while (!bytes.empty()) {
    auto n = out_->write_some(bytes);
    if (calls) ++*calls;
    if (!n) {
      if (n.error().interrupted) continue;
      return std::unexpected(HostError{n.error().message});
    }
    if (*n == 0) return std::unexpected(HostError{"failed to write whole buffer"});
    bytes.remove_prefix(std::min(*n, bytes.size()));
  }
  return {};
}

HostResult<> HostOut::write_all(std::string_view bytes) {
  if (in_frame_) {
    buffer_ += bytes;
    return {};
  }
  return write_through(bytes, nullptr);
}

HostResult<> HostOut::flush() {
  if (in_frame_) return {};
  if (auto r = out_->flush(); !r) return std::unexpected(HostError{r.error().message});
  return {};
}

HostResult<> HostOut::hide_cursor() {
  show_cursor_pending_ = false;
  if (auto r = write_all(kHideCursor); !r) return r;
  return flush();
}

HostResult<> HostOut::show_cursor() {
  if (in_frame_) {
    show_cursor_pending_ = true;
    return {};
  }
  if (auto r = write_all(kShowCursor); !r) return r;
  return flush();
}

HostResult<tui::Size> HostOut::size() {
  auto s = out_->size();
  if (!s) return std::unexpected(HostError{s.error().message});
  return drawn_size(s->columns, s->rows);
}

HostResult<tui::Position> HostOut::console_screen_info() {
  auto c = out_->cursor_position();
  if (!c) return std::unexpected(HostError{c.error().message});
  return tui::Position{c->column, c->row};
}

HostResult<> HostOut::move_host_cursor(std::uint16_t x, std::uint16_t y) {
  std::string seq = fmt::format("\x1b[{};{}H", unsigned(y) + 1, unsigned(x) + 1);
  if (auto r = write_all(seq); !r) return r;
  return flush();
}

HostResult<> HostOut::clear_host_region(tui::ClearKind kind) {
  std::string_view seq;
  switch (kind) {
    case tui::ClearKind::All:
      seq = "\x1b[2J";
      any_motion_unsure_ = true;
      break;
    case tui::ClearKind::AfterCursor: seq = "\x1b[J"; break;
    case tui::ClearKind::BeforeCursor: seq = "\x1b[1J"; break;
    case tui::ClearKind::CurrentLine: seq = "\x1b[2K"; break;
    case tui::ClearKind::UntilNewLine: seq = "\x1b[K"; break;
  }
  if (auto r = write_all(seq); !r) return r;
  return flush();
}

HostResult<> HostOut::draw_host_cells(std::span<const tui::ChangedCell> cells) {
  // Inside a frame the cells go straight into the batch.
  std::string scratch;
  std::string& out = in_frame_ ? buffer_ : scratch;
  tui::Color fg = tui::Color::reset(), bg = tui::Color::reset(), ul = tui::Color::reset();
  Modifier modifier = Modifier::None;
  // The cell whose style the terminal has now: a cell styled alike writes
  // only its text.
  static const tui::Cell kUnstyled{};
  const tui::Cell* styled = &kUnstyled;
  auto write_style = [&](const tui::Cell& cell) {
    if (cell.modifier != modifier) {
      append_modifier_changes(out, modifier, cell.modifier);
      modifier = cell.modifier;
    }
    if (cell.fg != fg || cell.bg != bg) {
      // Under NO_COLOR no colour is written at all: an empty SGR would also
      // reset the modifiers just written.
      if (!no_color_) {
        out += "\x1b[";
        append_color_param(out, cell.fg, "39", "38;");
        out += ';';
        append_color_param(out, cell.bg, "49", "48;");
        out += 'm';
      }
      fg = cell.fg;
      bg = cell.bg;
    }
    if (cell.underline_color != ul) {
      if (!no_color_) {
        out += "\x1b[";
        append_color_param(out, cell.underline_color, "59", "58;");
        out += 'm';
      }
      ul = cell.underline_color;
    }
  };
  std::optional<tui::Position> last;
  for (const auto& changed : cells) {
    const tui::Cell& cell = *changed.cell;
    if (!(last && last->y == changed.y && last->x + 1 == changed.x))
      fmt::format_to(std::back_inserter(out), "\x1b[{};{}H", unsigned(changed.y) + 1, unsigned(changed.x) + 1);
    last = tui::Position{changed.x, changed.y};
    if (!cell.same_style(*styled)) {
      styled = &cell;
      write_style(cell);
    }
    out += written_symbol(cell.symbol());
  }
  out += no_color_ ? std::string_view("\x1b[0m") : std::string_view("\x1b[39m\x1b[49m\x1b[59m\x1b[0m");
  if (in_frame_) return {};
  return write_through(scratch, nullptr);
}

void HostOut::begin_frame() {
  // A frame inside a frame is a fault of the program: stop, through the
  // fatal-error hook so that the console is put back first.
  if (in_frame_) platform::fatal_error("nested host frame");
  buffer_.clear();
  in_frame_ = true;
  buffer_ += kSyncBegin;
}

HostResult<FrameStats> HostOut::end_frame(sync::Instant started, sync::Duration render_time,
                                          const sync::Clock& clock) {
  if (show_cursor_pending_) buffer_ += kShowCursor;
  const bool motion = any_motion_wanted_ != any_motion_told_ || (any_motion_unsure_ && any_motion_told_);
  if (motion) buffer_ += platform::any_motion_switch(any_motion_wanted_);
  buffer_ += kSyncEnd;
  FrameStats stats;
  stats.render_time = render_time;
  stats.encode_time = std::max(sync::Duration::zero(), (clock.now() - started) - render_time);
  const sync::Instant t1 = clock.now();
  stats.bytes = buffer_.size();
  if (auto r = write_through(buffer_, &stats.writes); !r) return std::unexpected(r.error());
  if (auto r = out_->flush(); !r) return std::unexpected(HostError{r.error().message});
  buffer_.clear();
  in_frame_ = false;
  any_motion_told_ = any_motion_wanted_;
  any_motion_unsure_ = false;
  stats.write_time = clock.now() - t1;
  return stats;
}

void HostOut::abort_frame() {
  buffer_.clear();
  in_frame_ = false;
  show_cursor_pending_ = false;
  (void)write_through(std::string_view("\x1b[?2026l\x1b[?25h"), nullptr);
  (void)out_->flush();
}

void abort_host_frame(HostOut& out, bool completed) {
  if (!completed) out.abort_frame();
}

HostResult<HostSurface> HostSurface::create(HostOut& out) {
  auto surface = tui::Surface::full_screen(out);
  if (!surface) return std::unexpected(surface.error());
  return HostSurface(out, std::move(*surface));
}

HostSurface::HostSurface(HostSurface&& other) noexcept
    : out_(other.out_), surface_(std::move(other.surface_)), released_(other.released_) {
  other.released_ = true;
}

HostSurface::~HostSurface() {
  if (released_ || !surface_.cursor_hidden() || out_->in_frame()) return;
  if (auto r = surface_.show_cursor(); !r)
    std::fprintf(stderr, "Failed to show the cursor: %s\n", r.error().message.c_str());
}

HostResult<> clear_host_screen(HostSurface& host) { return host.surface().clear(); }

}  // namespace nolva::term
