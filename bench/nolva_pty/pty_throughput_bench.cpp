// Throughput of 100 MB of mixed terminal output: through the frame scanner
// and publication into both screen models (no pseudo console), through a
// real pseudo console into a session, and a plain read of a pseudo console
// with no model at all, the limit the session can approach.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "nolva_pty/frames.hpp"
#include "nolva_pty/session.hpp"
// The backend's own reader, for the plain-read limit.
#include "../../nolva-pty/src/backends/posix_pty.hpp"
#include "../scratch_dir.hpp"

namespace {

constexpr std::size_t kTotal = 100u * 1024 * 1024;
constexpr std::uint16_t kRows = 50, kCols = 200;

// One mebibyte of what agents write: coloured text, CJK, cursor moves,
// erasures, and synchronized redraws of a status area.
const std::string& mixed_mebibyte() {
  static const std::string chunk = [] {
    std::string s;
    int line = 0;
    while (s.size() < 1024 * 1024) {
      ++line;
      s += "\x1b[38;5;" + std::to_string(line % 256) + "m" + std::to_string(line) + "\x1b[0m ";
      s += "The quick brown fox \x1b[1mjumps\x1b[22m over the lazy dog; ";
      s += "\x1b[38;2;200;120;40m\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\x1b[39m ok\r\n";
      if (line % 40 == 0) {
        s += "\x1b[?2026h\x1b[?25l\x1b[s\x1b[48;1H\x1b[2K\x1b[7m status " + std::to_string(line) +
             " \x1b[27m\x1b[u\x1b[?25h\x1b[?2026l";
      }
      if (line % 500 == 0) s += "\x1b[H\x1b[2J";
    }
    return s;
  }();
  return chunk;
}

void BM_ScanAndPublish(benchmark::State& state) {
  const std::string& chunk = mixed_mebibyte();
  for (auto _ : state) {
    nolva::pty::Instant now{};
    nolva::pty::FrameScanner scanner(kRows, kCols, 5000);
    std::size_t done = 0;
    while (done < kTotal) {
      for (std::size_t at = 0; at < chunk.size(); at += 8192) {
        const std::string_view read = std::string_view(chunk).substr(at, 8192);
        (void)scanner.scan(read, now);
        (void)scanner.take_answers();
        now += std::chrono::milliseconds(1);
        scanner.publish_if_due(now);
        done += read.size();
      }
    }
    scanner.close_and_publish();
    benchmark::DoNotOptimize(scanner.publications);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kTotal));
}
BENCHMARK(BM_ScanAndPublish)->Unit(benchmark::kMillisecond)->Iterations(1);

// The 100 MB written once to a file that `cat` replays into the console.
const std::filesystem::path& output_file() {
  static const std::filesystem::path path = [] {
    static const nolva::bench::ScratchDir dir("nolva-pty-bench");
    auto p = dir.path() / "output";
    std::ofstream out(p, std::ios::binary);
    const std::string& chunk = mixed_mebibyte();
    for (std::size_t done = 0; done < kTotal; done += chunk.size()) out << chunk;
    return p;
  }();
  return path;
}

nolva::pty::SpawnOptions cat_options() {
  return nolva::pty::SpawnOptions::make("/bin/cat").with_args({output_file().string()}).with_size(kRows, kCols);
}

void BM_SessionRealPty(benchmark::State& state) {
  (void)output_file();
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    auto session = nolva::pty::Session::spawn(cat_options());
    if (!session) {
      state.SkipWithError(session.error().describe().c_str());
      return;
    }
    while (!session->stats().reader_finished) std::this_thread::sleep_for(std::chrono::microseconds(200));
    bytes += session->stats().bytes_read;
  }
  state.SetBytesProcessed(std::int64_t(bytes));
}
BENCHMARK(BM_SessionRealPty)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_PlainPtyRead(benchmark::State& state) {
  namespace be = nolva::pty::backend;
  (void)output_file();
  std::uint64_t bytes = 0;
  std::vector<char> buffer(8192);
  for (auto _ : state) {
    auto pty = be::open_pty(kRows, kCols);
    if (!pty) {
      state.SkipWithError(pty.error().describe().c_str());
      return;
    }
    auto child = be::spawn_child(*pty->slave, be::Command{"/bin/cat", {output_file().string()}, "/", {}});
    if (!child) {
      state.SkipWithError(child.error().describe().c_str());
      return;
    }
    pty->slave.reset();
    auto reader = pty->master->reader();
    for (;;) {
      auto got = (*reader)->read(buffer);
      if (!got || *got == 0) break;
      bytes += *got;
    }
    (*child)->end_group();
  }
  state.SetBytesProcessed(std::int64_t(bytes));
}
BENCHMARK(BM_PlainPtyRead)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
