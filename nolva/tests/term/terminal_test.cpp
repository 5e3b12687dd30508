/*
 * Tests the Terminal pane that hosts a child process on a pseudo-terminal: spawning and naming,
 * copying its screen into a tui::Buffer, keeping converted rows between draws, latency samples and
 * percentiles, the diagnostics snapshot, row text and the input queue bound. Most tests start
 * /bin/sh with a short script through sh() and poll with eventually() until the output appears.
 * They then inspect the buffer, the cursor field that drawing sets, or the session. Two tests feed
 * a pty::Screen directly to draw_screen, with no child. They compare a draw that reuses kept rows
 * against a fresh one and against a cell-by-cell conversion.
 */
#include "term/terminal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <vector>
#include <functional>
#include <thread>
#include "../drawn_text.hpp"
#include "../skip.hpp"

namespace nolva::term {
namespace {

using namespace std::chrono_literals;

// Waits for something a real child does; nothing here decides by time.
bool eventually(const std::function<bool()>& done) {
  // A 20-second deadline polled every 5 ms. It returns false only when the deadline passes, so an
  // ASSERT fails instead of the test hanging.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Runs the script through /bin/sh -c on a 6-row, 12-column screen unless other sizes are given. A
// spawn error's description is added to the failure.
Terminal sh(const std::string& script, std::uint16_t rows = 6, std::uint16_t cols = 12) {
  auto t = spawn_terminal(pty::SpawnOptions::make("/bin/sh").with_args({"-c", script}).with_size(rows, cols));
  EXPECT_TRUE(t.has_value()) << (t ? "" : t.error().describe());
  return std::move(*t);
}

bool drawn_shows(const Terminal& t, const std::string& text) {
  // Rows 0 to 1000 cover every row; rows_text stops at the last one, as the text test shows.
  return t.rows_text(0, 1000).find(text) != std::string::npos;
}

std::string row_of(const tui::Buffer& b, std::uint16_t y, std::uint16_t x0, std::uint16_t width) {
  return drawn::text(b, y, x0, width);
}

// A spawned terminal is named by with_name when given, else by the program path. A failed spawn
// reports the same display name in its error texts.
TEST(SpawnTerminal, NameIsTheDisplayNameOrTheProgram) {
  NOLVA_SKIP_ON_WINDOWS("/bin/sh scripts stand in for the hosted agent");
  auto plain = spawn_terminal(pty::SpawnOptions::make("/bin/sh").with_args({"-c", "exit 0"}));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->name, "/bin/sh");
  auto named = spawn_terminal(pty::SpawnOptions::make("/bin/sh").with_args({"-c", "exit 0"}).with_name("shell"));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name, "shell");
  auto failed = spawn_terminal(pty::SpawnOptions::make("/nonexistent/x").with_name("Agent"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().describe(), "failed to spawn `Agent`: No such file or directory (os error 2)");
  EXPECT_EQ(failed.error().to_pane_error().describe(), "failed to spawn `Agent`: No such file or directory (os error 2)");
  EXPECT_TRUE(failed.error().error.debug().starts_with("Spawn { name: \"Agent\", source: Os { code: 2"));
}

TEST(DrawTerminal, CopiesTheScreenTopLeftWithItsColours) {
  NOLVA_SKIP_ON_WINDOWS("/bin/sh scripts stand in for the hosted agent");
  Terminal t = sh("printf '\\033[31mR\\033[38;5;1mI\\033[44m \\033[0m\\033[1;7mB\\033[0m\\344\\270\\255.\\r\\nrow2'; read x");
  ASSERT_TRUE(eventually([&] { return drawn_shows(t, "row2"); }));
  tui::Buffer buffer(tui::Rect{0, 0, 20, 10});
  buffer.set_string(0, 0, "################", tui::Style{});
  // The area starts at column 2, row 1 and is 15 by 8, larger than the 6 by 12 screen. Cells
  // outside it, such as (0, 0), keep their '#'.
  draw_terminal(t, buffer, tui::Rect{2, 1, 15, 8});  // larger than the 6 x 12 screen
  EXPECT_EQ(buffer.at(0, 0).symbol(), "#");
  EXPECT_EQ(buffer.at(2, 1).symbol(), "R");
  // SGR 31 and 38;5;1 both arrive as indexed colour 1.
  EXPECT_EQ(buffer.at(2, 1).fg, tui::Color::indexed(1));
  EXPECT_EQ(buffer.at(3, 1).fg, tui::Color::indexed(1));  // indexed 1 stays indexed, not a named red
  EXPECT_EQ(buffer.at(4, 1).symbol(), " ");
  EXPECT_EQ(buffer.at(4, 1).bg, tui::Color::indexed(4));
  EXPECT_EQ(buffer.at(5, 1).modifier, tui::Modifier::Bold | tui::Modifier::Reversed);
  EXPECT_EQ(buffer.at(6, 1).symbol(), "\xe4\xb8\xad");
  // The wide character fills columns 6 and 7. Its second cell is marked covered rather than given
  // a symbol.
  EXPECT_TRUE(buffer.at(7, 1).covered);
  EXPECT_EQ(buffer.at(8, 1).symbol(), ".");
  EXPECT_EQ(buffer.at(8, 1).fg, tui::Color::reset());
  // Screen row 1 is padded with blanks across the area's full 15 columns, past the screen's 12.
  EXPECT_EQ(row_of(buffer, 2, 2, 15), "row2" + std::string(11, ' '));
  EXPECT_EQ(row_of(buffer, 8, 2, 15), std::string(15, ' '));  // below the screen: blank
  // The cursor is the area-relative pair column, row: after "row2" it stands at column 4 of row 1.
  EXPECT_EQ(t.cursor, (std::pair<std::uint16_t, std::uint16_t>{4, 1}));

  // A smaller area shows the top-left part; the cursor right of it sits in
  // its last column, and a wide character cut by its edge stays blank.
  tui::Buffer small(tui::Rect{0, 0, 5, 1});
  draw_terminal(t, small, tui::Rect{0, 0, 5, 1});
  // The screen shows R, I, space, B, then the wide character at columns 4 and 5. The 5-wide area
  // cuts that character, so column 4 is drawn blank.
  EXPECT_EQ(row_of(small, 0, 0, 5), "RI B ");
  EXPECT_EQ(t.cursor, std::nullopt);  // row 1 is below a one-row area
  tui::Buffer narrow(tui::Rect{0, 0, 3, 4});
  draw_terminal(t, narrow, tui::Rect{0, 0, 3, 4});
  // In a 3-column area, the cursor at column 4 is clamped to the last column, 2.
  EXPECT_EQ(t.cursor, (std::pair<std::uint16_t, std::uint16_t>{2, 1}));
}

TEST(DrawTerminal, EachAttributeBecomesExactlyItsModifier) {
  NOLVA_SKIP_ON_WINDOWS("/bin/sh scripts stand in for the hosted agent");
  // Dim, italic and underline, one column each. Then one cell with bold, dim, italic, underline,
  // blink, reverse and strike-through, a cell in 24-bit foreground and background colours, and a
  // plain '.'.
  Terminal t = sh("printf '\\033[2mD\\033[0m\\033[3mI\\033[0m\\033[4mU\\033[0m\\033[1;2;3;4;5;7;9mA\\033[0m"
                  "\\033[38;2;1;2;3;48;2;4;5;6mC\\033[0m.'; read x");
  ASSERT_TRUE(eventually([&] { return drawn_shows(t, "DIUAC."); }));
  tui::Buffer buffer(tui::Rect{0, 0, 12, 6});
  // A stale modifier at column 5 must be replaced, not kept, so drawing sets each cell's modifier
  // instead of adding to it.
  buffer.at(5, 0).modifier = tui::Modifier::CrossedOut;  // left from an earlier frame
  draw_terminal(t, buffer, buffer.area());
  using tui::Modifier;
  const Modifier expected[] = {
      Modifier::Dim,
      Modifier::Italic,
      Modifier::Underlined,
      // Blink and strike-through have no place in the copy.
      Modifier::Bold | Modifier::Dim | Modifier::Italic | Modifier::Underlined | Modifier::Reversed,
      Modifier::None,
      Modifier::None,
  };
  for (std::uint16_t x = 0; x < 6; ++x) EXPECT_EQ(buffer.at(x, 0).modifier, expected[x]) << "column " << x;
  EXPECT_EQ(buffer.at(4, 0).fg, tui::Color::rgb(1, 2, 3));
  EXPECT_EQ(buffer.at(4, 0).bg, tui::Color::rgb(4, 5, 6));
  EXPECT_EQ(buffer.at(5, 0).fg, tui::Color::reset());
  EXPECT_EQ(buffer.at(5, 0).bg, tui::Color::reset());
}

TEST(DrawTerminal, NoCursorWhenHiddenOrScrolledBack) {
  NOLVA_SKIP_ON_WINDOWS("/bin/sh scripts stand in for the hosted agent");
  // Twelve lines on a 6-row screen, then ESC [ ? 25 l hides the cursor.
  Terminal t = sh("i=0; while [ $i -lt 12 ]; do echo l$i; i=$((i+1)); done; printf '\\033[?25l'; read x");
  ASSERT_TRUE(eventually([&] { return t.session.lock_screen()->cursor_hidden(); }));
  tui::Buffer buffer(tui::Rect{0, 0, 12, 6});
  draw_terminal(t, buffer, buffer.area());
  EXPECT_EQ(t.cursor, std::nullopt);

  Terminal u = sh("i=0; while [ $i -lt 12 ]; do echo l$i; i=$((i+1)); done; read x");
  ASSERT_TRUE(eventually([&] { return drawn_shows(u, "l11"); }));
  draw_terminal(u, buffer, buffer.area());
  EXPECT_TRUE(u.cursor.has_value());
  // Scrolling back 2 moves the view off the live screen, so no cursor is shown. The live view
  // starts at l7 (l7 to l11 plus the prompt row), so the top row becomes l5.
  ASSERT_TRUE(u.session.set_scrollback(2));
  draw_terminal(u, buffer, buffer.area());
  EXPECT_EQ(u.cursor, std::nullopt);
  EXPECT_EQ(row_of(buffer, 0, 0, 12).substr(0, 2), "l5");
}

TEST(DrawTerminal, RowsKeptFromTheLastDrawingMatchAFreshOne) {
  NOLVA_SKIP_ON_WINDOWS("/bin/sh scripts stand in for the hosted agent");
  // Prints three rows and waits. After the first Enter it rewrites row 2 as green B2; after the
  // second it echoes enough lines to scroll every row.
  Terminal t = sh("printf 'a\\nb\\nc'; read x; printf '\\033[2;1H\\033[32mB2\\033[0m'; read y; echo; echo; echo; echo; echo end");
  ASSERT_TRUE(eventually([&] { return drawn_shows(t, "c"); }));
  tui::Buffer first(tui::Rect{0, 0, 14, 7});
  draw_terminal(t, first, tui::Rect{1, 1, 12, 6});
  // Draws with the rows kept so far, then clears drawn_rows to force a full conversion. Both
  // buffers must hold the same cells.
  auto redrawn_matches_fresh = [&] {
    tui::Buffer kept(tui::Rect{0, 0, 14, 7}), fresh(tui::Rect{0, 0, 14, 7});
    draw_terminal(t, kept, tui::Rect{1, 1, 12, 6});
    t.drawn_rows = {};
    draw_terminal(t, fresh, tui::Rect{1, 1, 12, 6});
    EXPECT_EQ(kept.content(), fresh.content());
    return kept;
  };
  ASSERT_TRUE(t.session.write("\r"));
  ASSERT_TRUE(eventually([&] { return drawn_shows(t, "B2"); }));
  // Only screen row 1 changed, so this draw converts that row and keeps rows 0 and 2.
  draw_terminal(t, first, tui::Rect{1, 1, 12, 6});  // rows 0 and 2 kept, row 1 new
  tui::Buffer after = redrawn_matches_fresh();
  EXPECT_EQ(row_of(after, 2, 1, 3), "B2 ");
  // With the area at (1, 1), screen row 1 lands on buffer row 2 and B2 starts at column 1.
  EXPECT_EQ(after.at(1, 2).fg, tui::Color::indexed(2));
  ASSERT_TRUE(t.session.write("\r"));
  ASSERT_TRUE(eventually([&] { return drawn_shows(t, "end"); }));
  redrawn_matches_fresh();  // every row moved up
  ASSERT_TRUE(t.session.set_scrollback(1));
  // With the view scrolled back one line, row 0 is a line that had scrolled off.
  const std::string top = t.rows_text(0, 0);  // a scrolled-off line
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(row_of(redrawn_matches_fresh(), 1, 1, 12).substr(0, top.size()), top);
  ASSERT_TRUE(t.session.set_scrollback(0));
  redrawn_matches_fresh();
}

// Drawn over a frame that held something else, the area shows the screen
// and blanks beside and below it, whether its rows are converted or kept,
// and the cells of a run of alike cells each take the run's style.
TEST(DrawTerminal, AnAreaLargerThanTheScreenIsBlankAroundItOverAnyEarlierFrame) {
  // A 2-row, 4-column screen drawn into a 6 by 4 area, leaving blank columns beside it and rows
  // below.
  pty::Screen screen(2, 4, 0);
  // "ab" red on blue, "c" bold in the same colours, "d" after a reset. Then a reversed x and a
  // plain y on the next row.
  screen.feed("\x1b[31;44mab\x1b[1mc\x1b[0md\r\n\x1b[7mx\x1b[0my");
  Terminal::DrawnRows kept;
  tui::Buffer buffer(tui::Rect{0, 0, 8, 5});
  // Pass 0 converts every row into kept. Pass 1 draws the same screen from kept over a buffer
  // refilled with '#', so blanks must be written on both paths.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "converted" : "kept");
    for (auto& cell : buffer.content()) cell.set_symbol("#");
    draw_screen(screen, kept, buffer, tui::Rect{1, 1, 6, 4});
    EXPECT_EQ(row_of(buffer, 0, 0, 8), "########");
    EXPECT_EQ(row_of(buffer, 1, 0, 8), "#abcd  #");
    EXPECT_EQ(row_of(buffer, 2, 0, 8), "#xy    #");
    EXPECT_EQ(row_of(buffer, 3, 0, 8), "#      #");
    EXPECT_EQ(row_of(buffer, 4, 0, 8), "#      #");
    // a, b and c lie in one run of red on blue, and each cell takes the run's colours, with only c
    // bold.
    for (std::uint16_t x = 1; x < 4; ++x) {
      EXPECT_EQ(buffer.at(x, 1).fg, tui::Color::indexed(1)) << x;
      EXPECT_EQ(buffer.at(x, 1).bg, tui::Color::indexed(4)) << x;
    }
    EXPECT_EQ(buffer.at(2, 1).modifier, tui::Modifier::None);
    EXPECT_EQ(buffer.at(3, 1).modifier, tui::Modifier::Bold);
    EXPECT_EQ(buffer.at(4, 1).fg, tui::Color::reset());
    EXPECT_EQ(buffer.at(4, 1).modifier, tui::Modifier::None);
    EXPECT_EQ(buffer.at(1, 2).modifier, tui::Modifier::Reversed);
    EXPECT_EQ(buffer.at(2, 2).modifier, tui::Modifier::None);
    // Column 5 is past the screen's 4 columns, so the cell there is reset to a default Cell.
    EXPECT_EQ(buffer.at(5, 1), tui::Cell{});
  }
}

// A row converted whole from the model's cells, or again only where its
// cells changed, gives what converting it cell by cell gives, step after
// step: wide characters overwritten and in the last column, a colour changed
// alone, attributes, a row with a combining mark and the same row without.
TEST(DrawTerminal, RowsConvertedWholeOrInPartMatchTheCellByCellConversion) {
  constexpr std::uint16_t kRows = 4, kCols = 10;
  pty::Screen screen(kRows, kCols, 0);
  Terminal::DrawnRows kept;
  // Each step changes the screen in one way, and the steps build on one another.
  const std::vector<std::string_view> steps{
      "\x1b[2;1H\x1b[31;44mab\x1b[1m漢字\x1b[0mcd\x1b[3;1H\x1b[2;3;4;7mxyz\x1b[0m",
      "\x1b[2;4Hq",                                 // the second half of a wide character
      "\x1b[2;1H\x1b[32ma\x1b[0m",                  // a colour alone
      "\x1b[3;10H漢",                                // a wide character in the last column
      "\x1b[4;1He\xcc\x81 marks",                   // a combining mark: converted cell by cell
      "\x1b[4;1H\x1b[2K\x1b[38;2;1;2;3mab\x1b[0m",  // and whole again, shorter
      "\x1b[2;2H字\x1b[3;1H\x1b[45m\x1b[K",          // wide over narrow, an erase in colour
  };
  // After each step, a draw that keeps rows from earlier steps must match one with no kept rows.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    screen.feed(steps[i]);
    tui::Buffer drawn(tui::Rect{0, 0, kCols, kRows}), fresh(tui::Rect{0, 0, kCols, kRows});
    draw_screen(screen, kept, drawn, drawn.area());
    Terminal::DrawnRows none;
    draw_screen(screen, none, fresh, fresh.area());
    EXPECT_EQ(drawn.content(), fresh.content());
    // Into a buffer without the top row, the rows are converted cell by cell.
    tui::Buffer by_cell(tui::Rect{0, 1, kCols, kRows - 1});
    Terminal::DrawnRows unused;
    draw_screen(screen, unused, by_cell, tui::Rect{0, 0, kCols, kRows});
    for (std::uint16_t y = 1; y < kRows; ++y)
      for (std::uint16_t x = 0; x < kCols; ++x) EXPECT_EQ(drawn.at(x, y), by_cell.at(x, y)) << x << "," << y;
  }
}

