// Flowchart layering and ordering in unsigned integers only, so one text
// always gives one picture.
#include "panes/viewer/mermaid/flow/layout.hpp"

#include <algorithm>
#include <deque>
#include <utility>

#include "panes/viewer/mermaid/flow/draw.hpp"
#include "panes/viewer/mermaid/flow/outline.hpp"

namespace nolva::panes::viewer::mermaid::flow {

namespace {

// Depth-first colours: White is not yet reached, Grey is on the stack, and Black is finished.
enum class Colour : std::uint8_t { White, Grey, Black };

// Iterative depth-first search; an edge to a grey node points back.
std::vector<bool> find_back_edges(const FlowGraph& graph) {
  // Roots are taken in node order and each node's edges in ascending order, so the same graph
  // always yields the same back edges.
  auto out = out_edge_lists(graph);
  std::vector<bool> ignored(graph.edges.size(), false);
  std::vector<Colour> colour(graph.nodes.size(), Colour::White);
  std::vector<std::pair<std::uint64_t, std::size_t>> stack;
  for (std::uint64_t root = 0; root < graph.nodes.size(); ++root) {
    if (colour[root] != Colour::White) continue;
    colour[root] = Colour::Grey;
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
      // The frame is looked up again on each pass because pushing a child can reallocate the
      // stack.
      auto& [u, i] = stack.back();
      if (i == out[u].size()) {
        colour[u] = Colour::Black;
        stack.pop_back();
        continue;
      }
      // The cursor advances before any push, so the frame resumes at the next edge when it is on
      // top again.
      std::uint64_t e = out[u][i++];
      std::uint64_t v = graph.edges[e].to;
      if (colour[v] == Colour::White) {
        colour[v] = Colour::Grey;
        stack.emplace_back(v, 0);
      } else if (colour[v] == Colour::Grey) {
        // An edge to a Grey node closes a cycle; a self-loop counts because its node is Grey.
        // Edges to Black nodes are kept.
        ignored[e] = true;
      }
    }
  }
  return ignored;
}

std::vector<std::uint64_t> assign_ranks(const FlowGraph& graph, const std::vector<bool>& ignored) {
  // Kahn's algorithm over the kept edges only; taking the maximum gives the longest-path rank. For
  // a→b, b→c and a→c, c gets rank 2, not 1.
  auto out = out_edge_lists(graph);
  std::vector<std::uint64_t> incoming(graph.nodes.size(), 0);
  for (std::size_t e = 0; e < graph.edges.size(); ++e)
    if (!ignored[e]) ++incoming[graph.edges[e].to];
  auto start = zero_in_degree_nodes(incoming);
  std::deque<std::uint64_t> queue(start.begin(), start.end());
  std::vector<std::uint64_t> rank(graph.nodes.size(), 0);
  while (!queue.empty()) {
    std::uint64_t u = queue.front();
    queue.pop_front();
    for (auto e : out[u]) {
      if (ignored[e]) continue;
      std::uint64_t v = graph.edges[e].to;
      rank[v] = std::max(rank[v], rank[u] + 1);
      if (--incoming[v] == 0) queue.push_back(v);
    }
  }
  return rank;
}

// One downward sweep; each layer is ordered by the mean position of what
// feeds it, scaled by 64 and ties broken by slot index.
void order_layers(FlowLayout& layout) {
  // Layer 0 keeps its slot order. Each later layer reads the positions its upper layer received
  // earlier in this same sweep.
  for (std::size_t layer = 1; layer < layout.layers.size(); ++layer) {
    std::size_t n = layout.layers[layer].size();
    std::vector<std::uint64_t> sum(n, 0), count(n, 0);
    for (const auto& seg : layout.segments) {
      if (seg.layer != layer - 1) continue;
      sum[seg.lower_slot] += layout.positions[layer - 1][seg.upper_slot];
      ++count[seg.lower_slot];
    }
    // The key is scaled by 64 so that fractional means stay distinct: feeders at positions 0 and 1
    // give 32 rather than 0, which would tie with a feeder at 0 alone. Slots with no feeder get
    // key 0 and come first.
    auto by_barycenter = [&](std::uint64_t s) { return count[s] ? sum[s] * 64 / count[s] : 0; };
    std::vector<std::uint64_t> order(n);
    for (std::size_t s = 0; s < n; ++s) order[s] = s;
    std::stable_sort(order.begin(), order.end(), [&](std::uint64_t a, std::uint64_t b) {
      auto ka = by_barycenter(a), kb = by_barycenter(b);
      return ka != kb ? ka < kb : a < b;
    });
    // positions is indexed by slot and holds that slot's place in the layer.
    for (std::size_t k = 0; k < n; ++k) layout.positions[layer][order[k]] = k;
  }
}

}  // namespace

