// The flowchart outline. Every node is expanded at most once, so every edge
// gives one row and cycles end; depth is bounded by the node count and the
// walk keeps its own stack instead of recursing.
#include "panes/viewer/mermaid/flow/outline.hpp"

#include <algorithm>
#include <string>

#include "panes/viewer/mermaid/flow/layout.hpp"
#include "panes/viewer/mermaid/lex.hpp"
#include "text.hpp"

namespace nolva::panes::viewer::mermaid::flow {

namespace {

// Aligned puts edge labels in a column before the targets, Inline puts them in parentheses after
// the target, and Narrow drops the tree guides entirely.
enum class OutlineLayout : std::uint8_t { Aligned = 0, Inline = 1, Narrow = 2 };

std::string one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

std::string repeat(std::string_view unit, std::uint64_t n) {
  std::string out;
  for (std::uint64_t i = 0; i < n; ++i) out += unit;
  return out;
}

// visited is shared by the whole walk, so each node is expanded at most once across all trees;
// overflow records that some word could not fit its row.
struct OutlineWriter {
  std::vector<std::vector<std::uint64_t>> out_edges;
  std::vector<bool> visited;
  std::vector<tui::Line> rows;
  const FlowGraph& graph;
  const MarkdownPalette& palette;
  std::uint64_t width = 0;
  bool overflow = false;

