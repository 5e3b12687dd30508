#include "term/frame.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace nolva::term {
namespace {

using namespace std::string_literals;

// A console that records what reaches it, optionally taking at most `chunk`
// bytes per write call, failing after some calls, or reporting interrupts.
class FakeConsole final : public platform::ConsoleOutput {
 public:
  std::string written;
  std::size_t chunk = SIZE_MAX;
  int failures = 0;     // calls that fail before calls succeed again
  int interrupts = 0;   // calls that report an interrupt first
  int flushes = 0;
  platform::ConsoleSize console_size{10, 3};
  // Run on every write call and size query: a test moves its clock here.
  std::function<void()> on_write, on_size;

  std::expected<std::size_t, platform::ConsoleError> write_some(std::string_view bytes) override {
    if (interrupts > 0) {
      --interrupts;
      return std::unexpected(platform::ConsoleError{"Interrupted system call (os error 4)", true});
    }
    if (failures > 0) {
      --failures;
      return std::unexpected(platform::ConsoleError{"Broken pipe (os error 32)"});
    }
    if (on_write) on_write();
    std::size_t n = std::min(chunk, bytes.size());
    written.append(bytes.substr(0, n));
    return n;
  }
  std::expected<void, platform::ConsoleError> flush() override {
    ++flushes;
    return {};
  }
  std::expected<platform::ConsoleSize, platform::ConsoleError> size() override {
    if (on_size) on_size();
    return console_size;
  }
  std::expected<platform::ConsoleCursor, platform::ConsoleError> cursor_position() override {
    return platform::ConsoleCursor{4, 2};
  }
};

const std::string kBegin = "\x1b[?2026h\x1b[?25l";
const std::string kResets = "\x1b[39m\x1b[49m\x1b[59m\x1b[0m";
const std::string kEnd = "\x1b[?2026l";

struct Fixture : ::testing::Test {
  sync::FakeClock clock;  // first, so the console's hooks may use it to the end
  FakeConsole console;
  HostOut out{console, false};
  HostSurface host = *HostSurface::create(out);

  template <class F>
  HostResult<FrameStats> frame(F&& render) {
    console.written.clear();
    return draw_host_frame(host, render, clock);
  }
};

using HostFrame = Fixture;

TEST_F(HostFrame, EmptyFrameIsFortySevenBytesInOneWrite) {
  auto stats = frame([](tui::Frame&) {});
  ASSERT_TRUE(stats) << stats.error().describe();
  EXPECT_EQ(console.written, kBegin + kResets + "\x1b[?25l" + kEnd);
  EXPECT_EQ(stats->bytes, 47u);
  EXPECT_EQ(stats->writes, 1u);
  EXPECT_FALSE(out.in_frame());
  EXPECT_TRUE(out.buffer().empty());
}

TEST_F(HostFrame, CellsAreMovedToOnlyWhenNotContiguous) {
  auto stats = frame([](tui::Frame& f) {
    f.buffer.set_string(0, 0, "ab", {});
    f.buffer.set_string(0, 1, "c", {});
    f.buffer.set_string(5, 1, "d", {});
  });
  ASSERT_TRUE(stats);
  EXPECT_EQ(console.written, kBegin + "\x1b[1;1Hab\x1b[2;1Hc\x1b[2;6Hd" + kResets + "\x1b[?25l" + kEnd);
  // The same picture again changes nothing.
  ASSERT_TRUE(frame([](tui::Frame& f) {
    f.buffer.set_string(0, 0, "ab", {});
    f.buffer.set_string(0, 1, "c", {});
    f.buffer.set_string(5, 1, "d", {});
  }));
  EXPECT_EQ(console.written.size(), 47u);
}

TEST_F(HostFrame, CursorIsPlacedAfterTheCellsAndShownLast) {
  auto stats = frame([](tui::Frame& f) {
    f.buffer.set_string(1, 0, "x", {});
    f.set_cursor(3, 2);
  });
  ASSERT_TRUE(stats);
  EXPECT_EQ(console.written, kBegin + "\x1b[1;2Hx" + kResets + "\x1b[3;4H\x1b[?25h" + kEnd);
  EXPECT_FALSE(host.surface().cursor_hidden());
}

TEST_F(HostFrame, WideCellsSkipTheirCoveredHalf) {
  ASSERT_TRUE(frame([](tui::Frame& f) { f.buffer.set_string(0, 0, "漢z", {}); }));
  EXPECT_EQ(console.written, kBegin + "\x1b[1;1H漢\x1b[1;3Hz" + kResets + "\x1b[?25l" + kEnd);
}

TEST_F(HostFrame, AWideCharacterAtTheRightEdgeIsWrittenOnlyWhenBothHalvesFit) {
  // The console is 10 columns wide: a wide glyph in the last column would
  // wrap onto the next row, so it is never handed on.
  ASSERT_TRUE(frame([](tui::Frame& f) {
    f.buffer.set_string(8, 0, "漢", {});
    f.buffer.set_string(9, 1, "字", {});
  }));
  EXPECT_EQ(console.written, kBegin + "\x1b[1;9H漢" + kResets + "\x1b[?25l" + kEnd);
}

TEST_F(HostFrame, ResizeClearsAndWritesEveryCell) {
  ASSERT_TRUE(frame([](tui::Frame&) {}));
  console.console_size = {3, 1};
  ASSERT_TRUE(frame([](tui::Frame& f) { f.buffer.set_string(0, 0, "a", {}); }));
  // The width shrank: cleared twice, then all three cells.
  EXPECT_EQ(console.written, kBegin + "\x1b[2J\x1b[2J\x1b[1;1Ha  " + kResets + "\x1b[?25l" + kEnd);
  console.console_size = {4, 1};
  ASSERT_TRUE(frame([](tui::Frame&) {}));
  EXPECT_EQ(console.written, kBegin + "\x1b[2J\x1b[1;1H    " + kResets + "\x1b[?25l" + kEnd);
}

TEST_F(HostFrame, StatsSplitTheFrameTime) {
  using std::chrono::milliseconds;
  console.on_size = [&] { clock.advance(milliseconds(2)); };  // the surface's size check, before the content
  console.on_write = [&] { clock.advance(milliseconds(5)); };
  auto stats = frame([&](tui::Frame&) { clock.advance(milliseconds(3)); });
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->render_time, milliseconds(3));
  EXPECT_EQ(stats->encode_time, milliseconds(2));
  EXPECT_EQ(stats->write_time, milliseconds(5));
}

