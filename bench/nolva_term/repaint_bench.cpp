// One frame of a child repainting 78x46 cells (as hosting_vs_tmux.sh's
// redraw child does, 60 of them a second): its bytes through the frame
// scanner into both screen models, the drawn model copied into the agent's
// pane of a 200x50 frame, and that frame diffed and encoded for the console.
// Each step is timed alone as well.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "nolva_pty/frames.hpp"
#include "term/frame.hpp"
#include "term/terminal.hpp"
#include "tui/block.hpp"

namespace {

using namespace nolva;

constexpr std::uint16_t kRows = 46, kCols = 78;
constexpr tui::Rect kPane{1, 1, kCols, kRows};

// The child's 60 frames: every row moved to, coloured and written whole.
const std::vector<std::string>& child_frames() {
  static const std::vector<std::string> frames = [] {
    std::vector<std::string> out;
    for (int f = 0; f < 60; ++f) {
      std::string s = "\x1b[?2026h";
      for (int r = 0; r < kRows; ++r) {
        std::string text;
        while (text.size() < kCols) {
          char cell[8];
          std::snprintf(cell, sizeof cell, "%02d%02d ", f, r);
          text += cell;
        }
        text.resize(kCols);
        s += "\x1b[" + std::to_string(r + 1) + ";1H\x1b[38;5;" + std::to_string((f + r) % 256) + "m" + text + "\x1b[0m";
      }
      s += "\x1b[?2026l";
      out.push_back(std::move(s));
    }
    return out;
  }();
  return frames;
}

class CountingConsole final : public platform::ConsoleOutput {
 public:
  std::uint64_t bytes = 0;
  std::expected<std::size_t, platform::ConsoleError> write_some(std::string_view b) override {
    bytes += b.size();
    benchmark::DoNotOptimize(b.data());
    return b.size();
  }
  std::expected<void, platform::ConsoleError> flush() override { return {}; }
  std::expected<platform::ConsoleSize, platform::ConsoleError> size() override { return platform::ConsoleSize{200, 50}; }
  std::expected<platform::ConsoleCursor, platform::ConsoleError> cursor_position() override {
    return platform::ConsoleCursor{};
  }
};

struct Host {
  pty::Instant now{};
  pty::FrameScanner scanner{kRows, kCols, 5000};
  term::Terminal::DrawnRows kept;
  int frame = 0;

  void feed() {
    (void)scanner.scan(child_frames()[std::size_t(frame++ % 60)], now);
    now += std::chrono::microseconds(16667);
    scanner.publish();
  }
};

// The whole frame: scanned, published, drawn and written.
void BM_RepaintFrame(benchmark::State& state) {
  Host host;
  CountingConsole console;
  term::HostOut out(console, false);
  term::HostSurface surface = *term::HostSurface::create(out);
  std::uint64_t frames = 0;
  for (auto _ : state) {
    host.feed();
    auto stats = term::draw_host_frame(surface, [&](tui::Frame& f) {
      term::draw_screen(host.scanner.drawn, host.kept, f.buffer, kPane);
    });
    if (!stats) state.SkipWithError(stats.error().describe().c_str());
    ++frames;
  }
  state.counters["bytes_per_frame"] = benchmark::Counter(double(console.bytes) / double(frames));
}
BENCHMARK(BM_RepaintFrame)->Unit(benchmark::kMicrosecond);

// The whole frame as the host draws it: the agent's pane bordered, beside a
// bordered right pane of 48 rows of styled text that stays the same, cleared
// and drawn again each frame.
void BM_RepaintFrameBesidePane(benchmark::State& state) {
  Host host;
  CountingConsole console;
  term::HostOut out(console, false);
  term::HostSurface surface = *term::HostSurface::create(out);
  static const tui::Cell kBlank{};
  std::uint64_t frames = 0;
  for (auto _ : state) {
    host.feed();
    auto stats = term::draw_host_frame(surface, [&](tui::Frame& f) {
      tui::Block left = tui::Block::bordered();
      left.border_style = tui::fg(tui::colors::Cyan);
      left.title = tui::Line(" claude ");
      left.render(tui::Rect{0, 0, kCols + 2, kRows + 2}, f.buffer);
      term::draw_screen(host.scanner.drawn, host.kept, f.buffer, kPane);
      const tui::Rect right{kCols + 2, 0, std::uint16_t(200 - kCols - 2), 50};
      tui::Block side = tui::Block::bordered();
      side.border_style = tui::fg(tui::colors::DarkGray);
      side.title = tui::Line(" files · nolva ");
      const tui::Rect inner = side.inner(right);
      for (std::uint16_t y = inner.y; y < inner.bottom(); ++y) std::fill_n(&f.buffer.at(inner.x, y), inner.width, kBlank);
      for (std::uint16_t y = 0; y < inner.height; ++y)
        f.buffer.set_stringn(inner.x, std::uint16_t(inner.y + y), "src/app/render.cpp  12 KiB  modified 3 minutes ago",
                             inner.width, tui::fg(y % 3 ? tui::colors::Gray : tui::colors::Yellow));
      side.render(right, f.buffer);
    });
    if (!stats) state.SkipWithError(stats.error().describe().c_str());
    ++frames;
  }
  state.counters["bytes_per_frame"] = benchmark::Counter(double(console.bytes) / double(frames));
}
BENCHMARK(BM_RepaintFrameBesidePane)->Unit(benchmark::kMicrosecond);

// The child's bytes into both models.
void BM_RepaintScan(benchmark::State& state) {
  Host host;
  for (auto _ : state) host.feed();
}
BENCHMARK(BM_RepaintScan)->Unit(benchmark::kMicrosecond);

// The drawn model copied into the pane, every row changed.
void BM_RepaintDraw(benchmark::State& state) {
  std::array<Host, 2> hosts;
  for (int i = 0; i < 2; ++i) {
    hosts[std::size_t(i)].frame = i;
    hosts[std::size_t(i)].feed();
  }
  tui::Buffer buffer(tui::Rect{0, 0, 200, 50});
  term::Terminal::DrawnRows kept;
  int i = 0;
  for (auto _ : state) {
    term::draw_screen(hosts[std::size_t(i++ % 2)].scanner.drawn, kept, buffer, kPane);
    benchmark::DoNotOptimize(buffer.content().data());
  }
}
BENCHMARK(BM_RepaintDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