std::vector<std::vector<std::uint64_t>> out_edge_lists(const FlowGraph& graph) {
  std::vector<std::vector<std::uint64_t>> out(graph.nodes.size());
  // Edges are visited in index order, so each list is ascending.
  for (std::size_t e = 0; e < graph.edges.size(); ++e) out[graph.edges[e].from].push_back(e);
  return out;
}

std::vector<std::uint64_t> zero_in_degree_nodes(const std::vector<std::uint64_t>& counts) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < counts.size(); ++i)
    if (counts[i] == 0) out.push_back(i);
  return out;
}

FlowLayout layout_flowchart(const FlowGraph& graph) {
  FlowLayout layout;
  layout.ignored = find_back_edges(graph);
  auto rank = assign_ranks(graph, layout.ignored);
  std::uint64_t top = 0;
  for (auto r : rank) top = std::max(top, r);
  // A graph with no nodes gets no layers, because top would otherwise yield one empty layer.
  layout.layers.resize(graph.nodes.empty() ? 0 : top + 1);
  std::vector<std::uint64_t> slot_of(graph.nodes.size());
  for (std::uint64_t n = 0; n < graph.nodes.size(); ++n) {
    slot_of[n] = layout.layers[rank[n]].size();
    layout.layers[rank[n]].push_back({LayerSlot::Kind::Node, n});
  }
  // A kept edge from rank 0 to rank 3 adds dummy slots in layers 1 and 2 and three segments, one
  // per gap from layer 0 to layer 2. The first segment is marked first, the last is marked last,
  // and each segment's lower slot becomes the next segment's upper slot.
  for (std::uint64_t e = 0; e < graph.edges.size(); ++e) {
    if (layout.ignored[e]) continue;
    std::uint64_t u = graph.edges[e].from, v = graph.edges[e].to;
    std::uint64_t prev = slot_of[u];
    for (std::uint64_t l = rank[u]; l < rank[v]; ++l) {
      std::uint64_t lower;
      if (l + 1 == rank[v]) {
        lower = slot_of[v];
      } else {
        lower = layout.layers[l + 1].size();
        layout.layers[l + 1].push_back({LayerSlot::Kind::Dummy, e});
      }
      layout.segments.push_back({e, l, prev, lower, l == rank[u], l + 1 == rank[v]});
      prev = lower;
    }
  }
  // Positions start equal to slot indices before the sweep reorders them.
  layout.positions.resize(layout.layers.size());
  for (std::size_t l = 0; l < layout.layers.size(); ++l)
    for (std::size_t s = 0; s < layout.layers[l].size(); ++s) layout.positions[l].push_back(s);
  order_layers(layout);
  return layout;
}

std::optional<std::vector<tui::Line>> render_flowchart(FlowDirection direction,
                                                       const std::vector<std::string>& body,
                                                       std::uint16_t width,
                                                       const MarkdownPalette& palette) {
  auto graph = parse_flowchart(body);
  // A failed parse or a graph with no nodes gives none; otherwise the drawing is tried first, and
  // the outline, which may itself be none, is the fallback.
  if (!graph || graph->nodes.empty()) return std::nullopt;
  FlowLayout layout = layout_flowchart(*graph);
  if (auto drawing = draw_flowchart(*graph, layout, direction, width, palette)) return drawing;
  return flowchart_outline(*graph, width, palette);
}

}  // namespace nolva::panes::viewer::mermaid::flow
