// A fixed session replayed through the host's drawing, printing a hash of
// every byte written to the console, so that two builds can be shown to
// write the same frames (bench/frame_bytes.sh). The child's output (full
// repaints, mixed styled text that scrolls, wide characters, combining
// marks, the alternate screen, scrollback views, resizes) goes in pieces
// through the frame scanner; each frame draws the drawn model into a
// bordered pane beside a second pane of styled text that changes now and
// then, with the cursor, and the surface diffs and encodes it. The console
// changes size twice and is cleared once; the whole run is made once with
// colours and once under NO_COLOR.
//
// frame_bytes_tool [--out FILE]   (FILE receives every byte written)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "nolva_pty/frames.hpp"
#include "term/frame.hpp"
#include "term/terminal.hpp"
#include "tui/block.hpp"

namespace {

using namespace nolva;

// A fixed sequence of pseudo-random numbers.
struct Lcg {
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  std::uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return std::uint32_t(s >> 33);
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
};

class RecordingConsole final : public platform::ConsoleOutput {
 public:
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  std::uint64_t bytes = 0;
  std::ofstream* copy = nullptr;
  platform::ConsoleSize size_{200, 50};

  std::expected<std::size_t, platform::ConsoleError> write_some(std::string_view b) override {
    for (unsigned char c : b) hash = (hash ^ c) * 0x100000001b3ull;
    bytes += b.size();
    if (copy) copy->write(b.data(), std::streamsize(b.size()));
    return b.size();
  }
  std::expected<void, platform::ConsoleError> flush() override { return {}; }
  std::expected<platform::ConsoleSize, platform::ConsoleError> size() override { return size_; }
  std::expected<platform::ConsoleCursor, platform::ConsoleError> cursor_position() override {
    return platform::ConsoleCursor{};
  }
};

const char* const kWords[] = {"the",  "quick", "brown", "fox",  "jumps", "over", "lazy", "dog",
                              "漢字", "ｶﾅ",    "é",     "e\u0301", "🙂",    "a\u0308\u0323", "│",  "x"};

// One piece of the child's output: what a step of the session writes.
std::string child_output(Lcg& rng, int step, std::uint16_t rows, std::uint16_t cols) {
  std::string s;
  switch (step % 7) {
    case 0:
    case 1: {  // a full repaint in a synchronized update, one colour a row
      s = "\x1b[?2026h";
      for (int r = 0; r < rows; ++r) {
        s += "\x1b[" + std::to_string(r + 1) + ";1H\x1b[38;5;" + std::to_string((step + r) % 256) + "m";
        std::string text;
        while (text.size() < cols) text += std::to_string(step * 100 + r) + " ";
        text.resize(cols);
        s += text + "\x1b[0m";
      }
      s += "\x1b[?2026l";
      break;
    }
    case 2:
    case 3: {  // styled lines that scroll
      for (int l = 0; l < 12; ++l) {
        static const char* const kSgr[] = {"1", "2", "3", "4", "7", "22", "0", "38;2;200;120;40", "48;5;236",
                                           "38;5;33;48;2;10;20;30", "39;49", "1;4;7"};
        for (int w = 0; w < 9; ++w) {
          s += "\x1b[" + std::string(kSgr[rng.below(12)]) + "m";
          s += kWords[rng.below(16)];
          s += ' ';
        }
        s += "\x1b[0m\r\n";
      }
      break;
    }
    case 4: {  // cursor moves, erases and wide glyphs at the right edge
      for (int k = 0; k < 20; ++k) {
        s += "\x1b[" + std::to_string(1 + rng.below(rows)) + ";" + std::to_string(1 + rng.below(cols)) + "H";
        switch (rng.below(5)) {
          case 0: s += "漢字漢"; break;
          case 1: s += "\x1b[K"; break;
          case 2: s += "\x1b[3X"; break;
          case 3: s += "\x1b[1;41mred\x1b[0m"; break;
          default: s += "\x1b[" + std::to_string(cols) + "G漢"; break;
        }
      }
      s += rng.below(2) ? "\x1b[?25l" : "\x1b[?25h";
      break;
    }
    case 5:  // the alternate screen, in and out
      s = step % 2 ? "\x1b[?1049h\x1b[2J\x1b[5;5Halternate\x1b[44m screen \x1b[0m" : "\x1b[?1049l";
      break;
    default:  // plain lines
      for (int l = 0; l < 5; ++l) s += "plain line " + std::to_string(step) + " " + std::to_string(l) + "\r\n";
      break;
  }
  return s;
}

struct Replay {
  RecordingConsole& console;
  Lcg rng;
  std::uint64_t frames = 0;

