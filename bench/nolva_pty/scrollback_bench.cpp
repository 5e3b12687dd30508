// Memory of the scrollback: a session's two screen models (the frame
// scanner's live and drawn ones) after 100,000 lines of 40 to 78 columns,
// plain and coloured, read in 64 KiB pieces and published as a session
// does. The figure is the heap bytes held a kept line (the allocator's own
// overhead left out), counted by this program's operator new.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>

#include "nolva_pty/frames.hpp"

namespace {

std::atomic<long long> g_live_bytes{0};

// Each block carries its size before it, so that a free knows what it gives back.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted_alloc(std::size_t n) {
  auto* p = static_cast<unsigned char*>(std::malloc(n + kHeader));
  if (p == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(p) = n;
  g_live_bytes.fetch_add(static_cast<long long>(n), std::memory_order_relaxed);
  return p + kHeader;
}

void counted_free(void* q) noexcept {
  if (q == nullptr) return;
  auto* p = static_cast<unsigned char*>(q) - kHeader;
  g_live_bytes.fetch_sub(static_cast<long long>(*reinterpret_cast<std::size_t*>(p)), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

constexpr std::size_t kKept = 5000;

// 100,000 lines as hosting_vs_tmux.sh writes them; coloured ones put three
// style runs in each line.
std::string lines(bool coloured) {
  std::string out;
  for (int i = 0; i < 100000; ++i) {
    std::string line = std::to_string(1000000 + i).substr(1) + " ";
    const std::size_t n = 40 + std::size_t(i % 39);
    while (line.size() < n) line += "lorem ipsum dolor sit amet ";
    line.resize(n);
    if (coloured) {
      out += "\x1b[38;5;" + std::to_string(i % 256) + "m" + line.substr(0, 7) + "\x1b[1m" + line.substr(7, 12) +
             "\x1b[0m" + line.substr(19) + "\r\n";
    } else {
      out += line + "\r\n";
    }
  }
  return out;
}

void BM_ScrollbackBytesPerLine(benchmark::State& state) {
  const std::string text = lines(state.range(0) != 0);
  double per_line = 0;
  for (auto _ : state) {
    const long long before = g_live_bytes.load();
    nolva::pty::Instant now{};
    nolva::pty::FrameScanner scanner(46, 80, kKept);
    const long long empty = g_live_bytes.load();
    for (std::size_t at = 0; at < text.size(); at += 65536) {
      (void)scanner.scan(std::string_view(text).substr(at, 65536), now);
      now += std::chrono::milliseconds(5);
      scanner.publish_if_due(now);
    }
    scanner.publish();
    if (scanner.live.scrollback_len() != kKept || scanner.drawn.scrollback_len() != kKept) {
      state.SkipWithError("the scrollback is not full");
    }
    per_line = double(g_live_bytes.load() - empty) / double(kKept);
    benchmark::DoNotOptimize(before);
  }
  state.counters["bytes_per_kept_line"] = per_line;
}
BENCHMARK(BM_ScrollbackBytesPerLine)->Arg(0)->Arg(1)->ArgNames({"coloured"})->Unit(benchmark::kMillisecond);

}  // namespace
