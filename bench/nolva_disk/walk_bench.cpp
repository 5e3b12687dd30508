// The repository walk on a generated tree of 20,000 files and on
// /usr/include: the walk as a function, the walk as a whole process
// (walk_tool), and fd (Debian's fdfind) as a whole process on the same tree,
// so that the two processes compare like with like.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "disk/repo.hpp"
#include "time_walk.hpp"
#include "walk_tree.hpp"

namespace {

namespace fs = std::filesystem;

fs::path tree(int which) { return which == 0 ? nolva::bench::generated_walk_tree() : fs::path("/usr/include"); }

const char* tree_name(int which) { return which == 0 ? "generated-20000" : "usr-include"; }

void BM_WalkRepository(benchmark::State& state) {
  const auto root = tree(int(state.range(0)));
  state.SetLabel(tree_name(int(state.range(0))));
  nolva::bench::time_walk(state, root);
}
BENCHMARK(BM_WalkRepository)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void run_process(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError(("failed: " + command).c_str());
      break;
    }
  }
}

void BM_WalkProcess(benchmark::State& state) {
  const auto root = tree(int(state.range(0)));
  state.SetLabel(tree_name(int(state.range(0))));
  std::error_code ec;
  const auto tool = fs::read_symlink("/proc/self/exe", ec).parent_path() / "walk_tool";
  if (ec || !fs::exists(tool)) {
    state.SkipWithError("walk_tool is not built beside the benchmark");
    return;
  }
  run_process(state, "'" + tool.string() + "' '" + root.string() + "' list >/dev/null");
}
BENCHMARK(BM_WalkProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FdProcess(benchmark::State& state) {
  const auto root = tree(int(state.range(0)));
  state.SetLabel(tree_name(int(state.range(0))));
  if (std::system("command -v fdfind >/dev/null 2>&1") != 0) {
    state.SkipWithError("fdfind (Debian's fd-find) is not installed");
    return;
  }
  // Files only; hidden entries too inside a repository, as the walk does.
  const std::string hidden = state.range(0) == 0 ? "--hidden --exclude .git " : "";
  run_process(state, "fdfind " + hidden + "--type f . '" + root.string() + "' >/dev/null");
}
BENCHMARK(BM_FdProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