  void run(bool no_color) {
    term::HostOut out(console, no_color);
    auto host = term::HostSurface::create(out);
    if (!host) std::abort();
    std::uint16_t rows = 46, cols = 78;
    pty::FrameScanner scanner(rows, cols, 500);
    term::Terminal::DrawnRows kept;
    pty::Instant now{};
    for (int step = 0; step < 400; ++step) {
      if (step == 150) console.size_ = {160, 40};
      if (step == 260) console.size_ = {200, 50};
      if (step == 300) (void)term::clear_host_screen(*host);
      if (step == 120 || step == 220) {
        rows = step == 120 ? 30 : 46;
        cols = step == 120 ? 60 : 78;
        scanner.resize(rows, cols);
      }
      // The child's output in random pieces, published at the end (and at
      // times midway, as a deadline would).
      const std::string bytes = child_output(rng, step, rows, cols);
      for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = 1 + rng.below(700);
        (void)scanner.scan(std::string_view(bytes).substr(at, n), now);
        at += n;
        now += std::chrono::microseconds(300);
        if (rng.below(8) == 0) scanner.publish();
      }
      scanner.publish();
      // Scrollback shown now and then, as the session shows it.
      if (step % 11 == 10 || step % 11 == 0) {
        scanner.live.set_scrollback_offset(step % 11 == 0 ? 0 : rng.below(30));
        scanner.close_and_publish();
        scanner.drawn.set_scrollback_offset(scanner.live.scrollback_offset());
      }
      draw(*host, scanner.drawn, kept, step);
    }
  }

  void draw(term::HostSurface& host, const pty::Screen& screen, term::Terminal::DrawnRows& kept, int step) {
    auto stats = term::draw_host_frame(host, [&](tui::Frame& f) {
      const tui::Rect all = f.area();
      const std::uint16_t left_w = std::uint16_t(all.width * 2 / 5);
      const tui::Rect left{all.x, all.y, left_w, all.height};
      const tui::Rect right{std::uint16_t(all.x + left_w), all.y, std::uint16_t(all.width - left_w), all.height};
      tui::Block block = tui::Block::bordered();
      block.border_style = tui::fg(step % 9 == 0 ? tui::colors::Cyan : tui::colors::DarkGray);
      block.title = tui::Line(" agent · 漢字 " + std::to_string(step / 5) + " ");
      block.render(left, f.buffer);
      // The pane sometimes narrower than the screen, sometimes wider.
      tui::Rect inner = block.inner(left);
      if (step % 13 == 5) inner.width = std::uint16_t(inner.width / 2);
      term::draw_screen(screen, kept, f.buffer, inner);
      tui::Block side = tui::Block::bordered();
      side.border_style = tui::fg(tui::colors::DarkGray);
      if (step % 17 == 3) side.style = tui::bg(tui::Color::indexed(236));
      side.title = tui::Line(" files ");
      side.render(right, f.buffer);
      const tui::Rect text = side.inner(right);
      for (std::uint16_t y = 0; y < text.height; ++y) {
        tui::Style style = tui::fg(tui::Color::indexed(std::uint8_t((y + step / 10) % 256)));
        if ((y + step / 20) % 5 == 0) style = style.add(tui::Modifier::Bold | tui::Modifier::Underlined);
        f.buffer.set_stringn(text.x, std::uint16_t(text.y + y),
                             "row " + std::to_string(y) + " · " + kWords[(y + step / 25) % 16] + " end",
                             text.width, style);
      }
      if (step % 3 != 0) {
        const pty::CellPos c = screen.cursor();
        f.set_cursor(std::uint16_t(inner.x + std::min<std::uint16_t>(c.col, inner.width - 1)),
                     std::uint16_t(inner.y + std::min<std::uint16_t>(c.row, inner.height - 1)));
      }
    });
    if (!stats) std::abort();
    ++frames;
  }
};

}  // namespace

int main(int argc, char** argv) {
  RecordingConsole console;
  std::ofstream copy;
  if (argc == 3 && std::string_view(argv[1]) == "--out") {
    copy.open(argv[2], std::ios::binary);
    console.copy = &copy;
  }
  Replay replay{console, {}};
  replay.run(false);
  replay.run(true);
  std::printf("frames=%llu bytes=%llu fnv1a=%016llx\n", (unsigned long long)replay.frames,
              (unsigned long long)console.bytes, (unsigned long long)console.hash);
}
