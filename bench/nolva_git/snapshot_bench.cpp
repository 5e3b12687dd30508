// Reading the snapshot of a repository with 5,000 changed files: the whole
// reading (git's status, both numstat runs, the cached log) and, apart, the
// parsing of the outputs git gave for it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "panes/git/parse.hpp"
#include "panes/git/run.hpp"
#include "panes/git/snapshot.hpp"
#include "platform/process.hpp"

namespace {

using nolva::panes::git::LogCache;

constexpr int kFiles = 5000;

void git_in(const std::filesystem::path& dir, std::vector<std::string> args) {
  nolva::platform::ProcessSpec spec{"git", std::move(args), dir,
                                    {{"GIT_AUTHOR_NAME", "Bench"},
                                     {"GIT_AUTHOR_EMAIL", "bench@example.invalid"},
                                     {"GIT_COMMITTER_NAME", "Bench"},
                                     {"GIT_COMMITTER_EMAIL", "bench@example.invalid"}},
                                    nolva::platform::StdinMode::Null};
  auto r = nolva::platform::run_process(spec);
  if (!r || !r->exit.success()) std::abort();
}

// A repository of 5,000 committed files, every one of them then changed and
// every other one staged; made once and removed at exit.
struct ChangedRepository {
  std::filesystem::path root;

  ChangedRepository() {
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    std::random_device rd;
    root = std::filesystem::temp_directory_path() / ("nolva-git-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(root);
    git_in(root, {"init", "-q", "-b", "main"});
    for (int i = 0; i < kFiles; ++i) write(i, "line one\nline two\n");
    git_in(root, {"add", "-A"});
    git_in(root, {"commit", "-q", "-m", "all files"});
    for (int i = 0; i < kFiles; ++i) write(i, "line one\nline 2\nline three\n");
    for (int i = 0; i < kFiles; i += 2) list_for_staging(i);
    git_in(root, {"add", "--pathspec-from-file=staged.list"});
    std::filesystem::remove(root / "staged.list");
    for (int i = 0; i < kFiles; i += 2) write(i, "line one\nline 2\nline three\nand four\n");
  }
  ~ChangedRepository() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  void write(int i, const std::string& text) const {
    auto dir = root / ("dir" + std::to_string(i % 50));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / ("file " + std::to_string(i) + ".txt")) << text;
  }
  void list_for_staging(int i) const {
    std::ofstream(root / "staged.list", std::ios::app) << "dir" << i % 50 << "/file " << i << ".txt\n";
  }
};

const ChangedRepository& repository() {
  static const ChangedRepository repo;
  return repo;
}

void BM_ReadSnapshotOf5000ChangedFiles(benchmark::State& state) {
  const auto& repo = repository();
  LogCache cache;
  std::size_t entries = 0;
  for (auto _ : state) {
    auto snap = nolva::panes::git::read_git_snapshot(repo.root, repo.root, cache);
    if (!snap) state.SkipWithError(snap.error().describe().c_str());
    entries = snap ? snap->entries.size() : 0;
    benchmark::DoNotOptimize(snap);
  }
  state.counters["entries"] = double(entries);
}
BENCHMARK(BM_ReadSnapshotOf5000ChangedFiles)->Unit(benchmark::kMillisecond);

void BM_ParseOutputsOf5000ChangedFiles(benchmark::State& state) {
  const auto& repo = repository();
  auto status = nolva::panes::git::run_git({"status", "--porcelain=v2", "--branch", "-z"}, repo.root);
  auto unstaged = nolva::panes::git::run_git({"diff", "--numstat", "-z"}, repo.root);
  auto staged = nolva::panes::git::run_git({"diff", "--cached", "--numstat", "-z"}, repo.root);
  if (!status || !unstaged || !staged) {
    state.SkipWithError("git failed");
    return;
  }
  for (auto _ : state) {
    auto snap = nolva::panes::git::parse_git_status(*status);
    snap.unstaged = nolva::panes::git::parse_numstat(*unstaged);
    snap.staged = nolva::panes::git::parse_numstat(*staged);
    benchmark::DoNotOptimize(snap);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) *
                          std::int64_t(status->size() + unstaged->size() + staged->size()));
}
BENCHMARK(BM_ParseOutputsOf5000ChangedFiles)->Unit(benchmark::kMicrosecond);

}  // namespace