TEST_F(HostFrame, ClearHostScreenMakesTheNextFrameWriteEverything) {
  ASSERT_TRUE(clear_host_screen(host));
  EXPECT_EQ(console.written, "\x1b[2J");
  ASSERT_TRUE(frame([](tui::Frame&) {}));
  EXPECT_NE(console.written.find("\x1b[3;1H          "), std::string::npos);
}

TEST_F(HostFrame, ABatchTakenInTwoCallsCountsTwoWrites) {
  console.chunk = 30;
  auto stats = frame([](tui::Frame&) {});
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->writes, 2u);
  EXPECT_EQ(console.written.size(), 47u);
  console.chunk = SIZE_MAX;
  console.interrupts = 1;
  stats = frame([](tui::Frame&) {});
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->writes, 2u);  // the interrupted call is counted and retried
}

TEST_F(HostFrame, FailedWriteAbortsTheFrame) {
  console.failures = 1;  // the batch fails; the abort goes through
  auto stats = frame([](tui::Frame&) {});
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error().describe(), "Broken pipe (os error 32)");
  EXPECT_FALSE(out.in_frame());
  EXPECT_TRUE(out.buffer().empty());
  EXPECT_EQ(console.written, "\x1b[?2026l\x1b[?25h");
  // A console that takes nothing fails with write-zero.
  console.chunk = 0;
  stats = frame([](tui::Frame&) {});
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error().describe(), "failed to write whole buffer");
  console.chunk = SIZE_MAX;
  EXPECT_TRUE(frame([](tui::Frame&) {}));
}