TEST(TerminalLatency, RecordsOnlyFramesWithNewOutputAndKeepsTheLast120) {
  NOLVA_SKIP_ON_WINDOWS("/bin/sh scripts stand in for the hosted agent");
  Terminal t = sh("read x");
  const pty::Instant base{};
  // The read stamp is base and the publish stamp base + 2 ms. A frame at base + 5 ms gives 5 ms
  // read latency and 3 ms publish latency.
  t.pending_stamps = pty::PublicationStamps{base, base + 2ms};
  t.record_latency(base + 5ms);
  ASSERT_EQ(t.read_latencies.size(), 1u);
  EXPECT_EQ(t.read_latencies[0], 5ms);
  EXPECT_EQ(t.publish_latency, 3ms);
  // The stamps were used by the previous call, so this frame records nothing and the publish
  // latency stays 3 ms.
  t.record_latency(base + 50ms);  // no new output in this frame
  EXPECT_EQ(t.read_latencies.size(), 1u);
  EXPECT_EQ(t.publish_latency, 3ms);
  t.pending_stamps = pty::PublicationStamps{base + 10ms, base + 10ms};
  // now is earlier than both stamps, so the difference is clamped to zero instead of going
  // negative.
  t.record_latency(base + 1ms);  // a clock reading earlier gives zero
  EXPECT_EQ(t.read_latencies.back(), 0ms);
  // 121 more samples of 100 to 220 ms on top of the two already recorded. Only the newest
  // kLatencySamples (120) remain, so the oldest left is 101 ms.
  for (int i = 0; i < 121; ++i) {
    t.pending_stamps = pty::PublicationStamps{base, base};
    t.record_latency(base + std::chrono::milliseconds(100 + i));
  }
  ASSERT_EQ(t.read_latencies.size(), kLatencySamples);
  EXPECT_EQ(t.read_latencies.front(), 101ms);
  EXPECT_EQ(t.read_latencies.back(), 220ms);
}

