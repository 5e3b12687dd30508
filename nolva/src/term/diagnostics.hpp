// The diagnostics view: the current agent's terminal hosting and the
// program's own drawing figures laid out as scrollable rows of text. It
// computes nothing itself; the frame renderer hands it fresh figures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "panes/pane.hpp"
#include "term/terminal.hpp"
#include "text/scroll.hpp"
#include "tui/text.hpp"

namespace nolva::term {

// The drawing figures of the program's own frames; durations in ms.
struct DrawingStats {
  std::uint64_t frames_drawn = 0;
  std::uint64_t frame_bytes = 0;
  std::uint64_t frame_writes = 0;
  float last_frame_ms = 0;
  float worst_frame_ms = 0;
  float frames_per_second = 0;
  float render_ms = 0;
  float encode_ms = 0;
  float write_ms = 0;
  float wake_ms = 0;
  float wake_p95_ms = 0;
  float wake_p99_ms = 0;
  float maintenance_ms = 0;
  float pty_resize_ms = 0;
};

// The rows of the view at a width (the notes are wrapped to it); rows are
// not cut here.
std::vector<tui::Line> diagnostics_rows(const std::optional<TerminalDiagnostics>& snapshot,
                                        const std::optional<DrawingStats>& drawing, std::size_t width);

class DiagnosticsPane final : public panes::Pane {
 public:
  std::optional<DrawingStats> drawing;
  std::optional<TerminalDiagnostics> snapshot;
  ScrollState scroll{};

  std::string title() const override;
  void render(tui::Frame& frame, tui::Rect area) override;
  panes::PaneResult<panes::KeyOutcome> handle_key(const pty::KeyEvent& key) override;
  panes::PaneResult<panes::KeyOutcome> handle_mouse(const pty::MouseEvent& mouse) override;
  panes::PaneResult<panes::KeyOutcome> scroll_key(const pty::KeyEvent& key) override { return handle_key(key); }
};

}  // namespace nolva::term
