// Drawing text into the cell buffer: a 200x60 page of plain ASCII rows of
// four styled spans, the common road of every view, and the same page with an
// emoji cluster and an accented letter in each row; and measuring those rows.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tui/buffer.hpp"
#include "tui/width.hpp"

namespace {

constexpr std::uint16_t kWidth = 200;
constexpr std::uint16_t kHeight = 60;

std::vector<tui::Line> page(bool clusters) {
  std::vector<tui::Line> rows;
  for (int y = 0; y < kHeight; ++y) {
    const std::string n = std::to_string(y);
    std::string sentence = "the quick brown fox jumps over the lazy dog, line " + n + "; ";
    if (clusters) sentence += "\U0001F44D\U0001F3FD caf\u0065\u0301 ";
    std::string words;
    while (words.size() < 150) words += sentence;
    rows.emplace_back(std::vector<tui::Span>{
        tui::Span(" " + n + " ", tui::fg(tui::colors::DarkGray)),
        tui::Span("src/app/render.cpp", tui::fg(tui::colors::Cyan)),
        tui::Span(":  ", {}),
        tui::Span(std::move(words), tui::Style{}.add(tui::Modifier::Bold)),
    });
  }
  return rows;
}

void draw(benchmark::State& state, bool clusters) {
  const std::vector<tui::Line> rows = page(clusters);
  tui::Buffer buf(tui::Rect{0, 0, kWidth, kHeight});
  for (auto _ : state) {
    buf.reset();
    for (std::uint16_t y = 0; y < kHeight; ++y) buf.set_line(0, y, rows[y], kWidth);
    benchmark::DoNotOptimize(buf.content().data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void measure(benchmark::State& state, bool clusters) {
  std::vector<std::string> texts;
  for (const auto& row : page(clusters)) texts.push_back(row.text());
  for (auto _ : state) {
    std::size_t sum = 0;
    for (const auto& t : texts) sum += tui::str_width(t);
    benchmark::DoNotOptimize(sum);
  }
}

void BM_DrawAsciiPage(benchmark::State& state) { draw(state, false); }
void BM_DrawPageWithClusters(benchmark::State& state) { draw(state, true); }
void BM_MeasureAsciiRows(benchmark::State& state) { measure(state, false); }
void BM_MeasureRowsWithClusters(benchmark::State& state) { measure(state, true); }

}  // namespace

BENCHMARK(BM_DrawAsciiPage);
BENCHMARK(BM_DrawPageWithClusters);
BENCHMARK(BM_MeasureAsciiRows);
BENCHMARK(BM_MeasureRowsWithClusters);
