// The generated tree the walk benchmarks share: 20,000 walked files in a
// repository of nested folders, with a .gitignore that leaves out 1,000 more.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "../scratch_dir.hpp"

namespace nolva::bench {

// Makes the tree in `root`, a folder of the caller's own.
inline void make_walk_tree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  fs::create_directories(root / ".git");
  std::ofstream(root / ".gitignore") << "*.o\nbuild/\n";
  int made = 0;
  for (int a = 0; a < 20; ++a) {
    for (int b = 0; b < 10; ++b) {
      const fs::path dir = root / ("pkg" + std::to_string(a)) / ("mod" + std::to_string(b)) / "src";
      fs::create_directories(dir);
      for (int f = 0; f < 100; ++f, ++made) {
        const char* ext = f % 10 == 0 ? ".md" : f % 3 == 0 ? ".rs" : ".txt";
        std::ofstream(dir / ("file" + std::to_string(f) + ext)) << made << "\n";
      }
      if (b % 2 == 0) {
        fs::create_directories(dir / "build");
        for (int f = 0; f < 5; ++f) std::ofstream(dir / "build" / ("out" + std::to_string(f))) << "x";
        for (int f = 0; f < 5; ++f) std::ofstream(dir / ("obj" + std::to_string(f) + ".o")) << "x";
      }
    }
  }
}

// The tree for this run, made on first use in a scratch folder of the run's
// own and removed at its end.
inline const std::filesystem::path& generated_walk_tree() {
  static const ScratchDir dir("nolva-walk-bench");
  static const bool made = (make_walk_tree(dir.path()), true);
  (void)made;
  return dir.path();
}

}  // namespace nolva::bench
