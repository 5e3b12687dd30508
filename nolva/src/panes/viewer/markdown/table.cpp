// Markdown tables: cells collected while their events arrive, drawn at the
// table's end as a fitted grid, or as label and value records when the
// columns would get under 8 columns each.
#include <algorithm>
#include <fmt/format.h>

#include "panes/viewer/markdown/renderer.hpp"
#include "text.hpp"
#include "tui/buffer.hpp"

namespace nolva::panes::viewer::markdown {
namespace {

std::size_t cell_width(const TableCell& cell) { return spans_width(cell); }

// Each column starts at its widest cell across header and body, ignoring cells beyond `columns`,
// capped at cell_room; any width under 5 becomes 4. If the sum overflows, widths are scaled by
// cell_room / total, rounding down, then floored to 4 again: cell_room 30 with 20, 20, 5 gives 13,
// 13, 4, which sums to 30.
std::vector<std::size_t> column_widths(const TableBuild& t, std::size_t columns, std::size_t cell_room) {
  std::vector<std::size_t> widths(columns, 0);
  auto measure = [&](const TableRow& row) {
    for (std::size_t c = 0; c < row.size() && c < columns; ++c) widths[c] = std::max(widths[c], cell_width(row[c]));
  };
  measure(t.header);
  for (const auto& row : t.body) measure(row);
  auto floor_narrow = [&] {
    for (auto& w : widths) {
      w = std::min(w, cell_room);
      if (w < 5) w = 4;
    }
  };
  floor_narrow();
  auto sum = [&] {
    std::size_t s = 0;
    for (auto w : widths) s += w;
    return s;
  };
  if (std::size_t total = sum(); total > cell_room) {
    for (auto& w : widths) w = w * cell_room / total;
    for (auto& w : widths)
      if (w < 5) w = 4;
  }
  // Any remaining excess is shaved one cell at a time from the widest column above 4, the
  // rightmost one on ties; the loop stops once every column is at 4 or less.
  while (sum() > cell_room) {
    std::size_t widest = columns;
    for (std::size_t c = 0; c < columns; ++c)
      if (widths[c] > 4 && (widest == columns || widths[c] >= widths[widest])) widest = c;
    if (widest == columns) break;
    --widths[widest];
  }
  return widths;
}

// Shared by every row of one table, so the first prefix, which can hold a list marker, is used on
// the table's first row only.
struct RowContext {
  std::size_t columns = 0;
  std::vector<std::size_t> widths;
  bool first_row = true;
  Spans first;
  Spans rest;
  tui::Span separator;
  std::vector<ColumnAlign> alignments;
};

// Each cell is wrapped to its column width and the row is as tall as its tallest cell; shorter
// cells and cells a row lacks are filled with spaces.
void draw_table_row(RowContext& ctx, MarkdownRenderer& r, const TableRow& row, bool bold) {
  std::vector<std::vector<tui::Line>> cells(ctx.columns);
  std::size_t height = 0;
  for (std::size_t c = 0; c < ctx.columns; ++c) {
    Spans spans = c < row.size() ? row[c] : Spans{};
    if (bold)
      for (auto& s : spans) s.style = s.style.add(tui::Modifier::Bold);
    cells[c] = wrap_spans(std::move(spans), ctx.widths[c], {}, {});
    height = std::max(height, cells[c].size());
  }
  for (std::size_t i = 0; i < height; ++i) {
    tui::Line line(ctx.first_row ? ctx.first : ctx.rest);
    ctx.first_row = false;
    for (std::size_t c = 0; c < ctx.columns; ++c) {
      if (c > 0) line.spans.push_back(ctx.separator);
      std::size_t used = 0;
      Spans text;
      if (i < cells[c].size()) {
        text = std::move(cells[c][i].spans);
        used = spans_width(text);
      }
      std::size_t fill = sat_sub(ctx.widths[c], used);
      ColumnAlign align = c < ctx.alignments.size() ? ctx.alignments[c] : ColumnAlign::None;
      // Centre puts the smaller half before: fill 5 gives 2 before and 3 after. Right puts all of
      // it before; other alignments put it after.
      std::size_t before = align == ColumnAlign::Center ? fill / 2 : align == ColumnAlign::Right ? fill : 0;
      std::size_t after = fill - before;
      if (before > 0) line.spans.push_back(spaces(before));
      for (auto& s : text) line.spans.push_back(std::move(s));
      if (after > 0) line.spans.push_back(spaces(after));
    }
    r.lines.push_back(std::move(line));
  }
}

void draw_grid(MarkdownRenderer& r, TableBuild& t, Prefixes p, std::size_t columns, std::size_t cell_room) {
  RowContext ctx;
  ctx.columns = columns;
  ctx.widths = column_widths(t, columns, cell_room);
  ctx.first = std::move(p.first);
  ctx.rest = std::move(p.rest);
  ctx.separator = tui::Span(" │ ", tui::fg(r.palette->muted));
  ctx.alignments = t.alignments;
  if (!t.header.empty()) {
    draw_table_row(ctx, r, t.header, true);
    // The rule's "─┼─" joints are as wide as the " │ " separator, so they fall under it.
    std::string rule;
    for (std::size_t c = 0; c < columns; ++c) {
      if (c > 0) rule += "─┼─";
      rule += repeat("─", ctx.widths[c]);
    }
    tui::Line line(ctx.rest);
    line.spans.emplace_back(std::move(rule), tui::fg(r.palette->muted));
    r.lines.push_back(std::move(line));
  }
  for (const auto& row : t.body) draw_table_row(ctx, r, row, false);
}

// Each body row becomes a block of "label: value" rows, with a row holding only the prefix between
// blocks. Labels come from the header text, or "col N" counting from 1. Values are moved out of
// the table, and a table with no body rows draws nothing.
void draw_records(MarkdownRenderer& r, TableBuild& t, Prefixes p, std::size_t columns) {
  const tui::Style label_style = tui::fg(r.palette->muted).add(tui::Modifier::Bold);
  bool first_field = true;
  for (std::size_t i = 0; i < t.body.size(); ++i) {
    if (i > 0) r.lines.push_spans(p.rest);
    TableRow& row = t.body[i];
    for (std::size_t c = 0; c < columns; ++c) {
      std::string label = c < t.header.size() ? joined_text(t.header[c], 0) : fmt::format("col {}", c + 1);
      Spans value = c < row.size() ? std::move(row[c]) : Spans{};
      Spans first = first_field ? std::move(p.first) : p.rest;
      first_field = false;
      push_labelled_value(r, label, std::move(value), label_style, std::move(first), p.rest);
    }
  }
}

void end_table(MarkdownRenderer& r) {
  // Taken and reset before drawing, and a blank row is queued even when no table was open.
  std::optional<TableBuild> taken = std::move(r.table);
  r.table.reset();
  r.blank_pending = true;
  if (!taken) return;
  TableBuild& t = *taken;
  // The column count is the longest of the header and all body rows.
  std::size_t columns = t.header.size();
  for (const auto& row : t.body) columns = std::max(columns, row.size());
  if (columns == 0) return;
  Prefixes p = line_prefixes(r);
  const std::size_t room = sat_sub(r.width, spans_width(p.rest));
  // Each separator costs 3 columns, and a grid needs at least 8 per column: width 40 with 4
  // columns leaves 31, under 32, so records are drawn.
  const std::size_t cell_room = sat_sub(room, 3 * (columns - 1));
  if (cell_room >= 8 * columns) draw_grid(r, t, std::move(p), columns, cell_room);
  else draw_records(r, t, std::move(p), columns);
}

// The longest start of `text` that fits `width` columns, cut between clusters.
std::string cut_to_width(std::string_view text, std::size_t width) {
  std::size_t end = 0;
  std::size_t used = 0;
  while (end < text.size()) {
    const tui::Cluster c = tui::next_cluster(text, end);
    // A cluster that would cross the limit ends the cut, so a wide character is never split and a
    // width of 0 gives an empty string.
    if (used + std::size_t(c.width) > width) break;
    used += std::size_t(c.width);
    end = c.end;
  }
  return std::string(text.substr(0, end));
}

}  // namespace

void push_labelled_value(MarkdownRenderer& r, std::string_view label, Spans value, const tui::Style& label_style,
                         Spans first_prefix, const Spans& rest_prefix) {
  // Two columns are kept for ": "; the label is cut to what remains and left out when fewer than 2
  // columns are free. Value rows after the first are indented two spaces beyond the rest prefix.
  const std::size_t room = sat_sub(r.width, spans_width(rest_prefix));
  const std::size_t label_room = sat_sub(room, 2);
  if (label_room >= 2) {
    std::string shown = str_width(label) > label_room ? cut_to_width(label, label_room) : std::string(label);
    first_prefix.emplace_back(fmt::format("{}: ", shown), label_style);
  }
  Spans rest = rest_prefix;
  rest.push_back(spaces(2));
  // A label that fills its row stands alone there: the value would only
  // overflow the width.
  if (!value.empty() && spans_width(first_prefix) >= r.width) {
    r.lines.push_spans(first_prefix);
    first_prefix = rest;
  }
  wrap_spans_into(r.lines, value, r.width, first_prefix, rest);
}

void on_table_event(MarkdownRenderer& r, const Event& e) {
  switch (e.kind) {
    case EventKind::Table:
      if (!e.end) {
        separate_blocks(r);
        r.table = TableBuild{e.alignments, {}, {}, {}};
      } else {
        end_table(r);
      }
      return;
    case EventKind::TableHead:
      if (e.end && r.table) {
        r.table->header = std::move(r.table->current);
        r.table->current.clear();
      }
      return;
    case EventKind::TableRow:
      if (!e.end) {
        // Clearing pending at the start of each row and cell means only the spans of one cell are
        // collected.
        r.pending.clear();
      } else if (r.table) {
        r.table->body.push_back(std::move(r.table->current));
        r.table->current.clear();
      }
      return;
    case EventKind::TableCell:
      if (!e.end) {
        r.pending.clear();
      } else {
        Spans cell = std::move(r.pending);
        r.pending.clear();
        // Cell ends, like head and row ends, are dropped when no table is open.
        if (r.table) r.table->current.push_back(std::move(cell));
      }
      return;
    default:
      return;
  }
}

}  // namespace nolva::panes::viewer::markdown
