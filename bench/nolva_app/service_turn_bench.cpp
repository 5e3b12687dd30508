// The service turn: an idle turn (nothing pending anywhere, a watcher with
// nothing to report), and a turn taking one batch of 1024 changed paths in
// the checkout, markdown files among them. Beside it, the whole of an idle
// screen-loop turn's work (exit polls, status poll when due, ticks, service
// turn), what the loop pays a hundred times a second while nothing happens.
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/build.hpp"
#include "app/screen_loop.hpp"
#include "app/service_turn.hpp"
#include "sync/clock.hpp"
#include "../scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace nolva;

// The App around a sleeping sh, with a git view whose worker answers at once
// and a watcher fed by the benchmark.
struct Bench {
  bench::ScratchDir scratch{"nolva-service-turn-bench"};
  fs::path root = scratch.path();
  App app;
  sync::Sender<disk::WatchBatch> tx;

  Bench() : app(make(root)) {
    app.screen = tui::Rect{0, 0, 200, 60};
    app.git = panes::new_git_pane(root, "sh", {"sh"}, {},
                                  {&sync::SteadyClock::instance(),
                                   [](const std::vector<std::string>&, const fs::path&, const panes::git::GitEnv&) -> panes::git::GitOutput {
                                     return std::unexpected(panes::git::GitError{
                                         panes::git::GitError::Kind::NotARepository, {}});
                                   },
                                   true});
    auto [sender, receiver] = sync::unbounded<disk::WatchBatch>();
    tx = std::move(sender);
    app.watcher.emplace();
    app.watcher->batches = std::move(receiver);
  }
  static App make(const fs::path& root) {
    auto options = pty::SpawnOptions::make("/bin/sh").with_args({"-c", "sleep 600"}).with_name("sh").with_size(24, 80);
    auto terminal = term::spawn_terminal(std::move(options));
    if (!terminal) std::abort();
    HostLaunch launch{.name = "sh", .host = "sh", .preset_args = {}, .user_args = {}, .launch = {}};
    return app::create_app(std::move(*terminal), root, launch, {}, Look{}, sync::SteadyClock::instance(),
                           app::WatchRoot::No);
  }
};

void BM_IdleServiceTurn(benchmark::State& state) {
  Bench b;
  for (auto _ : state) benchmark::DoNotOptimize(app::service_turn(b.app));
}
BENCHMARK(BM_IdleServiceTurn);

void BM_IdleTurnWork(benchmark::State& state) {
  Bench b;
  bool ended = false;
  for (auto _ : state) benchmark::DoNotOptimize(app::turn_work(b.app, ended));
  if (ended) state.SkipWithError("the run ended");
}
BENCHMARK(BM_IdleTurnWork);

// The wait that ends an idle turn: the loop's channel, empty, waited on with
// a short timeout. Its CPU time is what waking costs, beside the turn's work.
void BM_IdleWake(benchmark::State& state) {
  auto [tx, rx] = sync::bounded<AppEvent>(kLoopChannelBound);
  for (auto _ : state) benchmark::DoNotOptimize(rx.recv_timeout(std::chrono::microseconds(200)));
}
BENCHMARK(BM_IdleWake);

// 1024 changed paths, one in 16 a markdown file, arriving as the argument's
// number of watcher batches that the turn merges.
void BM_ServiceTurnWith1024ChangedPaths(benchmark::State& state) {
  Bench b;
  const auto parts = std::size_t(state.range(0));
  std::vector<disk::WatchBatch> batches(parts);
  for (std::size_t i = 0; i < 1024; ++i) {
    fs::path p = b.root / ("src/module" + std::to_string(i % 32)) / ("file" + std::to_string(i) + (i % 16 ? ".cpp" : ".md"));
    disk::WatchBatch& batch = batches[i * parts / 1024];
    batch.changed_paths.push_back(p);
    if (i % 16 == 0) batch.changed_markdown.push_back(p);
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& batch : batches) (void)b.tx.send(disk::WatchBatch(batch));
    b.app.git->tick();  // the git view's answers, as the screen loop takes them
    state.ResumeTiming();
    benchmark::DoNotOptimize(app::service_turn(b.app));
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_ServiceTurnWith1024ChangedPaths)->Arg(1)->Arg(4);

}  // namespace
