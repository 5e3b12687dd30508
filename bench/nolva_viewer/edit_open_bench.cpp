// Opening a file for editing in the files view as a user does: the page
// opened and drawn, then the edit view opened (the key e) and drawn into a
// 100x50 pane. A 512 KiB file of empty lines, the most lines the editor
// takes, beside a 512 KiB C++ source and a 200-line file.
#include <filesystem>
#include <fstream>
#include <string>

#include <ctime>

#include <benchmark/benchmark.h>

#include "panes/viewer/viewer.hpp"

namespace {

namespace fs = std::filesystem;
using nolva::panes::viewer::ViewerPane;

fs::path scratch_file(const std::string& name, const std::string& text) {
  fs::path dir = fs::temp_directory_path() / "nolva-edit-open-bench";
  fs::create_directories(dir);
  fs::path p = dir / name;
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

double cpu_ms() { return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC; }

std::string source_text(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i)
    text += "int function_" + std::to_string(i) + "(int x) { return x * " + std::to_string(i) + "; }  // comment\n";
  text.resize(size);
  return text;
}

// The counters split the time (CPU time of the process, in ms a pass) between
// the page and the edit view: opening it with e and its first drawing.
void open_for_edit(benchmark::State& state, const fs::path& file) {
  tui::Buffer buf(tui::Rect{0, 0, 100, 50});
  double page_ms = 0, edit_ms = 0;
  for (auto _ : state) {
    const double t0 = cpu_ms();
    ViewerPane pane;
    pane.root = file.parent_path();
    pane.watcher_running = true;
    nolva::panes::viewer::open_document(pane, file);
    tui::Frame page{buf, std::nullopt};
    pane.render(page, buf.area());
    const double t1 = cpu_ms();
    if (nolva::panes::viewer::open_edit_session(pane) != nolva::panes::KeyOutcome::Handled || !pane.edit)
      return state.SkipWithError("not opened for editing");
    tui::Frame edit{buf, std::nullopt};
    pane.render(edit, buf.area());
    benchmark::DoNotOptimize(buf.content().data());
    const double t2 = cpu_ms();
    page_ms += t1 - t0;
    edit_ms += t2 - t1;
  }
  state.counters["page_ms"] = benchmark::Counter(page_ms, benchmark::Counter::kAvgIterations);
  state.counters["edit_ms"] = benchmark::Counter(edit_ms, benchmark::Counter::kAvgIterations);
}

// 524,288 line feeds: 524,289 empty lines, exactly at the editor's byte limit.
void BM_OpenForEditEmptyLines512KiB(benchmark::State& state) {
  static const fs::path file = scratch_file("empty-lines.txt", std::string(512 * 1024, '\n'));
  open_for_edit(state, file);
}
BENCHMARK(BM_OpenForEditEmptyLines512KiB)->Unit(benchmark::kMillisecond);

void BM_OpenForEditSource512KiB(benchmark::State& state) {
  static const fs::path file = scratch_file("big.cpp", source_text(512 * 1024 - 1));
  open_for_edit(state, file);
}
BENCHMARK(BM_OpenForEditSource512KiB)->Unit(benchmark::kMillisecond);

void BM_OpenForEdit200Lines(benchmark::State& state) {
  static const fs::path file = scratch_file("small.cpp", source_text(200 * 60));
  open_for_edit(state, file);
}
BENCHMARK(BM_OpenForEdit200Lines)->Unit(benchmark::kMillisecond);

}  // namespace
