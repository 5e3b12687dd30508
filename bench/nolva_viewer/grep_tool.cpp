// Greps a folder as the files view does, so that the search can be timed as
// a whole process beside ripgrep: the repository walk, then the worker's
// search over the walked files, every hit printed as "path", a 0 byte, then
// "line:column:text" (as rg --null prints its hits), and a summary on
// standard error.
// grep_tool DIR PHRASE; grep_tool --generated-tree DIR FILES makes the
// benchmarks' tree of FILES files in DIR, an empty folder the caller removes.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "disk/repo.hpp"
#include "grep_tree.hpp"
#include "panes/viewer/grep/worker.hpp"

int main(int argc, char** argv) {
  using namespace nolva::panes::viewer;
  if (argc == 4 && std::string_view(argv[1]) == "--generated-tree") {
    nolva::bench::make_grep_tree(argv[2], std::atoi(argv[3]));
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: grep_tool DIR PHRASE | grep_tool --generated-tree DIR FILES\n");
    return 2;
  }
  auto walk = nolva::disk::walk_repository(argv[1], nolva::disk::kWalkItemLimit);
  auto files = std::make_shared<const std::vector<std::string>>(std::move(walk.files));
  auto [tx, rx] = nolva::sync::unbounded<GrepBatch>();
  std::atomic<std::uint64_t> live{1};
  grep_file(GrepRequest{argv[1], argv[2], files, 1}, live, tx);

  std::string out;
  std::uint64_t hits = 0;
  while (auto batch = rx.try_recv()) {
    for (const auto& hit : batch->hits) {
      out += hit.path;
      out += '\0' + std::to_string(hit.line) + ':' + std::to_string(hit.column) + ':';
      out += hit.text;
      out += '\n';
      ++hits;
    }
    if (batch->state != BatchState::More) {
      std::fprintf(stderr, "%zu files%s, %llu hits%s, %llu files cut, %llu truncated with hits, %llu unsearched\n",
                   files->size(), walk.capped ? " (walk capped)" : "", (unsigned long long)hits,
                   batch->state == BatchState::Cut ? " (cut at the limit)" : "",
                   (unsigned long long)batch->files_cut, (unsigned long long)batch->truncated_hits,
                   (unsigned long long)batch->unsearched);
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
