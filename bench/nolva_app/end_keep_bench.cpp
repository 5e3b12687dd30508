// What the screen loop pays after every turn to keep the end's copy of the
// unsaved text current: nothing unsaved (the idle turn), and one key typed
// in the pad or the editor before each recording, beside the key alone, for
// a pad of 4 KiB and files of 16 KiB and 500 KiB (near the editor's limit);
// a fixed number of keys, so that neither fills up.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "app/build.hpp"
#include "app/end_keep.hpp"
#include "panes/viewer/viewer.hpp"
#include "sync/clock.hpp"
#include "../scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace nolva;

// The App around a sleeping sh, its profile (pads, drafts) in a scratch folder.
struct Bench {
  bench::ScratchDir scratch{"nolva-end-keep-bench"};
  fs::path root = scratch.path() / "repo";
  App app;

  Bench() : app(make(root, scratch.path())) {}
  static App make(const fs::path& root, const fs::path& scratch) {
    fs::create_directories(root);
    ::setenv("XDG_CONFIG_HOME", (scratch / "profile").c_str(), 1);
    auto options = pty::SpawnOptions::make("/bin/sh").with_args({"-c", "sleep 600"}).with_name("sh").with_size(24, 80);
    auto terminal = term::spawn_terminal(std::move(options));
    if (!terminal) std::abort();
    HostLaunch launch{.name = "sh", .host = "sh", .preset_args = {}, .user_args = {}, .launch = {}};
    return app::create_app(std::move(*terminal), root, launch, {}, Look{}, sync::SteadyClock::instance(),
                           app::WatchRoot::No);
  }
  // A file of `bytes` in lines of 64, open for editing.
  void edit_file(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += std::string(63, 'x') + "\n";
    std::ofstream(root / "big.txt", std::ios::binary) << text;
    if (!panes::viewer::open_document(app.files, root / "big.txt") ||
        panes::viewer::open_edit_session(app.files) != panes::KeyOutcome::Handled)
      std::abort();
  }
  void type_in_editor() { (void)panes::viewer::edit_view_key(app.files, pty::KeyEvent::character('y')); }
  void type_in_pad() { (void)app.workspaces.front().pad.handle_key(pty::KeyEvent::character('y')); }
};

void BM_RecordNothingUnsaved(benchmark::State& state) {
  Bench b;
  app::EndKeep keep;
  for (auto _ : state) app::record_end_keep(b.app, keep);
}
BENCHMARK(BM_RecordNothingUnsaved);

void BM_PadKey(benchmark::State& state) {
  Bench b;
  for (int i = 0; i < 4096; ++i) b.type_in_pad();
  for (auto _ : state) b.type_in_pad();
}
BENCHMARK(BM_PadKey)->Iterations(2000);

void BM_PadKeyRecorded(benchmark::State& state) {
  Bench b;
  app::EndKeep keep;
  for (int i = 0; i < 4096; ++i) b.type_in_pad();
  for (auto _ : state) {
    b.type_in_pad();
    app::record_end_keep(b.app, keep);
  }
  if (keep.keys().empty()) state.SkipWithError("the pad's text was not recorded");
}
BENCHMARK(BM_PadKeyRecorded)->Iterations(2000);

void BM_EditorKey(benchmark::State& state) {
  Bench b;
  b.edit_file(std::size_t(state.range(0)) * 1024);
  for (auto _ : state) b.type_in_editor();
}
BENCHMARK(BM_EditorKey)->Arg(16)->Arg(500)->Iterations(2000);

void BM_EditorKeyRecorded(benchmark::State& state) {
  Bench b;
  app::EndKeep keep;
  b.edit_file(std::size_t(state.range(0)) * 1024);
  for (auto _ : state) {
    b.type_in_editor();
    app::record_end_keep(b.app, keep);
  }
  if (keep.keys().empty()) state.SkipWithError("the editor's text was not recorded");
}
BENCHMARK(BM_EditorKeyRecorded)->Arg(16)->Arg(500)->Iterations(2000);

}  // namespace
