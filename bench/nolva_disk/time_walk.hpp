// Timing the repository walk, shared by the walk and hostile-tree benchmarks.
#pragma once

#include <cstddef>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "disk/repo.hpp"

namespace nolva::bench {

// Times walking `root` as the file list's find and grep need it, counting
// the files kept.
inline void time_walk(benchmark::State& state, const std::filesystem::path& root) {
  std::size_t files = 0;
  for (auto _ : state) {
    auto walk = nolva::disk::walk_repository(root, nolva::disk::kWalkItemLimit);
    files = walk.files.size();
    benchmark::DoNotOptimize(walk);
  }
  state.counters["files"] = double(files);
}

}  // namespace nolva::bench
