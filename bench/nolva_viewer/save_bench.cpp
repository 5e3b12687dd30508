// Ctrl+S as a user meets it: one character typed, then the file saved, on a
// 200-line file and a 512 KiB one, each in a scratch folder of its own with
// its drafts folder beside it. "after pause" is a save whose text the tick
// has already put in the recovery copy; "right after typing" is one that
// keeps the text in the copy itself before it writes the file, so the
// difference between the two is what keeping the text first costs.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "disk/open.hpp"
#include "editor/editor.hpp"
#include "panes/viewer/edit/keep.hpp"
#include "panes/viewer/edit/save.hpp"
#include "panes/viewer/edit/session.hpp"
#include "platform/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace nolva::panes::viewer;

struct Scratch {
  fs::path dir;
  explicit Scratch(const std::string& name)
      : dir(fs::temp_directory_path() /
            ("nolva-save-bench-" + std::to_string(nolva::platform::current_process_id()) + "-" + name)) {
    fs::remove_all(dir);
    fs::create_directories(dir / "ws");
  }
  ~Scratch() { fs::remove_all(dir); }
};

std::string source_text(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i)
    text += "int function_" + std::to_string(i) + "(int x) { return x * " + std::to_string(i) + "; }  // comment\n";
  text.resize(size);
  return text;
}

void type_and_save(benchmark::State& state, std::size_t size, bool paused) {
  Scratch scratch(std::to_string(size) + (paused ? "-paused" : "-typed"));
  const fs::path root = scratch.dir / "ws";
  const fs::path file = root / "main.cpp";
  std::ofstream(file, std::ios::binary) << source_text(size - 1);
  const std::optional<fs::path> drafts = scratch.dir / "drafts";
  auto opened = nolva::disk::open_for_edit(file, root);
  if (!opened) return state.SkipWithError("not opened");
  EditSession session = new_edit_session(start_from_opened(std::move(*opened)), drafts);
  for (auto _ : state) {
    state.PauseTiming();
    // An x typed at the start, then taken away, so the text keeps its size.
    session.editor.buffer.set_caret(0, 0);
    if (session.editor.buffer.text().starts_with('x'))
      (void)nolva::editor::handle_editor_key(session.editor, nolva::pty::KeyEvent::key(nolva::pty::KeyCode::Delete));
    else
      (void)nolva::editor::paste_as_edit(session.editor, "x");
    session.unsaved_since = nolva::sync::SteadyClock::instance().now();
    if (paused) (void)keep_recovery_copy(session, drafts, root);
    state.ResumeTiming();
    const SaveReport report = save_session(session, root, drafts);
    if (report.status != SaveReport::Status::Saved) return state.SkipWithError("not saved");
  }
}

void BM_Save200LinesAfterPause(benchmark::State& state) { type_and_save(state, 200 * 60, true); }
void BM_Save200LinesRightAfterTyping(benchmark::State& state) { type_and_save(state, 200 * 60, false); }
void BM_Save512KiBAfterPause(benchmark::State& state) { type_and_save(state, 512 * 1024 - 1, true); }
void BM_Save512KiBRightAfterTyping(benchmark::State& state) { type_and_save(state, 512 * 1024 - 1, false); }
BENCHMARK(BM_Save200LinesAfterPause)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save200LinesRightAfterTyping)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save512KiBAfterPause)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save512KiBRightAfterTyping)->Unit(benchmark::kMillisecond);

}  // namespace
