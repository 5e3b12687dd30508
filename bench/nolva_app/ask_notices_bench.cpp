// The ask view under a child that writes distinct lines to standard error
// (the argument: how many) while a question runs: each line a notice, taken
// as the service turn drains them, 64 a turn, the view drawn for a 100x40
// pane after every turn. Reported per whole flood; the time per line should
// not grow with the flood (compare the 20,000 and 40,000 line runs).
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "panes/ask.hpp"
#include "sync/clock.hpp"
#include "tui/buffer.hpp"

namespace {

using namespace nolva;

constexpr int kDrainedPerTurn = 64;

void BM_AskStandardErrorFlood(benchmark::State& state) {
  const int lines = int(state.range(0));
  const tui::Rect area{0, 0, 100, 40};
  for (auto _ : state) {
    panes::AskPane pane{"/work/repo", "claude", sync::SteadyClock::instance()};
    pane.agent = ask::AskAgent{ask::AskKind::Claude, LaunchCommand{"/bin/claude", "/bin/claude", {}, {}}};
    pane.input = "what is wrong?";
    panes::submit_question(pane);
    tui::Buffer buffer(area);
    for (int i = 1; i <= lines; ++i) {
      panes::apply_ask_event(
          pane, ask::event::Notice{fmt::format("`claude` said on standard error: warning {}: something odd", i)});
      if (i % kDrainedPerTurn == 0 || i == lines) {
        tui::Frame frame{buffer};
        pane.render(frame, area);
      }
    }
    benchmark::DoNotOptimize(buffer);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * lines);
}
BENCHMARK(BM_AskStandardErrorFlood)->Arg(10'000)->Arg(20'000)->Arg(40'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
