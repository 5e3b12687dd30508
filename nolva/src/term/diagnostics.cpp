// The diagnostics view: rows of the terminal's modes and counters, its
// latencies and the drawing figures, with notes when something is wrong.
#include "term/diagnostics.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/host.hpp"
#include "text.hpp"

namespace nolva::term {
namespace {

using tui::Line;
using tui::Span;
using tui::Style;
namespace colors = tui::colors;

// Labels shorter than 16 characters are padded with spaces, so "mouse mode" (10 characters) gets
// 6. Longer labels are kept whole.
constexpr std::size_t kLabelWidth = 16;

// Only the Windows pseudo console waits for the cursor-position reply; a
// POSIX pty never asks, so a count of 0 there is no fault to flag.
bool no_reply_is_flagged() { return platform::host_is_windows(); }

// Section headings are drawn in bold cyan.
Line heading(std::string text) { return Line(Span(std::move(text), tui::fg(colors::Cyan).add(tui::Modifier::Bold))); }

// The label is dark gray and padded to kLabelWidth. The value follows in the given style; the
// default Style adds no colour.
Line value_row(std::string_view label, std::string value, Style style = {}) {
  std::string padded(label);
  if (padded.size() < kLabelWidth) padded.append(kLabelWidth - padded.size(), ' ');
  return Line(std::vector<Span>{Span(std::move(padded), tui::fg(colors::DarkGray)), Span(std::move(value), style)});
}

// "on" is shown in green and "off" in dark gray.
Line on_off(std::string_view label, bool on) {
  return value_row(label, on ? "on" : "off", tui::fg(on ? colors::Green : colors::DarkGray));
}

// Durations in milliseconds get two decimals, so 3.14159 gives "3.14 ms"; microseconds are printed
// as a plain integer.
std::string ms(float v) { return fmt::format("{:.2f} ms", v); }
std::string us(std::uint64_t v) { return fmt::format("{} us", v); }

// Each note starts after a blank row, and its text is wrapped to the view's width with every
// wrapped line in the note's colour.
void add_note(std::vector<Line>& rows, std::string_view text, tui::Color color, std::size_t width) {
  rows.emplace_back();
  for (auto& l : split_lines(text, width, tui::fg(color))) rows.push_back(std::move(l));
}

}  // namespace

// Without a snapshot the view is a single "no session" row, and the drawing figures are not shown.
// Otherwise the sections come in order: emulation state, plumbing, publication, drawing (when
// given), then the notes. Each heading has a blank row on both sides.
std::vector<Line> diagnostics_rows(const std::optional<TerminalDiagnostics>& snapshot,
                                   const std::optional<DrawingStats>& drawing, std::size_t width) {
  std::vector<Line> rows;
  if (!snapshot) {
    rows.emplace_back(Span("no session", tui::fg(colors::DarkGray)));
    return rows;
  }
  const TerminalDiagnostics& d = *snapshot;
  const auto& s = d.stats;
  rows.push_back(heading("emulation state"));
  rows.emplace_back();
  rows.push_back(on_off("alt screen", d.alt_screen));
  rows.push_back(on_off("app cursor", d.app_cursor));
  rows.push_back(on_off("app keypad", d.app_keypad));
  rows.push_back(on_off("bracketed paste", d.bracketed_paste));
  rows.push_back(value_row("mouse mode", d.mouse_mode, tui::fg(colors::Yellow)));
  rows.push_back(value_row("mouse encoding", d.mouse_encoding, tui::fg(colors::Yellow)));
  rows.emplace_back();
  rows.push_back(heading("plumbing"));
  rows.emplace_back();
  // Each pair is printed second then first, so {24, 80} shows as "80x24". The cursor row below
  // prints its pair the same way, as "second,first".
  rows.push_back(value_row("pty size (set)", d.pty_size ? fmt::format("{}x{}", d.pty_size->second, d.pty_size->first)
                                                        : std::string("unknown")));
  rows.push_back(value_row("parser size", fmt::format("{}x{}", d.screen_size.second, d.screen_size.first)));
  rows.push_back(value_row("bytes read", fmt::format("{}", s.bytes_read)));
  rows.push_back(value_row("reader wait", us(s.reader_wait_us)));
  rows.push_back(value_row("read parse", us(s.read_parse_us)));
  rows.push_back(value_row("publications", fmt::format("{}", s.publications)));
  rows.push_back(value_row("sync timeouts", fmt::format("{}", s.sync_timeouts)));
  // The count is green once any reply has come. At zero it is red on Windows and unstyled
  // elsewhere.
  rows.push_back(value_row("DSR answered", fmt::format("{}", s.dsr_answered),
                           s.dsr_answered > 0      ? tui::fg(colors::Green)
                           : no_reply_is_flagged() ? tui::fg(colors::Red)
                                                   : Style{}));
  rows.push_back(value_row("keys sent", fmt::format("{}", s.keys_sent)));
  rows.push_back(value_row("resizes", fmt::format("{}", s.resizes)));
  rows.push_back(value_row("cursor", fmt::format("{},{}", d.cursor.second, d.cursor.first)));
  rows.emplace_back();
  rows.push_back(heading("publication"));
  rows.emplace_back();
  rows.push_back(value_row("tail timeouts", fmt::format("{}", s.tail_timeouts)));
  rows.push_back(value_row("pending bytes", fmt::format("{}", s.pending_bytes)));
  rows.push_back(value_row("publish hold", us(s.publish_hold_us)));
  rows.push_back(value_row("publish replay", us(s.publish_replay_us)));
  rows.push_back(value_row("read to write", ms(d.read_to_write_ms)));
  rows.push_back(value_row("read p95/120", ms(d.read_p95_ms)));
  rows.push_back(value_row("read p99/120", ms(d.read_p99_ms)));
  rows.push_back(value_row("publish to write", ms(d.publish_to_write_ms)));
  rows.push_back(value_row("read samples", fmt::format("{}", d.read_samples)));
  if (drawing) {
    const DrawingStats& g = *drawing;
    rows.emplace_back();
    rows.push_back(heading("drawing"));
    rows.emplace_back();
    rows.push_back(value_row("frames", fmt::format("{}", g.frames_drawn)));
    rows.push_back(value_row("fps (last 1s)", fmt::format("{:.0f}", g.frames_per_second)));
    rows.push_back(value_row("last frame", ms(g.last_frame_ms)));
    // A worst frame of 8 ms or more is yellow, so 8.0 is flagged and 7.99 is not.
    rows.push_back(value_row("worst frame", ms(g.worst_frame_ms),
                             g.worst_frame_ms >= 8.0f ? tui::fg(colors::Yellow) : Style{}));
    rows.push_back(value_row("pane render", ms(g.render_ms)));
    rows.push_back(value_row("encode/diff", ms(g.encode_ms)));
    rows.push_back(value_row("output write", ms(g.write_ms)));
    rows.push_back(value_row("maintenance", ms(g.maintenance_ms)));
    rows.push_back(value_row("PTY resize", ms(g.pty_resize_ms)));
    rows.push_back(value_row("wake to write", ms(g.wake_ms)));
    rows.push_back(value_row("wake p95/120", ms(g.wake_p95_ms)));
    rows.push_back(value_row("wake p99/120", ms(g.wake_p99_ms)));
    rows.push_back(value_row("frame bytes", fmt::format("{}", g.frame_bytes)));
    rows.push_back(value_row("frame writes", fmt::format("{}", g.frame_writes)));
  }
  // This uses the same test as the title, so the red note and the "no DSR reply" title appear
  // together.
  if (s.dsr_answered == 0 && no_reply_is_flagged())
    add_note(rows,
             "No DSR reply yet. ConPTY blocks until the query is answered, so if this stays at zero the session "
             "is hung, not slow.",
             colors::Red, width);
  if (s.reader_finished)
    add_note(rows, "The reader thread has finished: no more output will arrive.", colors::Red, width);
  // The exit text is shown as given, after the reader note.
  if (d.exit_text) add_note(rows, fmt::format("Child exited: {}", *d.exit_text), colors::Yellow, width);
  return rows;
}

// The missing DSR reply is checked first, so a Windows session with no reply and a finished reader
// is titled "pty · no DSR reply".
std::string DiagnosticsPane::title() const {
  if (snapshot && snapshot->stats.dsr_answered == 0 && no_reply_is_flagged()) return "pty · no DSR reply";
  if (snapshot && snapshot->stats.reader_finished) return "pty · closed";
  return "pty diagnostics";
}

// Every render rebuilds all rows and stores their count and the area height in scroll. The top is
// clamped so the last page stays full: 40 rows in a height of 30 give a max_top of 10, and fewer
// rows than the height give 0.
void DiagnosticsPane::render(tui::Frame& frame, tui::Rect area) {
  if (area.is_empty()) return;
  std::vector<Line> rows = diagnostics_rows(snapshot, drawing, area.width);
  scroll.len = rows.size();
  scroll.height = area.height;
  std::size_t max_top = scroll.len > scroll.height ? scroll.len - scroll.height : 0;
  scroll.top = std::min(scroll.top, max_top);
  // Drawing stops at the area height or at the last row, whichever comes first. Each row is fitted
  // to the width before it is set.
  for (std::size_t i = 0; i < area.height && scroll.top + i < rows.size(); ++i) {
    Line row = fit_line(std::move(rows[scroll.top + i]), area.width);
    frame.buffer.set_line(area.x, std::uint16_t(area.y + i), row, area.width);
  }
}

// A key counts as Handled only when scroll_by_key actually moved the view.
panes::PaneResult<panes::KeyOutcome> DiagnosticsPane::handle_key(const pty::KeyEvent& key) {
  return scroll_by_key(scroll, key) == ScrollMove::Moved ? panes::KeyOutcome::Handled : panes::KeyOutcome::Ignored;
}

// The wheel moves 3 rows at a time, bounded by the len and height from the last render. From a top
// of 2, ScrollUp gives 0. From 9 with a max_top of 10, ScrollDown gives 12, which is clamped to
// 10.
panes::PaneResult<panes::KeyOutcome> DiagnosticsPane::handle_mouse(const pty::MouseEvent& mouse) {
  std::size_t max_top = scroll.len > scroll.height ? scroll.len - scroll.height : 0;
  std::size_t top = scroll.top;
  if (mouse.kind == pty::MouseEventKind::ScrollUp)
    top = top > 3 ? top - 3 : 0;
  else if (mouse.kind == pty::MouseEventKind::ScrollDown)
    top = top + 3;
  else
    return panes::KeyOutcome::Ignored;
  top = std::min(top, max_top);
  // A wheel turn that moves nothing, such as up at the top, returns Ignored.
  if (top == scroll.top) return panes::KeyOutcome::Ignored;
  scroll.top = top;
  return panes::KeyOutcome::Handled;
}

}  // namespace nolva::term
