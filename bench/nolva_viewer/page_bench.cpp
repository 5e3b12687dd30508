// Opening and drawing the files view's page: a 512 KiB C++ source (read,
// highlighted, numbered) and a 1 MB markdown file (read up to the display
// limit and rendered), each opened afresh and drawn into a 100x50 pane; and
// the time a 61 KB jsx file takes to be shown in colour, alone and right
// after a markdown file whose eight 64 KB jsx fences the worker colours.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "panes/viewer/highlight_worker.hpp"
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

// React components to `bytes`, each named after `tag` and its place, so
// that no line is taken again from the worker's memo.
std::string components(const std::string& tag, std::size_t bytes) {
  std::string text = "import { useState } from \"react\";\n\n";
  for (std::size_t i = 0;; ++i) {
    const std::string n = tag + "_" + std::to_string(i);
    std::string c = "export function Item" + n + "({ name, count }) {\n"
                    "  const [open, setOpen] = useState(false); // item " + n + "\n"
                    "  return (\n"
                    "    <div className=\"item-" + n + "\" onClick={() => setOpen(!open)}>\n"
                    "      <span>{name}</span> {count > 1 ? <b>{count * " + std::to_string(i) + "}</b> : null}\n"
                    "    </div>\n"
                    "  );\n"
                    "}\n\n";
    if (text.size() + c.size() > bytes) return text;
    text += c;
  }
}

fs::path written(const std::string& name, const std::string& text) {
  static const nolva::bench::ScratchDir dir("nolva-colour-bench");
  fs::path p = dir.path() / name;
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

// From opening the jsx file to its page drawn in colour; with `after_fences`
// the markdown file was opened and drawn just before, its fences queued.
void colour_jsx(benchmark::State& state, bool after_fences) {
  static const fs::path jsx = written("b.jsx", components("b", 61 * 1024));
  static const fs::path markdown = [] {
    std::string text;
    for (int n = 0; n < 8; ++n)
      text += "## Part " + std::to_string(n) + "\n\n```jsx\n" + components(std::to_string(n), 64'000) + "```\n\n";
    return written("c.md", text);
  }();
  tui::Buffer buf(tui::Rect{0, 0, 100, 50});
  tui::Frame frame{buf, std::nullopt};
  for (auto _ : state) {
    state.PauseTiming();
    auto pane = std::make_unique<ViewerPane>();
    pane->root = jsx.parent_path();
    pane->watcher_running = true;
    if (after_fences) {
      nolva::panes::viewer::open_document(*pane, markdown);
      pane->render(frame, buf.area());
    }
    state.ResumeTiming();
    nolva::panes::viewer::open_document(*pane, jsx);
    pane->render(frame, buf.area());
    pane->highlights.wait_until_done();
    if (!pane->tick()) state.SkipWithError("the page was not built again");
    pane->render(frame, buf.area());
    benchmark::DoNotOptimize(buf.content().data());
    state.PauseTiming();
    // What the worker still owes the markdown page is not this figure's.
    pane->highlights.wait_until_done();
    pane.reset();
    state.ResumeTiming();
  }
}

void BM_ColourJsx61KB(benchmark::State& state) { colour_jsx(state, false); }
BENCHMARK(BM_ColourJsx61KB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);

void BM_ColourJsx61KBAfterEightFences(benchmark::State& state) { colour_jsx(state, true); }
BENCHMARK(BM_ColourJsx61KBAfterEightFences)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);

}  // namespace

