/*
 * Tests diagnostics_rows, which lays a TerminalDiagnostics snapshot and optional DrawingStats out
 * as labelled lines, and DiagnosticsPane, which shows them with a scroll position, key and wheel
 * handling, and a title that names what is wrong. healthy() builds a snapshot with nothing to
 * flag; each test changes single fields and checks texts, colours, the title or the scroll.
 * Several expectations depend on host_is_windows, since a missing DSR reply is flagged only there.
 */
#include "term/diagnostics.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/host.hpp"

namespace nolva::term {
namespace {

// One answered DSR and equal screen and pty sizes, so nothing is flagged.
TerminalDiagnostics healthy() {
  TerminalDiagnostics d;
  d.mouse_mode = "None";
  d.mouse_encoding = "Default";
  d.stats.dsr_answered = 2;
  d.screen_size = {24, 80};
  d.pty_size = std::make_pair<std::uint16_t, std::uint16_t>(24, 80);
  return d;
}

std::string text_of(const tui::Line& l) { return l.text(); }

TEST(DiagnosticsView, FullContentIs51RowsAndLabelsPadTo16Columns) {
  DrawingStats drawing;
  auto rows = diagnostics_rows(healthy(), drawing, 80);
  ASSERT_EQ(rows.size(), 51u);
  EXPECT_EQ(text_of(rows[0]), "emulation state");
  EXPECT_EQ(text_of(rows[2]), "alt screen      off");
  // The size pair is rows first, but it is printed columns by rows.
  EXPECT_EQ(text_of(rows[11]), "pty size (set)  80x24");
  bool found = false;
  for (const auto& r : rows)
    if (text_of(r) == "publish to write0.00 ms") found = true;
  EXPECT_TRUE(found);
  EXPECT_EQ(text_of(rows.back()), "frame writes    0");
}

TEST(DiagnosticsView, NoSnapshotShowsNoSession) {
  // With neither a snapshot nor drawing stats there is one row.
  auto rows = diagnostics_rows(std::nullopt, std::nullopt, 40);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(text_of(rows[0]), "no session");
  DiagnosticsPane pane;
  EXPECT_EQ(pane.title(), "pty diagnostics");
}

TEST(DiagnosticsView, TitleAndNotesTellWhatIsWrong) {
  // A session without a reply is hung only where the pseudo console waits
  // for one; elsewhere nothing flags the missing reply.
  const bool windows = platform::host_is_windows();
  DiagnosticsPane pane;
  TerminalDiagnostics d = healthy();
  d.stats.dsr_answered = 0;
  pane.snapshot = d;
  EXPECT_EQ(pane.title(), windows ? "pty · no DSR reply" : "pty diagnostics");
  auto rows = diagnostics_rows(d, std::nullopt, 200);
  const auto dsr = std::ranges::find_if(rows, [](const tui::Line& l) { return text_of(l) == "DSR answered    0"; });
  ASSERT_NE(dsr, rows.end());
  // spans[1] is the value after the label; the zero count is red only on Windows.
  EXPECT_EQ(dsr->spans[1].style.fg == tui::colors::Red, windows);
  const auto hung = std::ranges::find_if(rows, [](const tui::Line& l) {
    return text_of(l).starts_with("No DSR reply yet. ConPTY blocks until the query is answered");
  });
  EXPECT_EQ(hung != rows.end(), windows);

  d.stats.reader_finished = true;
  d.exit_text = "ExitStatus { code: 3, signal: None }";
  pane.snapshot = d;
  // On Windows the unanswered DSR keeps the title even after the reader finished; elsewhere the
  // closed title appears.
  EXPECT_EQ(pane.title(), windows ? "pty · no DSR reply" : "pty · closed");
  rows = diagnostics_rows(d, std::nullopt, 200);
  // The exit text is shown as given, in the last row, in yellow.
  EXPECT_EQ(text_of(rows.back()), "Child exited: ExitStatus { code: 3, signal: None }");
  EXPECT_EQ(rows.back().spans[0].style.fg, tui::colors::Yellow);
  d.stats.dsr_answered = 1;
  pane.snapshot = d;
  EXPECT_EQ(pane.title(), "pty · closed");
}

TEST(DiagnosticsView, WorstFrameTurnsYellowAtEightMilliseconds) {
  // 8.0 and 7.99 bracket the threshold: 8 ms and above is yellow.
  for (float worst : {8.0f, 7.99f}) {
    DrawingStats drawing;
    drawing.worst_frame_ms = worst;
    auto rows = diagnostics_rows(healthy(), drawing, 80);
    for (const auto& r : rows)
      if (text_of(r).starts_with("worst frame")) {
        bool yellow = r.spans[1].style.fg == tui::colors::Yellow;
        EXPECT_EQ(yellow, worst >= 8.0f) << worst;
      }
  }
}

TEST(DiagnosticsView, ScrollingByKeyAndWheelStaysInRange) {
  DiagnosticsPane pane;
  pane.snapshot = healthy();
  pane.drawing = DrawingStats{};
  tui::Buffer buffer(tui::Rect{0, 0, 40, 20});
  tui::Frame frame{buffer};
  pane.render(frame, tui::Rect{0, 0, 40, 20});
  ASSERT_EQ(pane.scroll.len, 51u);
  EXPECT_EQ(pane.handle_key(pty::KeyEvent::key(pty::KeyCode::End)).value(), panes::KeyOutcome::Handled);
  // 51 rows in a 20-row area: End sets the top to 51 - 20 = 31, the last top that still fills the
  // area.
  EXPECT_EQ(pane.scroll.top, 31u);
  pty::MouseEvent down{pty::MouseEventKind::ScrollDown};
  // Already at the bottom, a wheel step down changes nothing and is Ignored.
  EXPECT_EQ(pane.handle_mouse(down).value(), panes::KeyOutcome::Ignored);
  pane.scroll.top = 7;
  pty::MouseEvent up{pty::MouseEventKind::ScrollUp};
  // Each wheel step up moves three rows, clamped at 0: 7, 4, 1, 0.
  for (std::size_t want : {4u, 1u, 0u}) {
    EXPECT_EQ(pane.handle_mouse(up).value(), panes::KeyOutcome::Handled);
    EXPECT_EQ(pane.scroll.top, want);
  }
  EXPECT_EQ(pane.handle_mouse(up).value(), panes::KeyOutcome::Ignored);
  pane.scroll.top = 31;
  tui::Buffer tall(tui::Rect{0, 0, 40, 60});
  tui::Frame frame2{tall};
  pane.render(frame2, tui::Rect{0, 0, 40, 60});
  // In a 60-row area all 51 rows fit, so render brings the top back to 0.
  EXPECT_EQ(pane.scroll.top, 0u);
}

TEST(DiagnosticsView, NarrowAreaCutsRowsWithAnEllipsis) {
  DiagnosticsPane pane;
  pane.snapshot = healthy();
  tui::Buffer buffer(tui::Rect{0, 0, 10, 5});
  tui::Frame frame{buffer};
  pane.render(frame, tui::Rect{0, 0, 10, 5});
  // In 10 columns the first row is cut, and its last cell holds the ellipsis.
  EXPECT_EQ(buffer.at(9, 0).symbol(), "…");
}

}  // namespace
}  // namespace nolva::term
