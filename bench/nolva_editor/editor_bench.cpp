// Editor speed as a user feels it: a keystroke in the middle of a large
// source file including the relayout and the rows of a 200 x 60 view,
// paging through that file, and a 100 KiB paste. Run from a release build.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "editor/editor.hpp"

namespace {

using namespace nolva::editor;
namespace viewer = nolva::panes::viewer;

constexpr std::uint64_t kWidth = 200;
constexpr std::uint64_t kHeight = 60;

// The C++ sample repeated to just under `bytes`.
std::string sample_text(std::size_t bytes) {
  std::ifstream in(std::string(NOLVA_SOURCE_DIR) + "/bench/nolva_highlight/sample.cpp.txt");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string one = ss.str();
  std::string out;
  if (one.empty()) return out;
  while (out.size() + one.size() < bytes) out += one;
  for (std::size_t i = 0; out.size() < bytes - 1 && i < one.size(); ++i) out += one[i];
  return out;
}

const BufferConfig kFile{TabMode::Spaces, 2, kFileByteLimit, 1, 0};

void draw(Editor& e, EditView& view, viewer::Syntax syntax) {
  e.layout.relayout(e.buffer.lines(), e.edit_count, kWidth, syntax, 0, e.highlight);
  benchmark::DoNotOptimize(scroll_caret_into_view(view, e, kHeight));
}

// Alternately types a letter and takes it back with Backspace in the middle
// of the file, drawing after each key as the screen loop does.
void keystroke(benchmark::State& state, std::size_t bytes) {
  const std::string text = sample_text(bytes);
  if (text.empty()) return state.SkipWithError("sample missing");
  const viewer::Syntax syntax = viewer::syntax_for_token("cpp");
  Editor e(kFile, text);
  EditView view;
  const std::uint64_t middle = e.buffer.lines().size() / 2;
  e.buffer.set_caret(middle, 4);
  view.follow_caret = true;
  draw(e, view, syntax);
  bool type = true;
  for (auto _ : state) {
    const auto key = type ? nolva::pty::KeyEvent::character('x')
                          : nolva::pty::KeyEvent::key(nolva::pty::KeyCode::Backspace);
    type = !type;
    if (handle_editor_key(e, key) != EditorKeyOutcome::Edited) return state.SkipWithError("not edited");
    view.follow_caret = true;
    draw(e, view, syntax);
  }
  state.counters["highlighted"] = e.highlight ? 1 : 0;
}

// The same on one line of 100,000 characters without spaces (500 rows).
void keystroke_long_line(benchmark::State& state) {
  Editor e(kFile, std::string(100000, 'x'));
  EditView view;
  e.buffer.set_caret(0, 50000);
  view.follow_caret = true;
  draw(e, view, nullptr);
  bool type = true;
  for (auto _ : state) {
    const auto key = type ? nolva::pty::KeyEvent::character('y')
                          : nolva::pty::KeyEvent::key(nolva::pty::KeyCode::Backspace);
    type = !type;
    if (handle_editor_key(e, key) != EditorKeyOutcome::Edited) return state.SkipWithError("not edited");
    view.follow_caret = true;
    draw(e, view, nullptr);
  }
}

// Page after page from the top to the end, as PageDown does; the layout is
// new at every pass, so lazily highlighted text is highlighted as it comes.
void page_through(benchmark::State& state, std::size_t bytes) {
  const std::string text = sample_text(bytes);
  if (text.empty()) return state.SkipWithError("sample missing");
  const viewer::Syntax syntax = viewer::syntax_for_token("cpp");
  std::optional<Editor> e;
  EditView view;
  std::uint64_t pages = 0;
  for (auto _ : state) {
    if (!e || view.view_scroll.top >= view.view_scroll.max_top()) {
      state.PauseTiming();
      e.emplace(kFile, text);
      view = EditView{};
      draw(*e, view, syntax);
      state.ResumeTiming();
    }
    view.view_scroll.top += view.view_scroll.page();
    draw(*e, view, syntax);
    ++pages;
  }
  state.counters["pages"] = double(pages);
}

// A paste of 100 KiB of source into the middle of a 256 KiB file, drawn.
void paste(benchmark::State& state) {
  const std::string text = sample_text(256 * 1024);
  const std::string pasted = sample_text(100 * 1024);
  if (text.empty()) return state.SkipWithError("sample missing");
  Editor e(kFile, text);
  EditView view;
  e.buffer.set_caret(e.buffer.lines().size() / 2, 0);
  draw(e, view, nullptr);
  for (auto _ : state) {
    if (paste_as_edit(e, pasted) != EditorKeyOutcome::Edited) return state.SkipWithError("not pasted");
    view.follow_caret = true;
    draw(e, view, nullptr);
    state.PauseTiming();
    undo_edit(e);
    draw(e, view, nullptr);
    state.ResumeTiming();
  }
}

// A new editor for 524,289 empty lines (512 KiB of line feeds, the most
// lines the editor takes) drawn once: the text split into lines, then every
// line's rows counted and those in view laid out. The counters split the
// time between the two.
void open_empty_lines(benchmark::State& state) {
  const std::string text(512 * 1024, '\n');
  double split_ms = 0, layout_ms = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    Editor e(kFile, text);
    const auto t1 = std::chrono::steady_clock::now();
    EditView view;
    draw(e, view, nullptr);
    const auto t2 = std::chrono::steady_clock::now();
    split_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    layout_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  state.counters["split_ms"] = benchmark::Counter(split_ms, benchmark::Counter::kAvgIterations);
  state.counters["layout_ms"] = benchmark::Counter(layout_ms, benchmark::Counter::kAvgIterations);
}

// 512 KiB: past the highlight switch, drawn plain. 64 KiB: the largest
// text that is highlighted.
BENCHMARK_CAPTURE(keystroke, file_512k, 512 * 1024 - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(keystroke, highlighted_64k, 65535)->Unit(benchmark::kMicrosecond);
BENCHMARK(keystroke_long_line)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(page_through, file_512k, 512 * 1024 - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(page_through, highlighted_64k, 65535)->Unit(benchmark::kMicrosecond);
BENCHMARK(paste)->Unit(benchmark::kMicrosecond);
BENCHMARK(open_empty_lines)->Unit(benchmark::kMillisecond);

}  // namespace