TEST(TerminalLatency, NearestRankPercentiles) {
  auto ms_list = [](int n) {
    std::vector<pty::Duration> v;
    for (int i = 1; i <= n; ++i) v.push_back(std::chrono::milliseconds(i));
    return v;
  };
  // Nearest rank takes the value at rank ceil(p / 100 * n). For example, 0.95 * 120 = 114 gives
  // 114 ms and 0.99 * 120 = 118.8 rounds up to 119. An empty list gives 0.
  EXPECT_EQ(nearest_rank(ms_list(120), 95), 114ms);
  EXPECT_EQ(nearest_rank(ms_list(120), 99), 119ms);
  EXPECT_EQ(nearest_rank(ms_list(20), 95), 19ms);
  EXPECT_EQ(nearest_rank(ms_list(20), 99), 20ms);
  EXPECT_EQ(nearest_rank(ms_list(1), 95), 1ms);
  EXPECT_EQ(nearest_rank({}, 99), 0ms);
  EXPECT_FLOAT_EQ(duration_ms(1500us), 1.5f);
  EXPECT_FLOAT_EQ(duration_ms(2s + 250ms), 2250.0f);
}

TEST(TerminalDiagnosticsSnapshot, ModesLatenciesAndExit) {
  NOLVA_SKIP_ON_WINDOWS("/bin/sh scripts stand in for the hosted agent");
  // Turns on application cursor keys, bracketed paste, button-motion mouse reporting with SGR
  // encoding, and the application keypad.
  Terminal t = sh("printf '\\033[?1h\\033[?2004h\\033[?1002;1006h\\033='; read x; exit 0");
  ASSERT_TRUE(eventually([&] { return t.bracketed_paste(); }));
  // Samples are pushed from 20 ms down to 1 ms, so the newest is 1 ms. The percentiles, 19 and 20
  // ms, come from the sorted values regardless of order.
  for (int i = 20; i >= 1; --i) t.read_latencies.push_back(std::chrono::milliseconds(i));
  t.publish_latency = 1500us;
  auto d = t.diagnostics();
  EXPECT_EQ(d.mouse_mode, "ButtonMotion");
  EXPECT_EQ(d.mouse_encoding, "Sgr");
  EXPECT_TRUE(d.app_cursor && d.bracketed_paste && d.app_keypad);
  EXPECT_FALSE(d.alt_screen);
  EXPECT_EQ(d.read_samples, 20u);
  EXPECT_FLOAT_EQ(d.read_to_write_ms, 1.0f);  // the newest sample
  EXPECT_FLOAT_EQ(d.read_p95_ms, 19.0f);
  EXPECT_FLOAT_EQ(d.read_p99_ms, 20.0f);
  EXPECT_FLOAT_EQ(d.publish_to_write_ms, 1.5f);
  EXPECT_EQ(d.screen_size, (std::pair<std::uint16_t, std::uint16_t>{6, 12}));
  EXPECT_EQ(d.pty_size, (std::pair<std::uint16_t, std::uint16_t>{6, 12}));
  EXPECT_EQ(d.exit_text, std::nullopt);

  // Enter ends the read, and the script exits with status 0.
  ASSERT_TRUE(t.send_key(pty::KeyEvent::key(pty::KeyCode::Enter)));
  ASSERT_TRUE(eventually([&] { return t.exit_status().value().has_value(); }));
  EXPECT_EQ(t.diagnostics().exit_text, "ExitStatus { code: 0, signal: None }");
  EXPECT_EQ(t.exit_status().value(), (pty::ExitStatus{0, std::nullopt}));
  // Input for the program that has gone is dropped without an error.
  EXPECT_EQ(t.send_key(pty::KeyEvent::character(U'a')).value(), panes::KeyOutcome::Handled);
  EXPECT_TRUE(t.paste("late").has_value());
}

