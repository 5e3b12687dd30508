// One program hosted in a pseudo console as the application keeps it (agents
// and shells): its session, display name, exit status, read-to-write
// latencies and last drawn cursor, and `draw_terminal`, which copies the
// drawn screen into a frame's cells. The session itself lives in nolva-pty.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nolva_pty/input.hpp"
#include "nolva_pty/session.hpp"
#include "nolva_pty/spawn_options.hpp"
#include "panes/pane.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace nolva::term {

// A session's error as the application sees it: its text, with the session
// error kept as its source.
struct TerminalError {
  pty::PtyError error;
  std::string describe() const { return error.describe(); }
  const pty::PtyError& source() const { return error; }
  panes::PaneError to_pane_error() const { return panes::PaneError{describe()}; }
};

template <class T>
using TermResult = std::expected<T, TerminalError>;

struct TerminalDiagnostics {
  std::string mouse_mode;
  std::string mouse_encoding;
  std::optional<std::string> exit_text;
  pty::SessionStats stats;
  std::uint64_t read_samples = 0;
  float read_to_write_ms = 0;
  float read_p95_ms = 0;
  float read_p99_ms = 0;
  float publish_to_write_ms = 0;
  std::pair<std::uint16_t, std::uint16_t> cursor{0, 0};       // (row, column)
  std::pair<std::uint16_t, std::uint16_t> screen_size{0, 0};  // (rows, columns)
  std::optional<std::pair<std::uint16_t, std::uint16_t>> pty_size;
  bool alt_screen = false;
  bool app_cursor = false;
  bool app_keypad = false;
  bool bracketed_paste = false;
};

inline constexpr std::size_t kLatencySamples = 120;

struct Terminal {
  pty::Session session;
  std::string name;
  std::vector<pty::Duration> read_latencies;  // oldest first, at most 120
  pty::Duration publish_latency{};
  std::optional<pty::ExitStatus> exit;
  std::optional<pty::PublicationStamps> pending_stamps;
  // (column, row) relative to the drawn area; none when not to be shown.
  std::optional<std::pair<std::uint16_t, std::uint16_t>> cursor;
  // Why input was last refused, until the App takes it as its notice.
  std::optional<std::string> input_refusal;
  // What `draw_terminal` drew of each row, kept under the row's stamp: a
  // row whose stamp is unchanged is copied, not converted cell by cell.
  struct DrawnRows {
    tui::Rect area;
    std::uint16_t cols = 0;
    std::vector<std::uint64_t> stamps;
    std::vector<tui::Cell> cells;  // `cols` a row
    // The model's cells a row was last converted from (`cols` a row), where
    // `sourced`: a changed row converts only the cells that differ.
    std::vector<pty::GridCell> sources;
    std::vector<bool> sourced;
  };
  DrawnRows drawn_rows;

  TerminalDiagnostics diagnostics() const;
  // The live screen's rows as text, trailing blank rows dropped.
  std::vector<std::string> screen_lines() const;
  bool bracketed_paste() const;
  // Whether the child asked for a report of every mouse motion (mode 1003).
  bool wants_any_motion() const;
  void record_latency(pty::Instant now);
  TermResult<std::optional<pty::ExitStatus>> exit_status();
  std::string rows_text(std::uint16_t first, std::uint16_t last) const;
  // Input for a child that has gone (its console reports a hang-up) is
  // dropped quietly: it is no error. Input refused because the child has not
  // read what already waits for it is no error either: it leaves
  // `input_refusal` for the App's notice.
  TermResult<void> paste(std::string_view text);
  TermResult<panes::KeyOutcome> send_key(const pty::KeyEvent& key);
  // The column and row are relative to the terminal's area.
  TermResult<panes::KeyOutcome> send_mouse(const pty::MouseEvent& event);
  std::optional<std::string> take_input_refusal() { return std::exchange(input_refusal, std::nullopt); }

 private:
  // The refusal noted, or the error as the application's.
  TermResult<void> input_failed(const pty::IoError& e);
};

// The notice for input refused to `name`.
std::string input_refusal_notice(std::string_view name);

TermResult<Terminal> spawn_terminal(pty::SpawnOptions options);

// Copies the drawn screen into `area` of `buffer` (which must hold the area)
// and records the cursor and the publication stamps.
void draw_terminal(Terminal& terminal, tui::Buffer& buffer, tui::Rect area);
// The copy itself: `screen` into `area` of `buffer`, with the rows drawn
// before kept in `kept`.
void draw_screen(const pty::Screen& screen, Terminal::DrawnRows& kept, tui::Buffer& buffer, tui::Rect area);

// A duration in milliseconds as the diagnostics show it.
float duration_ms(pty::Duration d);
// Nearest-rank percentile q of ascending-sorted durations; zero when empty.
pty::Duration nearest_rank(const std::vector<pty::Duration>& sorted, unsigned q);

}  // namespace nolva::term
