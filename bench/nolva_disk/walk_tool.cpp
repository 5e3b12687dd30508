// Walks a folder as the files view does and prints how many files it found,
// so that the walk can be timed as a whole process beside fd:
// walk_tool DIR [list]; walk_tool --generated-tree makes the benchmarks'
// tree of 20,000 files when missing and prints where it is.
#include <cstdio>
#include <string_view>

#include "disk/repo.hpp"
#include "walk_tree.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: walk_tool DIR [list] | walk_tool --generated-tree\n");
    return 2;
  }
  if (std::string_view(argv[1]) == "--generated-tree") {
    std::printf("%s\n", nolva::bench::generated_walk_tree().c_str());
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
