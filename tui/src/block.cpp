// Drawing of bordered blocks and their titles.
#include "tui/block.hpp"

#include "tui/width.hpp"

namespace tui {

// The area is shrunk by one cell for each border side, by a top row for a title even when no top
// border is drawn, then by the padding; each step stops at zero size. For example, a 10x5 area
// with all borders and padding 1 on every side gives a 6x1 rectangle starting two cells right and
// two cells down.
Rect Block::inner(Rect area) const {
  Rect r = area;
  auto shrink_left = [&r](std::uint16_t n) {
    std::uint16_t k = std::min(n, r.width);
    r.x = sat_add(r.x, k);
    r.width = std::uint16_t(r.width - k);
  };
  auto shrink_top = [&r](std::uint16_t n) {
    std::uint16_t k = std::min(n, r.height);
    r.y = sat_add(r.y, k);
    r.height = std::uint16_t(r.height - k);
  };
  if (has(borders, Borders::Left)) shrink_left(1);
  // A title always takes the top row, whether or not the top border is drawn.
  if (has(borders, Borders::Top) || (title && !has(borders, Borders::Top))) shrink_top(1);
  if (has(borders, Borders::Right)) r.width = sat_sub(r.width, 1);
  if (has(borders, Borders::Bottom)) r.height = sat_sub(r.height, 1);
  shrink_left(padding.left);
  shrink_top(padding.top);
  r.width = sat_sub(r.width, padding.right);
  r.height = sat_sub(r.height, padding.bottom);
  return r;
}

void Block::render(Rect area, Buffer& buf) const {
  area = area.intersection(buf.area());
  if (area.is_empty()) return;
  buf.set_style(area, style);
  // These are the last column and row, not one past; the empty check above keeps them from
  // underflowing.
  const std::uint16_t right = std::uint16_t(area.right() - 1);
  const std::uint16_t bottom = std::uint16_t(area.bottom() - 1);
  // Each piece's symbol is made once and copied into its cells.
  auto glyph = [](std::string_view symbol) {
    Cell cell;
    cell.set_symbol(symbol);
    return cell;
  };
  const Cell horizontal = glyph(border_set.horizontal), vertical = glyph(border_set.vertical);
  auto put = [&](std::uint16_t x, std::uint16_t y, const Cell& piece) { buf.put(x, y, piece, border_style); };
  if (has(borders, Borders::Top))
    for (std::uint16_t x = area.x; x <= right; ++x) put(x, area.y, horizontal);
  if (has(borders, Borders::Bottom))
    for (std::uint16_t x = area.x; x <= right; ++x) put(x, bottom, horizontal);
  if (has(borders, Borders::Left))
    for (std::uint16_t y = area.y; y <= bottom; ++y) put(area.x, y, vertical);
  if (has(borders, Borders::Right))
    for (std::uint16_t y = area.y; y <= bottom; ++y) put(right, y, vertical);
  // Corners go after the edges and overwrite the edge pieces at their ends; `has` needs both side
  // bits set.
  if (has(borders, Borders::Top | Borders::Left)) put(area.x, area.y, glyph(border_set.top_left));
  if (has(borders, Borders::Top | Borders::Right)) put(right, area.y, glyph(border_set.top_right));
  if (has(borders, Borders::Bottom | Borders::Left)) put(area.x, bottom, glyph(border_set.bottom_left));
  if (has(borders, Borders::Bottom | Borders::Right)) put(right, bottom, glyph(border_set.bottom_right));

  if (!title) return;
  // The title row runs between the corners.
  std::uint16_t tx = has(borders, Borders::Left) ? sat_add(area.x, 1) : area.x;
  std::uint16_t tw = sat_sub(area.width, std::uint16_t((has(borders, Borders::Left) ? 1 : 0) +
                                                         (has(borders, Borders::Right) ? 1 : 0)));
  if (tw == 0) return;
  std::size_t width = 0;
  for (const auto& span : title->spans) width += str_width(span.content);
  std::uint16_t offset = 0;
  const Alignment align = title->alignment.value_or(Alignment::Left);
  // Only a title narrower than its row is moved; a wider one starts at the left and `set_line`
  // cuts it. For example, a row of 10 and a centred title of width 4 give offset 3, with 7 columns
  // left to draw in.
  if (width < tw) {
    if (align == Alignment::Center) offset = std::uint16_t((tw - width) / 2);
    if (align == Alignment::Right) offset = std::uint16_t(tw - width);
  }
  buf.set_line(std::uint16_t(tx + offset), area.y, *title, std::uint16_t(tw - offset));
}

}  // namespace tui
