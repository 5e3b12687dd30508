// Edge routing: lines are gathered per cell with direction bits first, so
// crossing and merging lines become one junction glyph.
#include "panes/viewer/mermaid/flow/route.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "panes/viewer/mermaid/lex.hpp"

namespace nolva::panes::viewer::mermaid::flow {

namespace {

// Per flow direction: `along` is the bit pair of a straight run and `across` the pair of a jog.
// `back` is the side facing the upper layer and `forward` the side facing the lower. The glyph
// fields are the arrow head, the tee drawn on the source box's face and its double-box form, and
// the head used when both ends are marked.
struct DirectionGlyphs {
  std::uint8_t along, across, back, forward;
  char32_t head, exit_tee, double_exit_tee, two_headed;
};

// TD, and any value not listed, gets the glyphs from the final return.
DirectionGlyphs glyphs_of(FlowDirection d) {
  switch (d) {
    case FlowDirection::BT: return {kUp | kDown, kLeft | kRight, kDown, kUp, U'▲', U'┴', U'╧', U'↕'};
    case FlowDirection::LR: return {kLeft | kRight, kUp | kDown, kLeft, kRight, U'▶', U'├', U'╟', U'↔'};
    case FlowDirection::RL: return {kLeft | kRight, kUp | kDown, kRight, kLeft, U'◀', U'┤', U'╢', U'↔'};
    case FlowDirection::TD: break;
  }
  return {kUp | kDown, kLeft | kRight, kUp, kDown, U'▼', U'┬', U'╤', U'↕'};
}

// Meant for single bits. Every value other than kUp, kDown or kLeft maps to kLeft, so kRight gives
// kLeft.
std::uint8_t opposite(std::uint8_t side) {
  switch (side) {
    case kUp: return kDown;
    case kDown: return kUp;
    case kLeft: return kRight;
    default: return kLeft;
  }
}

// An end glyph held back until the line map is written, so that it overwrites whatever junction
// glyph lands on its cell.
struct PendingMark {
  std::uint64_t row = 0, col = 0;
  char32_t glyph = 0;
  CellKind kind = CellKind::EdgeLine;
};

// Collects direction bits per cell and turns them into glyphs only in write(), so crossing and
// merging segments share one junction glyph. gap_ is held by reference and must outlive the
// painter.
class GapPainter {
 public:
  GapPainter(FlowDirection d, const GapLayout& gap) : dir_(d), gap_(gap) {}

  // Turns an offset into the gap into a flow coordinate. Mirrored directions count from the far
  // end: with start 10 and size 4, offset 0 is 13 when mirrored and 10 otherwise.
  std::uint64_t flow_at(std::uint64_t k) const {
    return is_mirrored(dir_) ? gap_.start + gap_.size - 1 - k : gap_.start + k;
  }
  GridPoint at(std::uint64_t k, std::uint64_t across) const {
    return grid_point(dir_, flow_at(k), across);
  }
  // A new cell takes this segment's style. A later segment with another style keeps that first
  // style but sets mixed.
  void mark(std::uint64_t k, std::uint64_t across, std::uint8_t bits, LineStyle line) {
    auto p = at(k, across);
    auto [it, fresh] = cells_.try_emplace({p.row, p.col}, LineCell{line, 0, false});
    it->second.bits |= bits;
    if (it->second.line != line) it->second.mixed = true;
  }
  // Marks the half-open range [from, to).
  void mark_run(std::uint64_t from, std::uint64_t to, std::uint64_t across, std::uint8_t bits,
                LineStyle line) {
    for (std::uint64_t k = from; k < to; ++k) mark(k, across, bits, line);
  }
  void write(FlowGrid& grid) const {
    for (const auto& [cell, line] : cells_)
      grid.set(cell.first, cell.second, junction_glyph(line), CellKind::EdgeLine);
  }

