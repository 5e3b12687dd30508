// The host frame writer: `HostOut` collects one frame's escape sequences and
// cell texts and writes them to the console in one batch inside a
// synchronized update. What is drawn is the views'; how cells differ is the
// frame surface's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console_output.hpp"
#include "sync/clock.hpp"
#include "tui/surface.hpp"

namespace nolva::term {

using HostError = tui::IoError;
template <class T = void>
using HostResult = std::expected<T, HostError>;

// The largest area drawn: a terminal that reports more (65535 × 65535 has
// been seen) is drawn in its top-left 1000 × 1000 cells and left blank
// beyond, rather than have every frame allocated at its size.
inline constexpr std::uint16_t kMaxDrawnCells = 1000;
constexpr tui::Size drawn_size(std::uint16_t columns, std::uint16_t rows) {
  return {columns < kMaxDrawnCells ? columns : kMaxDrawnCells, rows < kMaxDrawnCells ? rows : kMaxDrawnCells};
}

// The figures of one written frame.
struct FrameStats {
  std::uint64_t bytes = 0;
  std::uint64_t writes = 0;
  sync::Duration render_time{};
  sync::Duration encode_time{};
  sync::Duration write_time{};
};

class HostOut final : public tui::Backend {
 public:
  // Colours are left out when `no_color` (NO_COLOR set and not empty).
  HostOut(platform::ConsoleOutput& out, bool no_color);
  // Over standard output, NO_COLOR read from the environment.
  HostOut();

  // Inside a frame: appended to the batch. Outside: written to the console,
  // retrying interrupted writes; a write that takes nothing is an error.
  HostResult<> write_all(std::string_view bytes);
  // Outside a frame only.
  HostResult<> flush() override;

  // The frame surface's output.
  HostResult<> draw(std::span<const tui::ChangedCell> cells) override { return draw_host_cells(cells); }
  HostResult<> hide_cursor() override;
  HostResult<> show_cursor() override;
  HostResult<> set_cursor(tui::Position p) override { return move_host_cursor(p.x, p.y); }
  HostResult<> clear(tui::ClearKind kind) override { return clear_host_region(kind); }
  HostResult<tui::Size> size() override;

  HostResult<> draw_host_cells(std::span<const tui::ChangedCell> cells);
  HostResult<> move_host_cursor(std::uint16_t x, std::uint16_t y);
  HostResult<> clear_host_region(tui::ClearKind kind);
  // The console's cursor position (column, row).
  HostResult<tui::Position> console_screen_info();

  // A frame's two ends, as `draw_host_frame` uses them. `begin_frame` stops
  // the program with "nested host frame" when a frame is already open;
  // `end_frame` shows a pending cursor, ends the synchronized update and
  // writes the batch.
  void begin_frame();
  HostResult<FrameStats> end_frame(sync::Instant started, sync::Duration render_time,
                                   const sync::Clock& clock);
  // Drops an unfinished frame and writes ESC[?2026l ESC[?25h straight to the
  // console, ignoring errors.
  void abort_frame();

  // Whether the console is to report every motion of the mouse, for a
  // hosted program that wants it; a change goes out with the next frame. A
  // full clear (the console taken again after a stop, which restored it)
  // writes the wish once more.
  void ask_any_motion(bool on) { any_motion_wanted_ = on; }
  bool any_motion_asked() const { return any_motion_told_; }

  bool in_frame() const { return in_frame_; }
  bool no_color() const { return no_color_; }
  const std::string& buffer() const { return buffer_; }

 private:
  HostResult<> write_through(std::string_view bytes, std::uint64_t* calls);

  std::string buffer_;
  platform::ConsoleOutput* out_;
  bool in_frame_ = false;
  bool show_cursor_pending_ = false;
  bool no_color_ = false;
  bool any_motion_wanted_ = false;
  bool any_motion_told_ = false;    // what the console was last told
  bool any_motion_unsure_ = false;  // since a full clear
};

// The frame surface over a `HostOut`. When it is dropped with the cursor
// hidden it shows it again ("Failed to show the cursor: " on failure).
class HostSurface {
 public:
  static HostResult<HostSurface> create(HostOut& out);
  HostSurface(HostSurface&& other) noexcept;
  HostSurface& operator=(HostSurface&&) = delete;
  ~HostSurface();

  tui::Surface& surface() { return surface_; }
  HostOut& out() { return *out_; }

 private:
  HostSurface(HostOut& out, tui::Surface surface) : out_(&out), surface_(std::move(surface)) {}
  HostOut* out_;
  tui::Surface surface_;
  bool released_ = false;
};

// The clean-up of a frame that did not complete (nothing when it did).
void abort_host_frame(HostOut& out, bool completed);

// Draws one frame with `render(tui::Frame&)` as its content, written to the
// console as one batch. A failure, or a fault that leaves `render`, aborts
// the frame so the console is never left inside a synchronized update.
template <class Render>
HostResult<FrameStats> draw_host_frame(HostSurface& host, Render&& render,
                                       const sync::Clock& clock = sync::SteadyClock::instance()) {
  const sync::Instant t0 = clock.now();
  HostOut& out = host.out();
  out.begin_frame();
  struct Guard {
    HostOut& out;
    bool completed = false;
    ~Guard() { abort_host_frame(out, completed); }
  } guard{out};
  if (auto hidden = host.surface().hide_cursor(); !hidden) return std::unexpected(hidden.error());
  sync::Duration render_time{};
  auto drawn = host.surface().draw([&](tui::Frame& frame) {
    const sync::Instant r0 = clock.now();
    render(frame);
    render_time = clock.now() - r0;
  });
  if (!drawn) return std::unexpected(drawn.error());
  auto stats = out.end_frame(t0, render_time, clock);
  guard.completed = stats.has_value();
  return stats;
}

// The surface's full clear: ESC[2J, and every cell written by the next frame.
HostResult<> clear_host_screen(HostSurface& host);

}  // namespace nolva::term
