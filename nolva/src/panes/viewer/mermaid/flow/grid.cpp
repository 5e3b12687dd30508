// The flowchart grid: cluster-aware label writing and conversion to lines.
#include "panes/viewer/mermaid/flow/grid.hpp"

#include "panes/viewer/mermaid/lex.hpp"
#include "tui/buffer.hpp"
#include "tui/width.hpp"

namespace nolva::panes::viewer::mermaid::flow {

// Cells are stored row by row, so cell (row, col) sits at index row * cols + col; every cell
// starts as a space of kind Empty with no extra text.
FlowGrid::FlowGrid(std::uint64_t r, std::uint64_t c)
    : rows(r), cols(c), chars(r * c, U' '), kinds(r * c, CellKind::Empty) {}

void FlowGrid::set(std::uint64_t row, std::uint64_t col, char32_t c, CellKind kind) {
  if (!inside(row, col)) return;
  std::uint64_t i = row * cols + col;
  chars[i] = c;
  kinds[i] = kind;
  // Dropping the extra keeps combining text left by an earlier label from being appended after
  // whatever character now holds the cell.
  extras.erase(i);
}

namespace {

// Two of these in a row make one flag, so clusters_of pairs them.
bool is_regional_indicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// The label cut into clusters (characters as shown).
std::vector<std::u32string> clusters_of(std::string_view text) {
  // Control characters are skipped before prev is updated, so a joiner followed by a control
  // character still joins the scalar that comes next.
  std::vector<std::u32string> out;
  char32_t prev = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = tui::next_scalar(text, i);
    // A control character is never drawn: it would take a column of its own
    // on screen and push the row past its width.
    if (tui::is_control(c)) continue;
    // A scalar joins the current cluster when it follows a zero-width joiner, has zero width at or
    // above U+00A0, is a skin-tone modifier, or is a regional indicator that completes a lone one.
    // Three indicators A B C give the clusters "AB" and "C", because C finds a cluster of size 2.
    bool joins = false;
    if (!out.empty()) {
      const auto& cur = out.back();
      joins = prev == tui::kZeroWidthJoiner || (c >= 0xA0 && tui::char_width(c) == 0) ||
              (c >= 0x1F3FB && c <= 0x1F3FF) ||
              (is_regional_indicator(c) && cur.size() == 1 && is_regional_indicator(cur[0]));
    }
    if (joins)
      out.back() += c;
    else
      out.emplace_back(1, c);
    prev = c;
  }
  return out;
}

std::string utf8_of(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) tui::append_utf8(out, c);
  return out;
}

}  // namespace

// Zero-width clusters take no cell; they wait in pending and are added to the next drawn cluster's
// extra text. Any left at the end go onto the last placed cell, or onto the start cell when
// nothing was placed.
void put_grid_text(FlowGrid& grid, std::uint64_t row, std::uint64_t col, std::string_view text) {
  std::string pending;
  std::uint64_t last_col = col;  // the last placed cluster's cell, else the start
  for (const auto& cluster : clusters_of(text)) {
    std::string utf8 = utf8_of(cluster);
    std::uint64_t w = display_width(utf8);
    if (w == 0) {
      pending += utf8;
      continue;
    }
    // A wide cluster is never split at the edge: with 10 columns, a width-2 cluster at column 9
    // gives 9 + 2 > 10, and writing stops there.
    if (col + w > grid.cols) break;
    grid.set(row, col, cluster[0], CellKind::Label);
    // The right halves get 0, which grid_to_lines skips, so the wide character is emitted only
    // once.
    for (std::uint64_t k = 1; k < w; ++k) grid.set(row, col + k, 0, CellKind::Label);
    // The cell holds only the cluster's first scalar; the rest of the cluster, after any pending
    // marks, is kept as the cell's extra text.
    std::string extra = pending + utf8_of(std::u32string_view(cluster).substr(1));
    if (!extra.empty() && grid.inside(row, col)) grid.extras[row * grid.cols + col] = extra;
    pending.clear();
    last_col = col;
    col += w;
  }
  if (!pending.empty()) {
    // Uses += so that an extra already stored for that cell is kept.
    if (grid.inside(row, last_col)) grid.extras[row * grid.cols + last_col] += pending;
  }
}

// Borders and edge lines use palette entry 2, labels entry 1 and cross marks entry 8; Empty cells
// keep the default style.
std::vector<tui::Line> grid_to_lines(const FlowGrid& grid, const MarkdownPalette& palette) {
  auto colour = [&](CellKind k) -> tui::Style {
    tui::Style s;
    switch (k) {
      case CellKind::Empty: break;
      case CellKind::Border:
      case CellKind::EdgeLine: s.fg = palette.entry(2); break;
      case CellKind::Label: s.fg = palette.entry(1); break;
      case CellKind::CrossMark: s.fg = palette.entry(8); break;
    }
    return s;
  };
  std::vector<tui::Line> lines;
  lines.reserve(grid.rows);
  for (std::uint64_t r = 0; r < grid.rows; ++r) {
    // len is one past the last cell that is not a space or has extra text, so trailing blanks are
    // dropped. A row with nothing in it still yields an empty line, so the line count always
    // equals grid.rows.
    std::uint64_t len = 0;
    for (std::uint64_t c = 0; c < grid.cols; ++c) {
      std::uint64_t i = r * grid.cols + c;
      if (grid.chars[i] != U' ' || grid.extras.contains(i)) len = c + 1;
    }
    tui::Line line;
    std::string text;
    CellKind kind = CellKind::Empty;
    auto close = [&] {
      if (!text.empty()) line.spans.emplace_back(std::move(text), colour(kind));
      text.clear();
    };
    for (std::uint64_t c = 0; c < len; ++c) {
      std::uint64_t i = r * grid.cols + c;
      // A right half is skipped because the wide character to its left already covers this column.
      if (grid.chars[i] == 0) continue;
      // A new span starts only when the cell kind changes, so a run of cells with the same kind
      // becomes a single styled span.
      if (grid.kinds[i] != kind) {
        close();
        kind = grid.kinds[i];
      }
      tui::append_utf8(text, grid.chars[i]);
      if (auto it = grid.extras.find(i); it != grid.extras.end()) text += it->second;
    }
    close();
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace nolva::panes::viewer::mermaid::flow
