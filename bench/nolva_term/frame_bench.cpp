// The host frame writer over a console that takes every byte: a whole
// 200x60 screen changed and encoded, and a frame in which one cell changed.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "term/frame.hpp"

namespace {

using namespace nolva;

// Every write is taken whole, and the fixed size 200x60 matches the buffers drawn into, so the
// host surface needs no partial-write retries or resizing.
class CountingConsole final : public platform::ConsoleOutput {
 public:
  std::uint64_t bytes = 0;
  std::expected<std::size_t, platform::ConsoleError> write_some(std::string_view b) override {
    bytes += b.size();
    // Keeps the written bytes observable so the write path is not optimized away.
    benchmark::DoNotOptimize(b.data());
    return b.size();
  }
  std::expected<void, platform::ConsoleError> flush() override { return {}; }
  std::expected<platform::ConsoleSize, platform::ConsoleError> size() override { return platform::ConsoleSize{200, 60}; }
  std::expected<platform::ConsoleCursor, platform::ConsoleError> cursor_position() override {
    return platform::ConsoleCursor{};
  }
};

// A busy screen: every row text in changing colours and styles, some wide.
void draw_screen(tui::Frame& f, int phase) {
  static const tui::Color palette[] = {tui::colors::Red, tui::colors::Green, tui::Color::indexed(236),
                                       tui::Color::rgb(255, 128, 0), tui::colors::Cyan, tui::colors::DarkGray};
  // Odd phases use the text with wide characters, each taking two columns, so the two screens
  // differ in layout as well as style.
  const std::string text = phase % 2 ? "fn draw(frame: &mut Frame) { 漢字 } // " : "let x = render(app, area)?; /* ok */ ";
  for (std::uint16_t y = 0; y < 60; ++y) {
    std::uint16_t x = 0;
    // set_stringn returns the position after what it wrote, and the width limit 200 - x keeps text
    // on the row; the loop ends once x reaches 200.
    for (int k = 0; x < 200; ++k) {
      // The palette index turns with row, run and phase, so y=0, k=0 gives Red in phase 0 and
      // Green in phase 1, and nearly every run changes between phases.
      tui::Style style = tui::fg(palette[(y + k + phase) % 6]);
      if (k % 3 == 0) style = style.add(tui::Modifier::Bold);
      if (k % 5 == 0) style = style.bg_(tui::Color::rgb(30, 30, std::uint8_t(y)));
      x = f.buffer.set_stringn(x, y, text.substr(std::size_t(k % 7), 12), std::size_t(200 - x), style).x;
    }
  }
}

// The two screens drawn once; frames copy them in, so the figures are the
// diff and the encoding, not the drawing.
const tui::Buffer& screen(int phase) {
  // Built once on the first call and shared by both frame benchmarks.
  static const std::array<tui::Buffer, 2> screens = [] {
    std::array<tui::Buffer, 2> out{tui::Buffer(tui::Rect{0, 0, 200, 60}), tui::Buffer(tui::Rect{0, 0, 200, 60})};
    for (int p = 0; p < 2; ++p) {
      tui::Frame f{out[std::size_t(p)]};
      draw_screen(f, p);
    }
    return out;
  }();
  return screens[std::size_t(phase % 2)];
}

void BM_FullFrame200x60(benchmark::State& state) {
  CountingConsole console;
  term::HostOut out(console, false);
  term::HostSurface host = *term::HostSurface::create(out);
  int phase = 0;
  std::uint64_t frames = 0;
  for (auto _ : state) {
    // Phases alternate, so each frame differs from the last in most cells and the whole diff and
    // encoding is measured.
    auto stats = term::draw_host_frame(host, [&](tui::Frame& f) { f.buffer.content() = screen(phase).content(); });
    if (!stats) state.SkipWithError(stats.error().describe().c_str());
    ++phase;
    ++frames;
  }
  state.counters["bytes_per_frame"] = benchmark::Counter(double(console.bytes) / double(frames));
  state.SetBytesProcessed(std::int64_t(console.bytes));
}
BENCHMARK(BM_FullFrame200x60);

void BM_OneCellChange200x60(benchmark::State& state) {
  CountingConsole console;
  term::HostOut out(console, false);
  term::HostSurface host = *term::HostSurface::create(out);
  (void)term::draw_host_frame(host, [&](tui::Frame& f) { f.buffer.content() = screen(0).content(); });
  // The priming frame writes the whole screen, so zeroing the count here leaves only the one-cell
  // frames in the figure.
  console.bytes = 0;
  std::uint64_t frames = 0;
  for (auto _ : state) {
    // Alternating x and y makes the cell at column 100, row 30 differ from the previous frame
    // every time.
    const bool odd = frames % 2;
    auto stats = term::draw_host_frame(host, [&](tui::Frame& f) {
      f.buffer.content() = screen(0).content();
      f.buffer.set_string(100, 30, odd ? "x" : "y", tui::fg(tui::colors::Red));
    });
    if (!stats) state.SkipWithError(stats.error().describe().c_str());
    ++frames;
  }
  state.counters["bytes_per_frame"] = benchmark::Counter(double(console.bytes) / double(frames));
}
BENCHMARK(BM_OneCellChange200x60);

// Drawing the busy screen into the cell buffer, for comparison.
void BM_DrawScreen200x60(benchmark::State& state) {
  tui::Buffer buf(tui::Rect{0, 0, 200, 60});
  int phase = 0;
  for (auto _ : state) {
    // The same buffer is reused, each draw overwriting what the last one left.
    tui::Frame f{buf};
    draw_screen(f, phase++);
    benchmark::DoNotOptimize(buf.content().data());
  }
}
BENCHMARK(BM_DrawScreen200x60);

}  // namespace
