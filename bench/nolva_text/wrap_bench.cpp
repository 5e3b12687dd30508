// Word-wrapping a page of plain ASCII prose into 100-column rows, as the
// files view and the ask view lay out a paragraph, beside the same prose with
// an emoji cluster in every sentence.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "text.hpp"

namespace {

std::vector<tui::Span> prose(bool clusters) {
  std::string text;
  for (int i = 0; text.size() < 64 * 1024; ++i) {
    text += "Sentence " + std::to_string(i) + " says a few plain words about **nothing** at all";
    text += clusters ? " \U0001F468\u200D\U0001F4BB. " : ". ";
  }
  return {tui::Span(std::move(text), {})};
}

void wrap(benchmark::State& state, bool clusters) {
  const std::vector<tui::Span> spans = prose(clusters);
  nolva::StyledRows rows;
  for (auto _ : state) {
    rows.clear();
    nolva::wrap_spans_into(rows, spans, 100, {}, {});
    benchmark::DoNotOptimize(rows.size());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(spans[0].content.size()));
}

void BM_WrapAsciiProse(benchmark::State& state) { wrap(state, false); }
void BM_WrapProseWithClusters(benchmark::State& state) { wrap(state, true); }

}  // namespace

BENCHMARK(BM_WrapAsciiProse);
BENCHMARK(BM_WrapProseWithClusters);
