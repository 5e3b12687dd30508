// The generated tree the walk benchmarks share: 20,000 walked files in a
// repository of nested folders, with a .gitignore that leaves out 1,000 more.
// Made once under the system's temporary folder and kept for later runs.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace nolva::bench {

inline std::filesystem::path generated_walk_tree() {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / "nolva-walk-bench-20000";
  if (fs::exists(root / "complete")) return root;
  fs::remove_all(root);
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
  std::ofstream(root / "complete") << made << "\n";  // the 20,001st file, marks the tree as whole
  return root;
}

}  // namespace nolva::bench