TEST(TerminalText, ScreenLinesAndRowsText) {
  NOLVA_SKIP_ON_WINDOWS("/bin/sh scripts stand in for the hosted agent");
  // A 30-row, 10-column screen holding 24 lines with trailing spaces, then "last".
  Terminal t = sh("i=0; while [ $i -lt 24 ]; do printf 'r%d  \\r\\n' $i; i=$((i+1)); done; printf 'last'; read x", 30, 10);
  ASSERT_TRUE(eventually([&] { return drawn_shows(t, "last"); }));
  const auto lines = t.screen_lines();
  // 24 lines plus "last" make 25. Trailing spaces are trimmed, so the first line is "r0".
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[0], "r0");
  EXPECT_EQ(lines[24], "last");
  // The range is inclusive, rows 3 to 5 joined by newlines. A start past the end gives "".
  EXPECT_EQ(t.rows_text(3, 5), "r3\nr4\nr5");
  EXPECT_EQ(t.rows_text(10, 5), "");
  const std::string tail = t.rows_text(23, 100);
  // Rows 23 to 29: r23, last, then five empty rows, so six newlines in all.
  EXPECT_EQ(tail, "r23\nlast\n\n\n\n\n");
  EXPECT_EQ(t.send_mouse(pty::MouseEvent{}).value(), panes::KeyOutcome::Ignored);
}

