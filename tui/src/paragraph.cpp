// Laying out a paragraph's lines into rows of cells and drawing them.
#include "tui/paragraph.hpp"

#include <string>

#include "tui/width.hpp"

namespace tui {

namespace {

// One glyph: a cluster (tui/width.hpp) and the columns it takes.
struct Glyph {
  std::string text;
  std::uint16_t width = 0;
  Style style;
  bool space = false;
};
using Row = std::vector<Glyph>;

std::vector<Glyph> glyphs_of(const Line& line) {
  std::vector<Glyph> out;
  for (const auto& span : line.spans) {
    const Style style = line.style.patch(span.style);
    const std::string_view text = span.content;
    std::size_t i = 0;
    if (!out.empty()) {
      // A span opened by characters of the cluster before (a mark, a
      // selector) adds them to that glyph, as the buffer draws them.
      const Continuation more = continue_cluster(out.back().text, text);
      out.back().text.append(text.substr(0, more.bytes));
      if (more.bytes > 0) {
        out.back().width = std::uint16_t(more.width);
        out.back().space = false;  // a space with a mark over it is shown
      }
      i = more.bytes;
    }
    while (i < text.size()) {
      const Cluster c = next_cluster(text, i);
      // Only a bare space is a break: one a mark joins is shown, not dropped.
      const std::string_view cluster = text.substr(i, c.end - i);
      if (c.width > 0) {
        out.push_back({std::string(cluster), std::uint16_t(c.width), style, cluster == " "});
      } else if (!out.empty()) {
        out.back().text.append(cluster);
        out.back().space = false;
      }
      i = c.end;
    }
  }
  return out;
}

std::size_t width_of(const Row& row) {
  std::size_t w = 0;
  for (const auto& g : row) w += g.width;
  return w;
}

// Word wrapping: rows break at spaces; a word wider than the row is cut.
std::vector<Row> wrap_line(const std::vector<Glyph>& glyphs, std::size_t width, bool trim) {
  std::vector<Row> rows;
  Row row;
  std::size_t used = 0;
  std::size_t i = 0;
  auto close_row = [&] {
    while (!row.empty() && row.back().space) {
      used -= row.back().width;
      row.pop_back();
    }
    rows.push_back(std::move(row));
    row.clear();
    used = 0;
  };
  while (i < glyphs.size()) {
    // The next word or run of spaces.
    std::size_t j = i;
    const bool space = glyphs[i].space;
    std::size_t run = 0;
    while (j < glyphs.size() && glyphs[j].space == space) run += glyphs[j++].width;
    if (space) {
      if (!(trim && row.empty() && !rows.empty()))
        for (std::size_t k = i; k < j && used + glyphs[k].width <= width; ++k) {
          row.push_back(glyphs[k]);
          used += glyphs[k].width;
        }
      i = j;
      continue;
    }
    if (used + run > width && used > 0) close_row();
    for (std::size_t k = i; k < j; ++k) {
      if (used + glyphs[k].width > width && used > 0) close_row();
      row.push_back(glyphs[k]);
      used += glyphs[k].width;
    }
    i = j;
  }
  if (!row.empty() || rows.empty()) rows.push_back(std::move(row));
  return rows;
}

}  // namespace

std::size_t Paragraph::line_count(std::uint16_t width) const {
  if (!wrap) return lines.size();
  if (width == 0) return 0;
  std::size_t n = 0;
  for (const auto& line : lines) n += wrap_line(glyphs_of(line), width, wrap->trim).size();
  return n;
}

void Paragraph::render(Rect area, Buffer& buf) const {
  area = area.intersection(buf.area());
  buf.set_style(area, style);
  Rect inner = area;
  if (block) {
    block->render(area, buf);
    inner = block->inner(area);
  }
  if (inner.is_empty()) return;

  std::size_t skip = scroll_y;
  std::uint16_t y = inner.y;
  for (const auto& line : lines) {
    if (y >= inner.bottom()) break;
    std::vector<Glyph> glyphs = glyphs_of(line);
    std::vector<Row> rows;
    if (wrap) {
      rows = wrap_line(glyphs, inner.width, wrap->trim);
    } else {
      // Cut at the edge after skipping scroll_x columns.
      Row row;
      std::size_t col = 0, used = 0;
      for (auto& g : glyphs) {
        if (col < scroll_x) {
          col += g.width;
          continue;
        }
        if (used + g.width > inner.width) break;
        used += g.width;
        row.push_back(std::move(g));
      }
      rows.push_back(std::move(row));
    }
    const Alignment align = line.alignment.value_or(alignment);
    for (const auto& row : rows) {
      if (skip > 0) {
        --skip;
        continue;
      }
      if (y >= inner.bottom()) break;
      const std::size_t w = width_of(row);
      std::uint16_t x = inner.x;
      if (w < inner.width) {
        if (align == Alignment::Center) x = std::uint16_t(x + (inner.width - w) / 2);
        if (align == Alignment::Right) x = std::uint16_t(x + inner.width - w);
      }
      for (const auto& g : row) {
        Position end = buf.set_stringn(x, y, g.text, g.width, style.patch(g.style));
        x = end.x;
      }
      ++y;
    }
  }
}

}  // namespace tui