 private:
  FlowDirection dir_;
  const GapLayout& gap_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, LineCell> cells_;
};

// Vertical flows use one row, at the jog track or at label_room when there is none. The candidates
// are: centred between u and l when the label fits there, two columns right of the wider one, and
// left of the narrower one. Example: u = 3, l = 12, w = 4 gives column 6, then column 14; 3 < 5
// rules out the left.
std::vector<GridPoint> label_candidates(FlowDirection dir, const GapPainter& painter,
                                        const GapLayout& gap, std::uint64_t u, std::uint64_t l,
                                        std::optional<std::uint64_t> track, std::uint64_t w) {
  std::vector<GridPoint> out;
  if (is_vertical(dir)) {
    std::uint64_t row = painter.flow_at(gap.label_room + track.value_or(0));
    std::uint64_t lo = std::min(u, l), hi = std::max(u, l);
    if (u != l && hi - lo - 1 >= w) out.push_back({row, lo + 1 + (hi - lo - 1 - w) / 2});
    out.push_back({row, hi + 2});
    if (lo >= w + 1) out.push_back({row, lo - w - 1});
    return out;
  }
  const std::uint64_t s = gap.size;
  // Horizontal flows: b is the jog offset, or the end-mark offset s - 1 without a track. The first
  // candidate sits on row u at offsets [1, 1 + w) before b. The second sits on row l at [b + 2, b
  // + 2 + w), which must end before s - 1.
  const std::uint64_t b = track ? gap.label_room + *track : s - 1;
  const bool mirrored = is_mirrored(dir);
  // A run of offsets [first, first + w) given by its leftmost column.
  auto run_start = [&](std::uint64_t first) {
    // In mirrored flows, offsets grow leftward, so the run's leftmost column is its last offset.
    // max(w, 1) keeps w = 0 from stepping back one.
    return mirrored ? painter.flow_at(first + std::max<std::uint64_t>(w, 1) - 1) : painter.flow_at(first);
  };
  if (b > 0 && w <= b - 1) out.push_back({u, run_start(1)});
  if (track && b + 1 < s - 1 && w + b + 3 <= s) out.push_back({l, run_start(b + 2)});
  return out;
}

}  // namespace

// The bits pick the shape. The style applies only when the cell is not mixed, and dotted affects
// only straight glyphs; corners and tees are normal or heavy. A cell with no left or right bit is
// drawn as a vertical line.
char32_t junction_glyph(const LineCell& cell) {
  const bool heavy = cell.line == LineStyle::Thick && !cell.mixed;
  const bool dotted = cell.line == LineStyle::Dotted && !cell.mixed;
  const LineStyle straight = heavy ? LineStyle::Thick : dotted ? LineStyle::Dotted : LineStyle::Normal;
  const bool up = cell.bits & kUp, down = cell.bits & kDown;
  const bool left = cell.bits & kLeft, right = cell.bits & kRight;
  if (!left && !right) return straight_glyph(straight, true);
  if (!up && !down) return straight_glyph(straight, false);
  if (up && down && left && right) return heavy ? U'╋' : U'┼';
  if (up && down) return left ? (heavy ? U'┫' : U'┤') : (heavy ? U'┣' : U'├');
  if (left && right) return down ? (heavy ? U'┳' : U'┬') : (heavy ? U'┻' : U'┴');
  // Two bits make a corner: down with right gives ╭ (or ┏ when heavy).
  if (down) return right ? (heavy ? U'┏' : U'╭') : (heavy ? U'┓' : U'╮');
  return right ? (heavy ? U'┗' : U'╰') : (heavy ? U'┛' : U'╯');
}

// A zero-width label takes the first candidate unchecked. Every other cell of the run must be
// inside the grid and either empty or the plain horizontal glyph of the label's edge style. A run
// over a junction, box or mark is therefore rejected.
std::optional<GridPoint> find_free_label_run(const std::vector<GridPoint>& candidates,
                                             std::string_view label, const FlowGrid& grid,
                                             char32_t horizontal_glyph) {
  const std::uint64_t w = display_width(label);
  for (const auto& c : candidates) {
    if (w == 0) return c;
    if (c.row >= grid.rows) continue;
    bool fits = true;
    for (std::uint64_t k = 0; k < w && fits; ++k) {
      std::uint64_t col = c.col + k;
      if (col >= grid.cols) {
        fits = false;
        break;
      }
      CellKind kind = grid.kind_at(c.row, col);
      fits = kind == CellKind::Empty ||
             (kind == CellKind::EdgeLine && grid.at(c.row, col) == horizontal_glyph);
    }
    if (fits) return c;
  }
  return std::nullopt;
}

// Lines for all segments are gathered before any is written, so shared cells become junctions. End
// marks go over the lines, and labels are placed last so the free-space check sees the final
// cells.
bool draw_gap_edges(FlowGrid& grid, const FlowGraph& graph, const FlowLayout& layout,
                    FlowDirection direction, const GapLayout& gap,
                    const std::vector<SlotPlace>& upper, const std::vector<SlotPlace>& lower,
                    const LayerBand& upper_band) {
  const DirectionGlyphs dg = glyphs_of(direction);
  const bool vertical = is_vertical(direction);
  const std::uint64_t s = gap.size;
  GapPainter painter(direction, gap);
  std::vector<PendingMark> pending;

  // Pass 1: segments.
  for (std::size_t i = 0; i < gap.segments.size(); ++i) {
    const EdgeSegment& seg = layout.segments[gap.segments[i]];
    const FlowEdge& edge = graph.edges[seg.edge];
    const std::uint64_t u = upper[seg.upper_slot].centre;
    const std::uint64_t l = lower[seg.lower_slot].centre;
    // The segment leaves its source box here. The exit tee replaces the border cell on the face
    // toward the gap: the band's last row or column, or its first when mirrored.
    if (seg.first) {
      std::uint64_t face = is_mirrored(direction) ? upper_band.start
                                                  : upper_band.start + upper_band.thickness - 1;
      auto p = grid_point(direction, face, u);
      bool twin = graph.nodes[edge.from].style == BoxStyle::Double;
      grid.set(p.row, p.col, twin ? dg.double_exit_tee : dg.exit_tee, CellKind::Border);
    }
    const std::uint64_t last_line = s > 0 ? s - 1 : 0;  // offset S - 1 holds the end mark
    if (!gap.tracks[i].needed) {
      painter.mark_run(0, last_line, u, dg.along, edge.line);
    } else {
      // The jog happens at offset j, after the label_room offsets, on this segment's own track.
      const std::uint64_t j = gap.label_room + gap.tracks[i].number;
      painter.mark_run(0, j, u, dg.along, edge.line);
      if (u == l) {
        painter.mark_run(j, last_line, u, dg.along, edge.line);
      } else {
        // The jog side points from u toward l across the flow. For example, TD with u = 2 and l =
        // 6 gives ╰ at column 2, a horizontal run over 3 to 5, and ╮ at column 6.
        std::uint8_t jog = vertical ? (l > u ? kRight : kLeft) : (l > u ? kDown : kUp);
        painter.mark(j, u, dg.back | jog, edge.line);
        for (std::uint64_t c = std::min(u, l) + 1; c < std::max(u, l); ++c)
          painter.mark(j, c, dg.across, edge.line);
        painter.mark(j, l, opposite(jog) | dg.forward, edge.line);
        painter.mark_run(j + 1, last_line, l, dg.along, edge.line);
      }
    }
    // Segments that are not last end in a plain line, so the edge continues into the next gap.
    char32_t glyph = straight_glyph(edge.line, vertical);
    CellKind kind = CellKind::EdgeLine;
    if (seg.last) {
      switch (edge.end_mark) {
        // An arrow becomes two-headed only when the edge also has a start mark.
        case EdgeMark::Arrow: glyph = edge.start_mark != EdgeMark::None ? dg.two_headed : dg.head; break;
        case EdgeMark::Circle: glyph = U'●'; break;
        case EdgeMark::Cross: glyph = U'╳'; kind = CellKind::CrossMark; break;
        case EdgeMark::None: break;
      }
    }
    // The end cell is always at offset last_line in column l.
    auto p = painter.at(last_line, l);
    pending.push_back({p.row, p.col, glyph, kind});
  }

  // Passes 2 and 3: the line map, then the end marks over it.
  painter.write(grid);
  for (const auto& m : pending) grid.set(m.row, m.col, m.glyph, m.kind);

  // Pass 4: labels of the edges that leave the upper layer here.
  for (std::size_t i = 0; i < gap.segments.size(); ++i) {
    const EdgeSegment& seg = layout.segments[gap.segments[i]];
    const FlowEdge& edge = graph.edges[seg.edge];
    if (!seg.first || !edge.label) continue;
    const std::uint64_t u = upper[seg.upper_slot].centre;
    const std::uint64_t l = lower[seg.lower_slot].centre;
    std::optional<std::uint64_t> track;
    if (gap.tracks[i].needed) track = gap.tracks[i].number;
    auto candidates = label_candidates(direction, painter, gap, u, l, track, display_width(*edge.label));
    auto spot = find_free_label_run(candidates, *edge.label, grid, straight_glyph(edge.line, false));
    // One label without room makes the whole gap fail.
    if (!spot) return false;
    put_grid_text(grid, spot->row, spot->col, *edge.label);
  }
  return true;
}

}  // namespace nolva::panes::viewer::mermaid::flow