TEST_F(HostFrame, AFaultInsideTheContentEndsTheSynchronizedUpdate) {
  EXPECT_THROW((void)frame([](tui::Frame&) { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_FALSE(out.in_frame());
  EXPECT_EQ(console.written, "\x1b[?2026l\x1b[?25h");
  EXPECT_TRUE(frame([](tui::Frame&) {}));
}

TEST_F(HostFrame, ControlCharactersNeverReachTheConsole) {
  const std::string hostile = "a\x1b[2Jb\x1b]52;c;QUFB\x07\xc2\x9b" "31m\x7f";
  ASSERT_TRUE(frame([&](tui::Frame& f) { f.buffer.set_string(0, 0, hostile, {}); }));
  std::string cells = console.written.substr(kBegin.size(), console.written.size() - kBegin.size() - kResets.size() - 6 - kEnd.size());
  ASSERT_EQ(cells.substr(0, 6), "\x1b[1;1H");
  cells = cells.substr(6);
  for (unsigned char c : cells) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << int(c);
  EXPECT_EQ(cells.find("\xc2\x9b"), std::string::npos);
  EXPECT_EQ(cells.rfind("a\xEF\xBF\xBD[2Jb", 0), 0u);
}

TEST_F(HostFrame, NestedFrameStopsTheProgram) {
  EXPECT_DEATH((void)frame([&](tui::Frame&) { (void)draw_host_frame(host, [](tui::Frame&) {}, clock); }),
               "nested host frame");
}

TEST_F(HostFrame, SurfaceShowsAHiddenCursorWhenDropped) {
  {
    HostSurface other = *HostSurface::create(out);
    ASSERT_TRUE(draw_host_frame(other, [](tui::Frame&) {}, clock));
    console.written.clear();
  }
  EXPECT_EQ(console.written, "\x1b[?25h");
}

TEST(HostOutSize, AnAbsurdConsoleIsDrawnInItsCorner) {
  struct Case {
    platform::ConsoleSize reported;
    tui::Size drawn;
  } cases[] = {
      {{65535, 65535}, {1000, 1000}},
      {{1001, 40}, {1000, 40}},
      {{80, 4000}, {80, 1000}},
      {{1000, 1000}, {1000, 1000}},
      {{0, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    FakeConsole console;
    console.console_size = c.reported;
    HostOut out(console, false);
    auto size = out.size();
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, c.drawn) << c.reported.columns << "x" << c.reported.rows;
  }
  // A frame on such a console is drawn within the bound, its last cell too.
  sync::FakeClock clock;
  FakeConsole console;
  console.console_size = {65535, 65535};
  HostOut out(console, false);
  auto host = HostSurface::create(out);
  ASSERT_TRUE(host);
  ASSERT_TRUE(draw_host_frame(*host, [](tui::Frame& f) { f.buffer.set_string(999, 999, "z", {}); }, clock));
  EXPECT_NE(console.written.find("\x1b[1000;1000Hz"), std::string::npos);
}

TEST(HostOutStream, OutsideAFrameCommandsGoStraightOut) {
  FakeConsole console;
  HostOut out(console, false);
  ASSERT_TRUE(out.move_host_cursor(4, 2));
  EXPECT_EQ(console.written, "\x1b[3;5H");
  EXPECT_EQ(console.flushes, 1);
  struct Case {
    tui::ClearKind kind;
    const char* bytes;
  } cases[] = {{tui::ClearKind::All, "\x1b[2J"},
               {tui::ClearKind::AfterCursor, "\x1b[J"},
               {tui::ClearKind::BeforeCursor, "\x1b[1J"},
               {tui::ClearKind::CurrentLine, "\x1b[2K"},
               {tui::ClearKind::UntilNewLine, "\x1b[K"}};
  for (const auto& c : cases) {
    console.written.clear();
    ASSERT_TRUE(out.clear_host_region(c.kind));
    EXPECT_EQ(console.written, c.bytes);
  }
  console.written.clear();
  ASSERT_TRUE(out.show_cursor());
  ASSERT_TRUE(out.hide_cursor());
  EXPECT_EQ(console.written, "\x1b[?25h\x1b[?25l");
  auto pos = out.console_screen_info();
  ASSERT_TRUE(pos);
  EXPECT_EQ(*pos, (tui::Position{4, 2}));
}

std::string encode(const std::vector<tui::Cell>& cells, bool no_color = false) {
  FakeConsole console;
  HostOut out(console, no_color);
  std::vector<tui::ChangedCell> changed;
  for (std::size_t i = 0; i < cells.size(); ++i) changed.push_back({std::uint16_t(i), 0, &cells[i]});
  EXPECT_TRUE(out.draw_host_cells(changed));
  std::string s = console.written;
  s = s.substr(std::string("\x1b[1;1H").size());
  const std::string& tail = no_color ? "\x1b[0m"s : kResets;
  EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
  return s.substr(0, s.size() - tail.size());
}

tui::Cell cell(const char* text, tui::Style style) {
  tui::Cell c;
  c.set_symbol(text);
  c.set_style(style);
  return c;
}

TEST(HostCells, ColoursTable) {
  using tui::Color;
  struct Case {
    tui::Style style;
    std::string bytes;
  } cases[] = {
      {tui::fg(tui::colors::Red), "\x1b[38;5;1;49mx"},
      {tui::fg(Color::rgb(255, 128, 0)).bg_(Color::indexed(236)), "\x1b[38;2;255;128;0;48;5;236mx"},
      {tui::bg(tui::colors::DarkGray), "\x1b[39;48;5;8mx"},
      {tui::bg(tui::colors::White), "\x1b[39;48;5;15mx"},
      {tui::Style{.underline_color = Color::indexed(9)}, "\x1b[58;5;9mx"},
      {tui::Style{}, "x"},
      // Modifiers first, then both colours, then the underline colour.
      {tui::fg(tui::colors::Red).add(tui::Modifier::Underlined).patch(tui::Style{.underline_color = Color::rgb(1, 2, 3)}),
       "\x1b[4m\x1b[38;5;1;49m\x1b[58;2;1;2;3mx"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode({cell("x", c.style)}), c.bytes);
  // Unchanged colours are not written again.
  EXPECT_EQ(encode({cell("a", tui::fg(tui::colors::Red)), cell("b", tui::fg(tui::colors::Red))}),
            "\x1b[38;5;1;49mab");
}

TEST(HostCells, ModifierChangesTable) {
  using tui::Modifier;
  struct Case {
    Modifier from, to;
    std::string bytes;  // between the two cells
  } cases[] = {
      {Modifier::None, Modifier::Bold, "\x1b[1m"},
      {Modifier::Bold, Modifier::None, "\x1b[22m"},
      {Modifier::Bold | Modifier::Dim, Modifier::Dim, "\x1b[22m\x1b[2m"},
      {Modifier::Dim, Modifier::Bold, "\x1b[22m\x1b[1m"},
      {Modifier::None, Modifier::Bold | Modifier::Dim, "\x1b[1m\x1b[2m"},
      {Modifier::Reversed | Modifier::Italic, Modifier::Underlined, "\x1b[27m\x1b[23m\x1b[4m"},
      {Modifier::CrossedOut | Modifier::Hidden, Modifier::None, "\x1b[29m\x1b[28m"},
      {Modifier::None, Modifier::Reversed | Modifier::Italic | Modifier::CrossedOut | Modifier::Hidden,
       "\x1b[7m\x1b[3m\x1b[9m\x1b[8m"},
      {Modifier::None, Modifier::SlowBlink | Modifier::RapidBlink, "\x1b[5m\x1b[6m"},
      {Modifier::SlowBlink | Modifier::RapidBlink, Modifier::RapidBlink, "\x1b[25m\x1b[6m"},
  };
  for (const auto& c : cases) {
    tui::Cell a = cell("a", tui::Style{}.add(c.from));
    tui::Cell b = cell("b", tui::Style{}.add(c.to));
    std::string got = encode({a, b});
    std::string first = encode({a});
    EXPECT_EQ(got, first + c.bytes + "b") << int(c.from) << "->" << int(c.to);
  }
}

// No cell's text starts with a character of no width, nor ends in a zero
// width joiner: the console would join the first to whatever it drew before
// the cell (a border) and keep it there, and whatever it draws next (the
// next cell, or text on the next row) to the second.
TEST(HostCells, NoCellLetsTheConsoleJoinAcrossIt) {
  struct Case {
    const char* symbol;
    const char* written;
  } cases[] = {
      {"\xcc\x81", " "},                      // a mark alone
      {"\xe2\x80\x8d\xef\xb8\x8f", " "},     // a joiner and a selector
      {"\xcc\x81" "e\xcc\x82", "e\xcc\x82"},  // a stray mark before a base
      {"e\xcc\x81", "e\xcc\x81"},              // marks after their base stay
      {"\xc2\xad", "\xc2\xad"},                // the soft hyphen takes a column
      {"b\xe2\x80\x8d", "b"},                    // a joiner at the end
      {"\xf0\x9f\x91\xa8\xe2\x80\x8d", "\xf0\x9f\x91\xa8"},  // an emoji sequence's first cell
      {"e\xcc\x81\xe2\x80\x8d\xef\xb8\x8f", "e\xcc\x81"},  // marks after the joiner go with it
      {"\xe2\x80\x8d", " "},                     // a joiner alone
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode({cell(c.symbol, {}), cell("|", {})}), std::string(c.written) + "|") << c.symbol;
  }
}

TEST(HostCells, NoColorKeepsModifiersAndDropsColours) {
  std::string got = encode({cell("a", tui::fg(tui::colors::Red).add(tui::Modifier::Bold)),
                            cell("b", tui::fg(tui::colors::Blue).add(tui::Modifier::Bold))},
                           true);
  EXPECT_EQ(got, "\x1b[1mab");
}

}  // namespace
}  // namespace nolva::term