  tui::Style text_style() const { return colour(1); }
  tui::Style muted() const { return colour(2); }
  tui::Style colour(std::size_t entry) const {
    tui::Style s;
    s.fg = palette.entry(entry);
    return s;
  }
  // The check is strict, so exactly kMaxOutlineRows rows are still allowed.
  bool too_long() const { return rows.size() > kMaxOutlineRows; }
};

void push_outline_row(OutlineWriter& w, std::vector<tui::Span> content,
                      const std::vector<tui::Span>& first, const std::vector<tui::Span>& rest) {
  // room is the width left after the continuation prefix, at least 1. With width 20 and a prefix 8
  // wide, room is 12, and a 13-column word sets overflow; the row is still written, but the
  // outline as a whole is then refused.
  std::uint64_t room = std::max<std::uint64_t>(sat_sub(w.width, spans_width(rest)), 1);
  std::size_t widest = 0;
  for (const auto& span : content) widest = widest_word(widest, span.content);
  if (widest > room) w.overflow = true;
  for (auto& line : wrap_spans(std::move(content), w.width, first, rest)) w.rows.push_back(std::move(line));
}

const char* line_glyph(LineStyle line) {
  switch (line) {
    case LineStyle::Dotted: return "┄";
    case LineStyle::Thick: return "━";
    case LineStyle::Normal: break;
  }
  return "─";
}

const char* end_glyph(const FlowEdge& e) {
  switch (e.end_mark) {
    case EdgeMark::Arrow: return "▶";
    case EdgeMark::Circle: return "●";
    case EdgeMark::Cross: return "╳";
    case EdgeMark::None: break;
  }
  // An edge with no end mark ends in its own line glyph.
  return line_glyph(e.line);
}

OutlineLayout choose_layout(const OutlineWriter& w, std::uint64_t node, std::uint64_t p,
                            std::uint64_t& label_col) {
  std::size_t targets = 0, words = 0, labels = 0;
  for (auto e : w.out_edges[node]) {
    const FlowEdge& edge = w.graph.edges[e];
    const std::string& target = w.graph.nodes[edge.to].label;
    targets = widest_word(targets, target);
    words = widest_word(words, target);
    if (edge.label) {
      words = widest_word(words, "(" + *edge.label + ")");
      labels = std::max<std::size_t>(labels, display_width(*edge.label));
    }
  }
  label_col = labels;
  // Aligned's first row is the prefix plus guide, line, space, label column, space, line, end mark
  // and space, which adds up to p + labels + 7 columns before the target. With p 4, labels 10 and
  // a widest target word of 12, 33 ≤ 40 chooses Aligned at width 40. Inline needs p + 4 columns
  // before the widest word.
  if (labels > 0 && p + std::max<std::size_t>(targets, 1) + labels + 7 <= w.width)
    return OutlineLayout::Aligned;
  if (p + std::max<std::size_t>(words, 1) + 4 <= w.width) return OutlineLayout::Inline;
  return OutlineLayout::Narrow;
}

// One pending node of the walk: whose children are written, under which
// prefix, and how far through its edges the walk has come.
struct Frame {
  std::uint64_t node;
  std::string prefix;
  std::size_t next = 0;
  OutlineLayout layout = OutlineLayout::Inline;
  std::uint64_t label_col = 0;
};

// Writes the rows of a node's outgoing edges and descends into targets not
// shown before, depth first.
void write_outline_children(OutlineWriter& w, std::uint64_t root, std::string root_prefix) {
  std::vector<Frame> stack;
  stack.push_back({root, std::move(root_prefix)});
  stack.back().layout = choose_layout(w, root, display_width(stack.back().prefix), stack.back().label_col);
  while (!stack.empty() && !w.too_long()) {
    Frame& f = stack.back();
    const auto& edges = w.out_edges[f.node];
    // Once all its edges are written, the frame is done.
    if (f.next == edges.size()) {
      stack.pop_back();
      continue;
    }
    const std::size_t k = f.next++;
    const bool last = k + 1 == edges.size();
    const FlowEdge& edge = w.graph.edges[edges[k]];
    const std::uint64_t target = edge.to;
    // seen is read before the target is marked, so a target shown earlier gets "↩" and is not
    // descended. This ends cycles and repeated subtrees.
    const bool seen = w.visited[target];
    const std::string guide = last ? "└" : "├";
    const std::string cont = last ? " " : "│";
    const std::string line = line_glyph(edge.line);
    const tui::Style end_style = edge.end_mark == EdgeMark::Cross ? w.colour(8) : w.muted();
    const std::uint64_t l = f.label_col;
    std::vector<tui::Span> first, rest;
    switch (f.layout) {
      case OutlineLayout::Aligned:
        if (edge.label) {
          first.emplace_back(f.prefix + guide + line + " ", w.muted());
          first.emplace_back(*edge.label, w.text_style());
          // l is the widest label among this node's edges, so the padding is never negative and
          // every end mark lines up in one column.
          first.emplace_back(repeat(" ", l - display_width(*edge.label)) + " " + line, w.muted());
        } else {
          // An unlabelled edge uses l + 3 line glyphs for the space, label column, space and line
          // of a labelled row, so its end mark lands in the same column.
          first.emplace_back(f.prefix + guide + line + repeat(line, l + 3), w.muted());
        }
        first.emplace_back(end_glyph(edge), end_style);
        first.emplace_back(" ", w.muted());
        // The continuation is p + 1 + l + 6 = p + l + 7 columns wide, matching the first row, so
        // wrapped text lines up under the target.
        rest.emplace_back(f.prefix + cont + repeat(" ", l + 6), w.muted());
        break;
      case OutlineLayout::Inline:
        first.emplace_back(f.prefix + guide + line, w.muted());
        first.emplace_back(end_glyph(edge), end_style);
        first.emplace_back(" ", w.muted());
        // The cont glyph plus three spaces matches the p + 4 columns of guide, line, end mark and
        // space.
        rest.emplace_back(f.prefix + cont + "   ", w.muted());
        break;
      case OutlineLayout::Narrow:
        first.emplace_back(end_glyph(edge), end_style);
        first.emplace_back(" ", w.muted());
        rest.emplace_back("  ", w.muted());
        break;
    }
    std::vector<tui::Span> content{{one_line(w.graph.nodes[target].label), w.text_style()}};
    if (f.layout != OutlineLayout::Aligned && edge.label)
      content.emplace_back(" (" + *edge.label + ")", w.text_style());
    if (seen) content.emplace_back(" ↩", w.colour(9));
    push_outline_row(w, std::move(content), first, rest);
    if (seen) continue;
    w.visited[target] = true;
    const std::uint64_t p = display_width(f.prefix);
    std::string child_prefix = f.prefix;
    // Each child level indents by four only while p + 16 fits the width. At width 40, the prefix
    // grows 0, 4, …, 24, 28 and then stays at 28, since 28 + 16 exceeds 40.
    if (p + 16 <= w.width) child_prefix += last ? "    " : "│   ";
    Frame child{target, std::move(child_prefix)};
    child.layout = choose_layout(w, target, display_width(child.prefix), child.label_col);
    // The push can reallocate the stack, which would leave f dangling.
    stack.push_back(std::move(child));  // f is not used after this
  }
}

// The graph as it is written out: control characters would take columns
// of their own on screen, so labels lose them before anything is measured.
FlowGraph drawable_copy(const FlowGraph& graph) {
  FlowGraph shown = graph;
  for (auto& node : shown.nodes) node.label = without_controls(one_line(node.label));
  for (auto& edge : shown.edges) {
    if (!edge.label) continue;
    edge.label = without_controls(*edge.label);
    // An edge label that is only white space once control characters are removed is dropped, so no
    // empty parentheses or empty column are shown.
    if (trim_white(*edge.label).empty()) edge.label.reset();
  }
  return shown;
}

}  // namespace

std::optional<std::vector<tui::Line>> flowchart_outline(const FlowGraph& source, std::uint64_t width,
                                                        const MarkdownPalette& palette) {
  const FlowGraph graph = drawable_copy(source);
  OutlineWriter w{out_edge_lists(graph), std::vector<bool>(graph.nodes.size(), false), {}, graph,
                  palette, width, false};
  std::vector<std::uint64_t> incoming(graph.nodes.size(), 0);
  for (const auto& e : graph.edges) ++incoming[e.to];
  // Nodes with no incoming edge come first, in index order, and then every node. Nodes reachable
  // only through cycles still get a tree, and visited skips the repeats.
  std::vector<std::uint64_t> candidates = zero_in_degree_nodes(incoming);
  for (std::uint64_t n = 0; n < graph.nodes.size(); ++n) candidates.push_back(n);
  for (auto n : candidates) {
    if (w.visited[n]) continue;
    // A blank row separates one tree from the next.
    if (!w.rows.empty()) w.rows.emplace_back();
    w.visited[n] = true;
    push_outline_row(w, {{one_line(graph.nodes[n].label), w.text_style()}}, {}, {});
    write_outline_children(w, n, "");
    if (w.too_long()) return std::nullopt;
  }
  // None when a word overflowed, when there were no rows, or when the row limit was passed.
  if (w.overflow || w.rows.empty() || w.too_long()) return std::nullopt;
  return std::move(w.rows);
}

}  // namespace nolva::panes::viewer::mermaid::flow
