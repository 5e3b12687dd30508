// Flowchart drawing: sizing first (so a drawing that cannot fit is refused
// before anything is painted), then boxes, edges and the back-edge list.
#include "panes/viewer/mermaid/flow/draw.hpp"

#include <algorithm>

#include "panes/viewer/mermaid/flow/grid.hpp"
#include "panes/viewer/mermaid/flow/route.hpp"
#include "panes/viewer/mermaid/lex.hpp"
#include "text.hpp"
#include "tui/buffer.hpp"

namespace nolva::panes::viewer::mermaid::flow {

namespace {

struct BoxGlyphs {
  char32_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};

// Square and any style not listed fall through to light square corners.
BoxGlyphs box_glyphs(BoxStyle style) {
  switch (style) {
    case BoxStyle::Rounded: return {U'╭', U'╮', U'╰', U'╯', U'─', U'│'};
    case BoxStyle::Double: return {U'╔', U'╗', U'╚', U'╝', U'═', U'║'};
    case BoxStyle::Square: break;
  }
  return {U'┌', U'┐', U'└', U'┘', U'─', U'│'};
}

void draw_box(FlowGrid& grid, std::uint64_t top, std::uint64_t left, std::uint64_t height,
              std::uint64_t width, BoxStyle style, const std::vector<std::string>& lines) {
  // Checked first because bottom and right are computed as top + height - 1, which would wrap at
  // zero.
  if (height == 0 || width == 0) return;
  BoxGlyphs g = box_glyphs(style);
  std::uint64_t bottom = top + height - 1, right = left + width - 1;
  for (std::uint64_t c = left; c <= right; ++c) {
    grid.set(top, c, g.horizontal, CellKind::Border);
    grid.set(bottom, c, g.horizontal, CellKind::Border);
  }
  for (std::uint64_t r = top; r <= bottom; ++r) {
    grid.set(r, left, g.vertical, CellKind::Border);
    grid.set(r, right, g.vertical, CellKind::Border);
  }
  // Corners are set after the edges so they overwrite the edge glyphs there.
  grid.set(top, left, g.top_left, CellKind::Border);
  grid.set(top, right, g.top_right, CellKind::Border);
  grid.set(bottom, left, g.bottom_left, CellKind::Border);
  grid.set(bottom, right, g.bottom_right, CellKind::Border);
  // Label rows are centred in the inner area, rounding down: height 5 with one row puts it at top
  // + 2; width 9 with a 3-wide row starts at left + 3, leaving two blank cells on each side inside
  // the border.
  std::uint64_t first = top + 1 + sat_sub(height, 2 + lines.size()) / 2;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::uint64_t lw = display_width(lines[i]);
    put_grid_text(grid, first + i, left + 2 + sat_sub(width, 4 + lw) / 2, lines[i]);
  }
}

}  // namespace

char32_t straight_glyph(LineStyle line, bool vertical_run) {
  switch (line) {
    case LineStyle::Dotted: return vertical_run ? U'┊' : U'┄';
    case LineStyle::Thick: return vertical_run ? U'┃' : U'━';
    case LineStyle::Normal: break;
  }
  return vertical_run ? U'│' : U'─';
}

std::vector<std::string> wrap_node_label(std::string_view label, std::uint64_t wrap_width,
                                         bool vertical, std::uint64_t width) {
  // widest is at least 1, so the loop below ends before w can reach 0.
  const std::uint64_t widest = std::max<std::uint64_t>(widest_word(0, label), 1);
  const std::uint64_t v = vertical ? 1 : 0;
  // Wrap widths are tried from wrap_width downward. An attempt is kept once w reaches the widest
  // word, or once the widest row, made odd in vertical flows, plus 4 fits `width`, matching the
  // box width draw_flowchart computes.
  for (std::uint64_t w = wrap_width;; --w) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= label.size()) {
      std::size_t nl = label.find('\n', start);
      std::string_view piece =
          label.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
      // Blank pieces between newlines add no rows; an empty label still gives one empty row.
      if (!trim_white(piece).empty()) {
        for (const auto& row : wrap_spans({tui::Span(std::string(piece))}, w, {}, {})) {
          std::string text(trim_white(row.text()));
          if (!text.empty()) lines.push_back(std::move(text));
        }
      }
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
    if (lines.empty()) lines.emplace_back();
    if (w <= widest || (widest_line(lines) | v) + 4 <= width) return lines;
  }
}

