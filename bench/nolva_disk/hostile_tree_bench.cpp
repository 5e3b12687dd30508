// Trees that grow the work of the screen loop: a folder listed under a
// .gitignore of 100,000 rules full of "**" (the first time, rules parsed,
// and again, rules kept), beside git answering the same question (`git
// check-ignore --stdin`, `git status --ignored`); and a tree 2,000 folders
// deep, from starting its watch until the call returns (what holds up the
// first frame), and walked whole beside `git status --ignored`. Each tree is
// made once per run in a scratch folder of its own.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "disk/ignore.hpp"
#include "disk/repo.hpp"
#include "disk/watch.hpp"
#include "../scratch_dir.hpp"
#include "time_walk.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kRules = 100000;
constexpr int kListedFiles = 200;
constexpr int kDepth = 2000;

std::string rule(int i) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "**/generated-%06d/**/cache/**/*.tmp%d\n", i, i % 97);
  return buf;
}

fs::path many_rules_tree() {
  static const nolva::bench::ScratchDir scratch("nolva-bench-many-rules");
  const fs::path root = scratch.path();
  if (fs::exists(root / "complete")) return root;
  fs::create_directories(root / "src");
  if (std::system(("git init -q '" + root.string() + "'").c_str()) != 0) fs::create_directories(root / ".git");
  {
    std::ofstream out(root / ".gitignore");
    for (int i = 0; i < kRules; ++i) out << rule(i);
    out << "**/src/**/*.skip\n";
  }
  std::ofstream list(root / "paths");
  for (int i = 0; i < kListedFiles; ++i) {
    const std::string name = "file-" + std::to_string(i) + (i % 10 == 0 ? ".skip" : ".txt");
    std::ofstream(root / "src" / name) << i << "\n";
    list << "src/" << name << "\n";
  }
  // Older than a just-written file, whose rules are read again until it settles.
  fs::last_write_time(root / ".gitignore", fs::file_time_type::clock::now() - std::chrono::hours(1));
  std::ofstream(root / "complete") << "x";
  return root;
}

fs::path deep_tree() {
  static const nolva::bench::ScratchDir scratch("nolva-bench-deep");
  const fs::path root = scratch.path();
  if (fs::exists(root / "complete")) return root;
  fs::path p = root;
  fs::create_directories(p);
  if (std::system(("git init -q '" + root.string() + "'").c_str()) != 0) fs::create_directories(root / ".git");
  for (int i = 0; i < kDepth; ++i) fs::create_directory(p /= "d");
  std::ofstream(p / "leaf.txt") << "x";
  std::ofstream(root / "complete") << "x";
  return root;
}

// The first listing after the file changed: its rules are parsed.
void BM_ListFolderUnderNewRules(benchmark::State& state) {
  const auto root = many_rules_tree();
  const auto rules = root / ".gitignore";
  std::size_t rows = 0;
  int age = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::last_write_time(rules, fs::file_time_type::clock::now() - std::chrono::hours(1) - std::chrono::seconds(++age));
    state.ResumeTiming();
    auto listing = nolva::disk::list_directory(root, root / "src");
    rows = listing.entries.size();
    benchmark::DoNotOptimize(listing);
  }
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_ListFolderUnderNewRules)->Unit(benchmark::kMillisecond)->UseRealTime();

// The listings after it: the rules are kept.
void BM_ListFolderUnderKeptRules(benchmark::State& state) {
  const auto root = many_rules_tree();
  nolva::disk::list_directory(root, root / "src");
  std::size_t rows = 0;
  for (auto _ : state) {
    auto listing = nolva::disk::list_directory(root, root / "src");
    rows = listing.entries.size();
    benchmark::DoNotOptimize(listing);
  }
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_ListFolderUnderKeptRules)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseManyRules(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < kRules; ++i) text += rule(i);
  for (auto _ : state) benchmark::DoNotOptimize(nolva::disk::IgnoreFile::parse(text));
  state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_ParseManyRules)->Unit(benchmark::kMillisecond)->UseRealTime();

void run_command(benchmark::State& state, const std::string& command) {
  if (std::system("git --version >/dev/null 2>&1") != 0) {
    state.SkipWithError("git is not installed");
    return;
  }
  for (auto _ : state) {
    if (std::system(command.c_str()) > 1 << 8) {  // check-ignore exits 1 when nothing is ignored
      state.SkipWithError(("failed: " + command).c_str());
      break;
    }
  }
}

void BM_GitCheckIgnoreManyRules(benchmark::State& state) {
  const auto root = many_rules_tree();
  run_command(state, "git -C '" + root.string() + "' check-ignore --stdin <'" + (root / "paths").string() +
                         "' >/dev/null");
}
BENCHMARK(BM_GitCheckIgnoreManyRules)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GitStatusIgnoredManyRules(benchmark::State& state) {
  const auto root = many_rules_tree();
  run_command(state, "git -C '" + root.string() + "' status --ignored --porcelain >/dev/null");
}
BENCHMARK(BM_GitStatusIgnoredManyRules)->Unit(benchmark::kMillisecond)->UseRealTime();

// Until start_watcher returns: the screen loop's share of watching the tree.
void BM_StartWatcherDeepTree(benchmark::State& state) {
  const auto root = deep_tree();
  for (auto _ : state) {
    auto watcher = nolva::disk::start_watcher(root);
    if (!watcher) {
      state.SkipWithError("the tree cannot be watched");
      break;
    }
    state.PauseTiming();
    watcher.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartWatcherDeepTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The whole tree read as the file list's find and grep need it, off the
// screen loop, beside git reading it for `status --ignored`.
void BM_WalkDeepTree(benchmark::State& state) {
  const auto root = deep_tree();
  nolva::bench::time_walk(state, root);
}
BENCHMARK(BM_WalkDeepTree)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GitStatusIgnoredDeepTree(benchmark::State& state) {
  const auto root = deep_tree();
  run_command(state, "git -C '" + root.string() + "' status --ignored --porcelain >/dev/null");
}
BENCHMARK(BM_GitStatusIgnoredDeepTree)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
