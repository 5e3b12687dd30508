// Highlighting speed: 5,000-line C++ and Python files, line by line with the
// state carried, as the editor and the page do. bench/highlight_vs_bat.sh
// builds the same files and times bat on them beside this.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "panes/viewer/highlight.hpp"

namespace {

using namespace nolva::panes::viewer;

constexpr std::size_t kLines = 5000;

// The sample repeated to kLines lines.
std::vector<std::string> sample_lines(const char* name) {
  std::ifstream in(std::string(NOLVA_SOURCE_DIR) + "/bench/nolva_highlight/" + name);
  std::vector<std::string> one;
  for (std::string line; std::getline(in, line);) one.push_back(line);
  std::vector<std::string> out;
  while (!one.empty() && out.size() < kLines) out.push_back(one[out.size() % one.size()]);
  return out;
}

void highlight_file(benchmark::State& state, const char* sample, const char* token) {
  const auto lines = sample_lines(sample);
  if (lines.empty()) {
    state.SkipWithError("sample missing");
    return;
  }
  const SyntaxTheme theme = make_syntax_theme(syntax_for_token(token), false);
  {
    LineHighlighter warm = new_line_highlighter(theme);  // grammar loaded outside the timing
    for (const auto& l : lines) highlight_line(theme, warm, l);
  }
  for (auto _ : state) {
    LineHighlighter h = new_line_highlighter(theme);
    for (const auto& l : lines) benchmark::DoNotOptimize(highlight_line(theme, h, l));
  }
  state.counters["lines_per_second"] =
      benchmark::Counter(double(lines.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_HighlightCpp5000(benchmark::State& s) { highlight_file(s, "sample.cpp.txt", "cpp"); }
void BM_HighlightPython5000(benchmark::State& s) { highlight_file(s, "sample.py.txt", "python"); }
BENCHMARK(BM_HighlightCpp5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HighlightPython5000)->Unit(benchmark::kMillisecond);

// The first use of a syntax: its grammar read from the pack and made ready,
// and one line highlighted, as when a file is first shown. Each iteration
// takes a syntax not used before, so only the first few are timed.
void BM_FirstLineOfASyntax(benchmark::State& state) {
  const auto& syntaxes = load_highlight_assets().syntaxes.syntaxes();
  std::size_t next = 0;
  for (auto _ : state) {
    if (next == syntaxes.size()) {
      state.SkipWithError("out of syntaxes");
      break;
    }
    const SyntaxTheme theme = make_syntax_theme(&syntaxes[next++], false);
    LineHighlighter h = new_line_highlighter(theme);
    benchmark::DoNotOptimize(highlight_line(theme, h, "int x = 1; // first"));
  }
}
BENCHMARK(BM_FirstLineOfASyntax)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