std::vector<tui::Line> back_edge_lines(const FlowGraph& graph, const FlowEdge& edge,
                                       std::uint64_t width, const MarkdownPalette& palette) {
  // Entries 1, 2 and 9 are the text, muted and level-1 heading colours.
  tui::Style text, muted, heading;
  text.fg = palette.entry(1);
  muted.fg = palette.entry(2);
  heading.fg = palette.entry(9);
  std::vector<tui::Span> spans{{"↩ ", heading}, {graph.nodes[edge.from].label, text}, {" ─", muted}};
  if (edge.label) {
    spans.emplace_back(" ", muted);
    spans.emplace_back(*edge.label, text);
    spans.emplace_back(" ─", muted);
  }
  spans.emplace_back("▶ ", muted);
  spans.emplace_back(graph.nodes[edge.to].label, text);
  // Control characters are stripped from every span before wrapping; continuation rows are
  // indented two spaces.
  for (auto& span : spans) span.content = without_controls(span.content);
  const tui::Span rest[] = {tui::Span("  ", muted)};
  return wrap_spans(std::move(spans), width, {}, rest);
}

std::optional<std::vector<tui::Line>> draw_flowchart(const FlowGraph& graph,
                                                     const FlowLayout& layout,
                                                     FlowDirection direction, std::uint64_t width,
                                                     const MarkdownPalette& palette) {
  const bool vertical = is_vertical(direction);
  const bool mirrored = is_mirrored(direction);

  // 1-2. Words that can never fit.
  for (std::size_t e = 0; e < graph.edges.size(); ++e)
    if (layout.ignored[e] && graph.edges[e].label &&
        widest_word(0, *graph.edges[e].label) > sat_sub(width, 2))
      return std::nullopt;
  // Borders and padding take 4 columns and a label needs at least 3, so widths under 7 are
  // refused.
  if (sat_sub(width, 4) < 3) return std::nullopt;
  // The wrap width is also capped at kMaxWrapWidth, and any node word wider than it refuses the
  // drawing.
  const std::uint64_t wrap0 = std::min(sat_sub(width, 4), kMaxWrapWidth);
  for (const auto& node : graph.nodes)
    if (widest_word(0, node.label) > wrap0) return std::nullopt;

  // 3-4. Labels and their sizes.
  std::vector<std::vector<std::string>> labels;
  std::vector<std::uint64_t> label_w, label_h;
  for (const auto& node : graph.nodes) {
    labels.push_back(wrap_node_label(node.label, wrap0, vertical, width));
    label_w.push_back(widest_line(labels.back()));
    // An empty label still counts as one row tall.
    label_h.push_back(std::max<std::uint64_t>(labels.back().size(), 1));
  }

  // 5-7. Bands and slots.
  const std::size_t layer_count = layout.layers.size();
  std::vector<LayerBand> bands(layer_count);
  std::vector<std::vector<SlotPlace>> places(layer_count);
  std::vector<std::uint64_t> spans(layer_count, 0);
  std::uint64_t across = 0;
  for (std::size_t l = 0; l < layer_count; ++l) {
    std::uint64_t largest = 0;
    const auto& slots = layout.layers[l];
    places[l].resize(slots.size());
    for (std::size_t s = 0; s < slots.size(); ++s) {
      // A dummy slot is an edge passing through the layer and takes a single cell.
      if (slots[s].kind == LayerSlot::Kind::Dummy) {
        places[l][s].size = 1;
        continue;
      }
      auto n = slots[s].index;
      largest = std::max(largest, vertical ? label_h[n] : label_w[n]);
      // Label sizes are made odd so each box has one middle cell for its centre; the box adds 4
      // across for borders and padding in vertical flows, 2 in horizontal ones. Two nodes of
      // widths 4 and 7 in a vertical layer take 9 and 11 cells.
      places[l][s].size = vertical ? (label_w[n] | 1) + 4 : (label_h[n] | 1) + 2;
    }
    // Thickness along the flow is the largest label extent plus room for the borders.
    bands[l].thickness = largest + (vertical ? 2 : 4);
    for (const auto& p : places[l]) spans[l] += p.size;
    // Slots are 2 cells apart, so the example layer spans 9 + 11 + 2 = 22.
    spans[l] += 2 * sat_sub(slots.size(), 1);
    across = std::max(across, spans[l]);
  }
  for (std::size_t l = 0; l < layer_count; ++l) {
    std::vector<std::uint64_t> by_layer_position(places[l].size());
    // positions maps each slot to its place in the layer; it is inverted here to walk slots in
    // that order.
    for (std::size_t s = 0; s < places[l].size(); ++s) by_layer_position[layout.positions[l][s]] = s;
    // Every layer is centred within the widest one.
    std::uint64_t at = (across - spans[l]) / 2;
    for (auto s : by_layer_position) {
      auto& p = places[l][s];
      p.start = at;
      // A node's centre is its middle cell; a dummy's is its only cell.
      p.centre = layout.layers[l][s].kind == LayerSlot::Kind::Node ? at + p.size / 2 : at;
      at += p.size + 2;
    }
  }

  // 8. Gaps.
  std::vector<GapLayout> gaps(layer_count > 0 ? layer_count - 1 : 0);
  for (std::size_t g = 0; g < gaps.size(); ++g) {
    auto& gap = gaps[g];
    std::uint64_t tracks = 0, widest_label = 0;
    bool all_normal = true;
    for (std::size_t si = 0; si < layout.segments.size(); ++si) {
      const auto& seg = layout.segments[si];
      if (seg.layer != g) continue;
      const auto& edge = graph.edges[seg.edge];
      gap.segments.push_back(si);
      bool labelled_first = seg.first && edge.label.has_value();
      // A segment needs a track when its two ends do not line up or, in vertical flows, when it is
      // the first segment of a labelled edge; tracks are numbered in the order met.
      bool needed = places[g][seg.upper_slot].centre != places[g + 1][seg.lower_slot].centre ||
                    (vertical && labelled_first);
      gap.tracks.push_back({needed, needed ? tracks : 0});
      if (needed) ++tracks;
      if (labelled_first) widest_label = std::max<std::uint64_t>(widest_label, display_width(*edge.label));
      all_normal &= edge.line == LineStyle::Normal;
    }
    // Label room is kept only in horizontal flows, once on each side: 2 tracks and a widest label
    // of 5 give room 7 and a gap size of 2 + 14 + 1 = 17.
    gap.label_room = vertical || widest_label == 0 ? 0 : widest_label + 2;
    // Vertical gaps holding only normal lines may be 1 cell; all others need at least 2.
    std::uint64_t least = vertical && all_normal ? 1 : 2;
    gap.size = std::max(tracks + 2 * gap.label_room + 1, least);
  }

  // 9. Flow positions, turned around in the mirrored directions.
  std::uint64_t flow = 0;
  // Bands and gaps alternate along the flow; the last layer has no gap after it.
  for (std::size_t l = 0; l < layer_count; ++l) {
    bands[l].start = flow;
    flow += bands[l].thickness;
    if (l < gaps.size()) {
      gaps[l].start = flow;
      flow += gaps[l].size;
    }
  }
  const std::uint64_t total = flow;
  if (mirrored) {
    // Mirroring reflects each interval: with total 20, a band at 0 of thickness 5 moves to 15.
    for (auto& b : bands) b.start = total - b.start - b.thickness;
    for (auto& g : gaps) g.start = total - g.start - g.size;
  }

  // 10-11. Limits and the grid.
  const std::uint64_t across_extent = vertical ? across : total;
  const std::uint64_t down_extent = vertical ? total : across;
  // In vertical flows the layers run across the page and the flow runs down; horizontal flows swap
  // the two, and either extent over its limit refuses the drawing.
  if (across_extent > width || down_extent > kMaxDrawingRows) return std::nullopt;
  // The grid always spans the full width, whatever the drawing needs.
  FlowGrid grid(down_extent, width);

  // 12. Boxes and passing lines.
  for (std::size_t l = 0; l < layer_count; ++l) {
    const auto& band = bands[l];
    for (std::size_t s = 0; s < layout.layers[l].size(); ++s) {
      const auto& slot = layout.layers[l][s];
      const auto& place = places[l][s];
      if (slot.kind == LayerSlot::Kind::Dummy) {
        // For a dummy, slot.index names the edge, and its line style picks the glyph drawn through
        // the band.
        char32_t glyph = straight_glyph(graph.edges[slot.index].line, vertical);
        for (std::uint64_t f = band.start; f < band.start + band.thickness; ++f) {
          auto p = grid_point(direction, f, place.start);
          grid.set(p.row, p.col, glyph, CellKind::EdgeLine);
        }
        continue;
      }
      auto p = grid_point(direction, band.start, place.start);
      // Height and width swap with the direction: in vertical flows the band thickness is the box
      // height.
      std::uint64_t height = vertical ? band.thickness : place.size;
      std::uint64_t box_width = vertical ? place.size : band.thickness;
      draw_box(grid, p.row, p.col, height, box_width, graph.nodes[slot.index].style, labels[slot.index]);
    }
  }

  // 13-14. Edges, then rows.
  for (std::size_t g = 0; g < gaps.size(); ++g)
    if (!draw_gap_edges(grid, graph, layout, direction, gaps[g], places[g], places[g + 1], bands[g]))
      return std::nullopt;
  std::vector<tui::Line> lines = grid_to_lines(grid, palette);

  // 15-16. The edges left out, listed below.
  bool any_ignored = std::find(layout.ignored.begin(), layout.ignored.end(), true) != layout.ignored.end();
  // A blank row separates the drawing from the list; the row cap is checked after each edge so a
  // long list stops early.
  if (any_ignored) {
    lines.emplace_back();
    for (std::size_t e = 0; e < graph.edges.size(); ++e) {
      if (!layout.ignored[e]) continue;
      for (auto& line : back_edge_lines(graph, graph.edges[e], width, palette)) lines.push_back(std::move(line));
      if (lines.size() > kMaxDrawingRows) return std::nullopt;
    }
  }
  // Also covers drawings with no left-out edges.
  if (lines.size() > kMaxDrawingRows) return std::nullopt;
  return lines;
}

}  // namespace nolva::panes::viewer::mermaid::flow