TEST(TerminalInput, InputPastTheQueuesBoundIsRefusedWithANoticeNotAnError) {
  NOLVA_SKIP_ON_WINDOWS("/bin/sh scripts stand in for the hosted agent");
  // The child takes raw input without echo and then only sleeps, so it never reads what is sent
  // and the input queue only grows.
  Terminal t = sh("stty raw -echo; printf 'ready'; exec sleep 6099");
  ASSERT_TRUE(eventually([&] { return drawn_shows(t, "ready"); }));
  // 200 KiB fits under the bound, so no refusal is noted.
  ASSERT_TRUE(t.paste(std::string(200u << 10, 'x')));
  EXPECT_FALSE(t.take_input_refusal());
  // A further kInputBound bytes passes the bound. The paste still returns success, and the refusal
  // is reported as a notice naming the program.
  ASSERT_TRUE(t.paste(std::string(pty::Session::kInputBound, 'y')));
  EXPECT_EQ(t.take_input_refusal(),
            "not sent: `/bin/sh` has not read the 16 MiB of input already waiting for it");
  // A single key still fits and is handled, with no new refusal.
  EXPECT_EQ(t.send_key(pty::KeyEvent::character(U'a')).value(), panes::KeyOutcome::Handled);
  EXPECT_FALSE(t.take_input_refusal()) << "what fits is still taken";
}

}  // namespace
}  // namespace nolva::term
