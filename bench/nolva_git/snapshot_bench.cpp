// Reading the snapshot of a repository with 5,000 changed files: the whole
// reading (git's status, both numstat runs, the cached log) and, apart, the
// parsing of the outputs git gave for it. Then a large repository whose every
// file was touched without a change of content and 1,000 of them changed
// (NOLVA_BENCH_FILES files, 100,000 by default): a whole reading of the index
// in place, the first reading through a new copy of the index and the
// readings after it, the status alone, the unstaged numstat naming the
// changed files (as a reading of a stale index runs it) and the same command
// naming none, each in the CPU time of the git it ran (its children's),
// beside the wall time.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "panes/git/index_copy.hpp"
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

// The CPU the waited-for children of this process took, user and system,
// in seconds (Linux: /proc, clock ticks of 1/100 s).
double children_cpu_seconds() {
  std::ifstream in("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
  if (f.size() < 15) return 0;
  return double(std::stoll(f[13]) + std::stoll(f[14])) / 100.0;
}

int bench_files() {
  const char* text = std::getenv("NOLVA_BENCH_FILES");
  return text ? std::atoi(text) : 100000;
}

constexpr int kChanged = 1000;

// Files of about 1 KB in folders of 20, committed; then every file touched
// (its stat data in the index stale, its content the same) and 1,000 of them,
// spread over the tree, changed in one line each.
struct TouchedRepository {
  std::filesystem::path root;
  std::vector<std::string> changed;

  TouchedRepository() {
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    std::random_device rd;
    root = std::filesystem::temp_directory_path() / ("nolva-git-touched-bench-" + std::to_string(rd()));
    const int files = bench_files();
    std::string body;
    for (int k = 0; k < 18; ++k) body += "line " + std::to_string(k) + " of a generated source file, about one kilobyte\n";
    for (int i = 0; i < files; ++i) std::ofstream(file(i, true)) << "file " << i << "\n" << body;
    git_in(root, {"init", "-q", "-b", "main"});
    // No packing started by the commit behind the benchmark's back, still
    // writing when the repository is removed.
    git_in(root, {"config", "gc.auto", "0"});
    git_in(root, {"add", "-A"});
    git_in(root, {"commit", "-q", "-m", "files"});
    const auto later = std::filesystem::file_time_type::clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < files; ++i) std::filesystem::last_write_time(file(i, false), later);
    for (int i = 0; i < files; i += std::max(1, files / kChanged)) {
      if (int(changed.size()) == kChanged) break;
      std::ofstream(file(i, false), std::ios::app) << "an edit\n";
      changed.push_back(std::filesystem::relative(file(i, false), root).generic_string());
    }
  }
  ~TouchedRepository() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  std::filesystem::path file(int i, bool make_folder) const {
    auto dir = root / "src" / ("m" + std::to_string(i / 2000)) / ("p" + std::to_string(i / 20));
    if (make_folder) std::filesystem::create_directories(dir);
    return dir / ("f" + std::to_string(i) + ".txt");
  }
};

const TouchedRepository& touched_repository() {
  static const TouchedRepository repo;
  return repo;
}

// Times `body` in wall time and in its git children's CPU time.
template <class F>
void time_git(benchmark::State& state, F body) {
  double cpu = 0;
  for (auto _ : state) {
    const double before = children_cpu_seconds();
    body();
    cpu += children_cpu_seconds() - before;
  }
  state.counters["git_cpu_s"] = benchmark::Counter(cpu / double(state.iterations()));
}

// One whole reading of the touched repository, through `copy` where given,
// else of the index in place; how many files it counted.
std::size_t read_touched(benchmark::State& state, nolva::panes::git::IndexCopy* copy, LogCache& cache) {
  const auto& repo = touched_repository();
  std::optional<nolva::panes::git::ReadIndex> index;
  if (copy && !(index = copy->prepare(repo.root, nolva::panes::git::run_git))) state.SkipWithError("no copy");
  auto snap = nolva::panes::git::read_git_snapshot(repo.root, repo.root, cache, nolva::panes::git::run_git, index);
  if (!snap) state.SkipWithError(snap.error().describe().c_str());
  return snap ? snap->unstaged.counts.size() : 0;
}

void BM_ReadSnapshotOf1000ChangedAmongTouched(benchmark::State& state) {
  LogCache cache;
  std::size_t counted = 0;
  time_git(state, [&] { counted = read_touched(state, nullptr, cache); });
  state.counters["counted"] = double(counted);
}
BENCHMARK(BM_ReadSnapshotOf1000ChangedAmongTouched)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Through the view's copy of the index: the first reading makes the copy,
// and its status refreshes it (each touched file read once) and writes it
// back; the later ones read only the changed files.
void BM_FirstReadingThroughANewIndexCopy(benchmark::State& state) {
  std::size_t counted = 0;
  time_git(state, [&] {
    auto folder = nolva::panes::git::IndexCopyFolder::create();
    nolva::panes::git::IndexCopy copy(folder);
    LogCache cache;
    counted = read_touched(state, &copy, cache);
  });
  state.counters["counted"] = double(counted);
}
BENCHMARK(BM_FirstReadingThroughANewIndexCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ReadingThroughTheIndexCopy(benchmark::State& state) {
  auto folder = nolva::panes::git::IndexCopyFolder::create();
  nolva::panes::git::IndexCopy copy(folder);
  LogCache cache;
  read_touched(state, &copy, cache);
  std::size_t counted = 0;
  time_git(state, [&] { counted = read_touched(state, &copy, cache); });
  state.counters["counted"] = double(counted);
}
BENCHMARK(BM_ReadingThroughTheIndexCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_StatusAmongTouched(benchmark::State& state) {
  const auto& repo = touched_repository();
  time_git(state, [&] { benchmark::DoNotOptimize(nolva::panes::git::run_git({"status", "--porcelain=v2", "--branch", "-z"}, repo.root)); });
}
BENCHMARK(BM_StatusAmongTouched)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_UnstagedNumstatAmongTouchedNamingThe1000Changed(benchmark::State& state) {
  const auto& repo = touched_repository();
  std::vector<std::string> args{"diff-files", "--numstat", "-z", "--no-relative", "--no-renames", "--"};
  for (const auto& path : repo.changed) args.push_back(":(top,literal)" + path);
  time_git(state, [&] { benchmark::DoNotOptimize(nolva::panes::git::run_git(args, repo.root)); });
}
BENCHMARK(BM_UnstagedNumstatAmongTouchedNamingThe1000Changed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_UnstagedNumstatAmongTouchedNamingNone(benchmark::State& state) {
  const auto& repo = touched_repository();
  time_git(state, [&] { benchmark::DoNotOptimize(nolva::panes::git::run_git({"diff-files", "--numstat", "-z"}, repo.root)); });
}
BENCHMARK(BM_UnstagedNumstatAmongTouchedNamingNone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
