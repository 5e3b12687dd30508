// Grep over a generated tree of 20,000 files and over /usr/include, beside
// ripgrep on the same files: the worker's whole search (reading, matching,
// batching) against whole rg processes, one-threaded and with its default
// threads. rg walks its tree as well; our search is handed the file list, as
// the files view hands it the walk's.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "panes/viewer/grep/worker.hpp"
#include "platform/process.hpp"

namespace {

namespace fs = std::filesystem;
using nolva::panes::viewer::GrepBatch;
using nolva::panes::viewer::GrepRequest;

// The generated tree holds kFolders × kFilesPerFolder = 100 × 200 = 20,000 files, so changing
// either changes the "files" counter and the hit count.
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 200;

// A searched root and its file list relative to that root, held as a shared_ptr to a const vector
// so the same list can go into every GrepRequest.
struct Tree {
  fs::path root;
  std::shared_ptr<const std::vector<std::string>> files;
  // Only a tree made here is removed in the destructor; the /usr/include tree leaves this false,
  // so its folder is never deleted.
  bool owned = false;
  ~Tree() {
    std::error_code ec;
    if (owned) fs::remove_all(root, ec);
  }
};

// 20,000 source-like files of 1 to 8 KiB in 100 folders; one line in 5000
// holds the phrase "needle_marker".
const Tree& generated() {
  // Built once, on the first call; every benchmark that calls generated() searches the same
  // folder, which is removed when the static is destroyed at exit.
  static Tree tree = [] {
    Tree t;
    std::random_device rd;
    // The random_device suffix gives two runs at the same time different folders.
    t.root = fs::temp_directory_path() / ("nolva-grep-bench-" + std::to_string(rd()));
    t.owned = true;
    // The fixed seed 7 gives the same sizes, words and needle lines on every run, so hit counts
    // can be compared between runs.
    std::mt19937 rng(7);
    const char* words[] = {"let", "value", "return", "struct", "impl", "self", "count", "index", "buffer",
                           "for", "while", "match", "Some", "None", "std::string", "=", "+", "{", "}", "(x)"};
    std::vector<std::string> files;
    for (int d = 0; d < kFolders; ++d) {
      fs::path folder = t.root / ("dir" + std::to_string(d));
      fs::create_directories(folder);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        std::string name = "file" + std::to_string(f) + ".rs";
        std::string text;
        // 1024 + rng() % 7168 ranges from 1024 to 8191 bytes, and the loop finishes the line it is
        // on, so a file can run a little past that size.
        std::size_t size = 1024 + rng() % 7168;
        while (text.size() < size) {
          // Each generated line has a 1 in 5000 chance of being preceded by a needle line.
          if (rng() % 5000 == 0) text += "    // needle_marker here\n";
          int n = 3 + int(rng() % 10);
          text += "    ";
          for (int w = 0; w < n; ++w) {
            text += words[rng() % std::size(words)];
            text += ' ';
          }
          text += "\n";
        }
        std::ofstream(folder / name, std::ios::binary) << text;
        // Paths are kept relative to root with "/" separators, in the form the search is handed.
        files.push_back("dir" + std::to_string(d) + "/" + name);
      }
    }
    t.files = std::make_shared<const std::vector<std::string>>(std::move(files));
    return t;
  }();
  return tree;
}

const Tree& usr_include() {
  static Tree tree = [] {
    Tree t;
    t.root = "/usr/include";
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(t.root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      // An error ends the walk with whatever was already gathered, so the benchmark then searches
      // a shorter list.
      if (ec) break;
      // Only regular files that are not symlinks are listed.
      if (it->is_regular_file(ec) && !it->is_symlink(ec)) {
        files.push_back(fs::relative(it->path(), t.root).generic_string());
      }
    }
    // Sorting makes the list order independent of the directory iteration order.
    std::sort(files.begin(), files.end());
    t.files = std::make_shared<const std::vector<std::string>>(std::move(files));
    return t;
  }();
  return tree;
}

void grep_tree(benchmark::State& state, const Tree& tree, const char* phrase) {
  std::size_t hits = 0;
  for (auto _ : state) {
    // A fresh channel each pass; grep_file is called directly, so its batches are drained with
    // try_recv after it returns.
    auto [tx, rx] = nolva::sync::unbounded<GrepBatch>();
    std::atomic<std::uint64_t> live{1};
    nolva::panes::viewer::grep_file(GrepRequest{tree.root, phrase, tree.files, 1}, live, tx);
    // Reset each pass, so the "hits" counter reports one pass rather than a sum over passes.
    hits = 0;
    while (auto b = rx.try_recv()) hits += b->hits.size();
    benchmark::DoNotOptimize(hits);
  }
  state.counters["files"] = double(tree.files->size());
  state.counters["hits"] = double(hits);
}

// Each pass runs a whole rg process, so the time includes process start-up and rg's own walk of
// root.
void rg_tree(benchmark::State& state, const Tree& tree, const char* phrase, bool one_thread) {
  nolva::platform::ProcessSpec spec;
  spec.program = "rg";
  // --smart-case makes a lowercase phrase match regardless of case, and --max-count 20 stops rg
  // after 20 matching lines in a file.
  spec.args = {"--no-config", "--fixed-strings", "--smart-case", "--line-number", "--max-count", "20"};
  if (one_thread) spec.args.push_back("-j1");
  // The "--" ensures the phrase is never read as a flag.
  spec.args.insert(spec.args.end(), {"--", phrase, tree.root.string()});
  for (auto _ : state) {
    auto out = nolva::platform::run_process(spec);
    // If rg cannot be run, the benchmark is skipped with an error and the other benchmarks still
    // run.
    if (!out) {
      state.SkipWithError("rg could not be run");
      return;
    }
    benchmark::DoNotOptimize(out->out.size());
  }
}

void BM_GrepGenerated(benchmark::State& s) { grep_tree(s, generated(), "needle_marker"); }
void BM_RgGenerated1Thread(benchmark::State& s) { rg_tree(s, generated(), "needle_marker", true); }
void BM_RgGenerated(benchmark::State& s) { rg_tree(s, generated(), "needle_marker", false); }
// The phrase has a capital M, which no generated line contains as written.
void BM_GrepGeneratedExact(benchmark::State& s) { grep_tree(s, generated(), "needle_Marker"); }
// If zzqx_absent is found nowhere, the figure is the cost of reading and scanning every listed
// file without producing hits.
void BM_GrepUsrInclude(benchmark::State& s) { grep_tree(s, usr_include(), "zzqx_absent"); }
void BM_RgUsrInclude1Thread(benchmark::State& s) { rg_tree(s, usr_include(), "zzqx_absent", true); }
void BM_RgUsrInclude(benchmark::State& s) { rg_tree(s, usr_include(), "zzqx_absent", false); }
void BM_GrepUsrIncludeCaseSensitive(benchmark::State& s) { grep_tree(s, usr_include(), "Zzqx_Absent"); }

// MinTime(2) keeps each benchmark iterating for at least two seconds.
BENCHMARK(BM_GrepGenerated)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_GrepGeneratedExact)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RgGenerated1Thread)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RgGenerated)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_GrepUsrInclude)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_GrepUsrIncludeCaseSensitive)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RgUsrInclude1Thread)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RgUsrInclude)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
