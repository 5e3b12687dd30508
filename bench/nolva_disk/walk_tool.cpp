// Walks a folder as the files view does and prints how many files it found,
// so that the walk can be timed as a whole process beside fd:
// walk_tool DIR [list]; walk_tool --generated-tree DIR makes the benchmarks'
// tree of 20,000 files in DIR, an empty folder the caller removes.
#include <cstdio>
#include <string_view>

#include "disk/repo.hpp"
#include "walk_tree.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: walk_tool DIR [list] | walk_tool --generated-tree DIR\n");
    return 2;
  }
  if (std::string_view(argv[1]) == "--generated-tree") {
    if (argc != 3) {
      std::fprintf(stderr, "usage: walk_tool --generated-tree DIR\n");
      return 2;
    }
    nolva::bench::make_walk_tree(argv[2]);
    return 0;
  }
  auto walk = nolva::disk::walk_repository(argv[1], nolva::disk::kWalkItemLimit);
  if (argc > 2) {
    for (const auto& f : walk.files) std::printf("%s\n", f.c_str());
  } else {
    std::printf("%zu files%s, %zu markdown\n", walk.files.size(), walk.capped ? " (capped)" : "",
                walk.recent_markdown.size());
  }
  return 0;
}
