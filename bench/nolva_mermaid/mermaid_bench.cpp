// Drawing cost of the largest diagrams the limits allow: a 128-node,
// 256-edge flowchart (drawn, and shown as an outline) and a 60-message
// sequence diagram.
#include <benchmark/benchmark.h>

#include <string>

#include "panes/viewer/mermaid/mermaid.hpp"

namespace {

using nolva::panes::viewer::kDarkPalette;
using nolva::panes::viewer::mermaid::render_mermaid_block;

// Eight layers of sixteen nodes; each node feeds two of the next layer, and
// thirty-two edges skip a layer.
std::string big_flowchart(const char* direction) {
  // The text starts with the header, "flowchart LR" or "flowchart TD".
  std::string text = std::string("flowchart ") + direction + "\n";
  // Writes a node id as n<layer>_<j>, for example n3_7.
  auto add_id = [&text](int layer, int j) {
    text += 'n';
    text += std::to_string(layer);
    text += '_';
    text += std::to_string(j);
  };
  auto add_edge = [&](int l1, int j1, const char* link, int l2, int j2) {
    add_id(l1, j1);
    text += link;
    add_id(l2, j2);
    text += '\n';
  };
  // 128 declarations, each labelled "Step k" with k = layer * 16 + j, from 0 to 127. For example
  // n2_5 is Step 37.
  for (int layer = 0; layer < 8; ++layer)
    for (int j = 0; j < 16; ++j) {
      add_id(layer, j);
      text += "[Step ";
      text += std::to_string(layer * 16 + j);
      text += "]\n";
    }
  int edges = 0;
  // 7 layer pairs × 16 nodes × 2 edges = 224 edges. Each node gets a labelled solid edge to the
  // same column of the next layer and a dotted edge to the next column, where column 15 wraps to
  // 0.
  for (int layer = 0; layer + 1 < 8; ++layer)
    for (int j = 0; j < 16; ++j) {
      add_edge(layer, j, " -->|go| ", layer + 1, j);
      add_edge(layer, j, " -.-> ", layer + 1, (j + 1) % 16);
      edges += 2;
    }
  // The last 32 edges are thick and go from layer k % 6 to k % 6 + 2, skipping a layer. Targets
  // stay within layers 2..7. For k = 7 this adds n1_7 ==> n3_3, since 35 % 16 = 3.
  for (int k = 0; edges < 256; ++k, ++edges) add_edge(k % 6, k % 16, " ==> ", k % 6 + 2, (k * 5) % 16);
  return text;
}

// Six participants and 60 numbered messages in six loop blocks of ten.
std::string sequence_of_60() {
  std::string text = "sequenceDiagram\n  autonumber\n";
  const char* who[] = {"Browser", "Gateway", "Orders", "Inventory", "Payments", "Shipping"};
  for (const char* w : who) text += std::string("  participant ") + w + "\n";
  for (int i = 0; i < 60; ++i) {
    // Inside each block of ten, the loop opens at message 0, alt at 4 and else at 6. The alt
    // closes after 7 and the loop after 9, so the blocks nest and balance.
    if (i % 10 == 0) text += "  loop batch " + std::to_string(i / 10) + "\n";
    if (i % 10 == 4) text += "  alt stock available\n";
    if (i % 10 == 6) text += "  else out of stock\n";
    const char* from = who[i % 6];
    // (i * 7 + 1) % 6 equals (i + 1) % 6, so a message never goes to its sender. For i = 5,
    // Shipping sends to Browser.
    const char* to = who[(i * 7 + 1) % 6];
    text += "  ";
    text += from;
    // Every third message, where i % 3 == 0, is dotted (-->>); the rest are solid (->>).
    text += i % 3 ? "->>" : "-->>";
    text += to;
    text += ": message number ";
    text += std::to_string(i);
    text += " with a few words\n";
    if (i % 10 == 7) text += "  end\n";
    if (i % 10 == 9) text += "  end\n";
    // Notes come at i = 3, 18, 33 and 48.
    if (i % 15 == 3) text += std::string("  Note over ") + from + ": checks the request\n";
  }
  return text;
}

void BM_FlowchartDrawn(benchmark::State& state) {
  const std::string text = big_flowchart("LR");
  // One render at 600 columns runs before timing. The benchmark is skipped if it yields nothing or
  // more than 240 entries.
  auto first = render_mermaid_block(text, 600, kDarkPalette);
  if (!first || first->size() > 240) state.SkipWithError("no drawing");
  for (auto _ : state) benchmark::DoNotOptimize(render_mermaid_block(text, 600, kDarkPalette));
}
BENCHMARK(BM_FlowchartDrawn);

void BM_FlowchartOutline(benchmark::State& state) {
  const std::string text = big_flowchart("TD");
  // The same chart top-down at 120 columns, checked once before timing.
  if (!render_mermaid_block(text, 120, kDarkPalette)) state.SkipWithError("no outline");
  for (auto _ : state) benchmark::DoNotOptimize(render_mermaid_block(text, 120, kDarkPalette));
}
BENCHMARK(BM_FlowchartOutline);

void BM_SequenceOf60(benchmark::State& state) {
  const std::string text = sequence_of_60();
  // Width 80 or 200 from the Arg calls, narrowed to the uint16_t the renderer takes.
  const auto width = std::uint16_t(state.range(0));
  if (!render_mermaid_block(text, width, kDarkPalette)) state.SkipWithError("nothing drawn");
  for (auto _ : state) benchmark::DoNotOptimize(render_mermaid_block(text, width, kDarkPalette));
}
BENCHMARK(BM_SequenceOf60)->Arg(80)->Arg(200);

}  // namespace
