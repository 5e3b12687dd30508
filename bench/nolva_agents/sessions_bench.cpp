// One look through a sessions folder of 300 records, each past the size a
// record may have, as a hosted Claude's state is refreshed every 250 ms on
// the screen loop while it follows no session.
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "sessions.hpp"
#include "../scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;

fs::path oversize_sessions() {
  static const nolva::bench::ScratchDir scratch("nolva-bench-oversize-sessions");
  const fs::path root = scratch.path();
  if (fs::exists(root / "complete")) return root;
  const std::string body(nolva::kSessionFileMaxBytes + 4096, ' ');
  for (int i = 0; i < 300; ++i) std::ofstream(root / (std::to_string(100000 + i) + ".json")) << "{" << body << "}";
  std::ofstream(root / "complete") << "x";
  return root;
}

void BM_ReadOversizeSessionFolder(benchmark::State& state) {
  const auto root = oversize_sessions();
  for (auto _ : state) {
    int unusable = 0;
    for (const auto& e : fs::directory_iterator(root))
      if (e.path().extension() == ".json")
        unusable += nolva::read_session_file(e.path()).kind == nolva::SessionFileRead::Kind::Unusable;
    benchmark::DoNotOptimize(unusable);
  }
}
BENCHMARK(BM_ReadOversizeSessionFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
