// Opening and drawing the files view's page: a 512 KiB C++ source (read,
// highlighted, numbered) and a 1 MB markdown file (read up to the display
// limit and rendered), each opened afresh and drawn into a 100x50 pane.
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "panes/viewer/viewer.hpp"
#include "../scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nolva::panes::viewer::ViewerPane;

fs::path scratch_file(const std::string& name, std::size_t size, bool markdown) {
  static const nolva::bench::ScratchDir dir("nolva-page-bench");
  fs::path p = dir.path() / name;
  std::string text;
  std::size_t i = 0;
  while (text.size() < size) {
    if (markdown) {
      if (i % 40 == 0) text += "## Section " + std::to_string(i) + "\n\n";
      text += "Some *emphasis*, `code` and a [link](https://example.com/" + std::to_string(i) +
              ") in paragraph " + std::to_string(i) + ".\n\n";
      if (i % 25 == 0) text += "| a | b |\n| - | - |\n| 1 | 2 |\n\n";
    } else {
      text += "int function_" + std::to_string(i) + "(int x) { return x * " + std::to_string(i) +
              "; }  // comment\n";
    }
    ++i;
  }
  text.resize(size);
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

void open_and_draw(benchmark::State& state, const fs::path& file) {
  tui::Buffer buf(tui::Rect{0, 0, 100, 50});
  for (auto _ : state) {
    ViewerPane pane;
    pane.root = file.parent_path();
    pane.watcher_running = true;
    nolva::panes::viewer::open_document(pane, file);
    tui::Frame frame{buf, std::nullopt};
    pane.render(frame, buf.area());
    benchmark::DoNotOptimize(buf.content().data());
  }
}

void BM_OpenAndDrawSource512KiB(benchmark::State& state) {
  static const fs::path file = scratch_file("big.cpp", 512 * 1024, false);
  open_and_draw(state, file);
}
BENCHMARK(BM_OpenAndDrawSource512KiB)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_OpenAndDrawMarkdown1MB(benchmark::State& state) {
  static const fs::path file = scratch_file("big.md", 1'000'000, true);
  open_and_draw(state, file);
}
BENCHMARK(BM_OpenAndDrawMarkdown1MB)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Drawing again without a change copies only the rows on screen.
void BM_RedrawMarkdown1MB(benchmark::State& state) {
  static const fs::path file = scratch_file("big.md", 1'000'000, true);
  ViewerPane pane;
  pane.root = file.parent_path();
  nolva::panes::viewer::open_document(pane, file);
  tui::Buffer buf(tui::Rect{0, 0, 100, 50});
  tui::Frame frame{buf, std::nullopt};
  pane.render(frame, buf.area());
  for (auto _ : state) {
    pane.render(frame, buf.area());
    benchmark::DoNotOptimize(buf.content().data());
  }
}
BENCHMARK(BM_RedrawMarkdown1MB)->Unit(benchmark::kMicrosecond);

}  // namespace

