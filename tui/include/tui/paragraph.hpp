// Paragraphs: lines of styled text drawn into an area, optionally inside a
// block, word-wrapped or cut at the right edge, scrolled by rows and columns
// and aligned per line. Owns no text measuring beyond cell widths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tui/block.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/text.hpp"

namespace tui {

struct Wrap {
  bool trim = true;  // drop the whitespace that starts a wrapped row
};

struct Paragraph {
  std::vector<Line> lines;
  std::optional<Block> block;
  Style style;                         // under every line
  std::optional<Wrap> wrap;            // none: lines are cut at the edge
  std::uint16_t scroll_y = 0;          // rows skipped at the top
  std::uint16_t scroll_x = 0;          // columns skipped when not wrapping
  Alignment alignment = Alignment::Left;  // for lines without their own

  void render(Rect area, Buffer& buf) const;
  // Rows the lines take at `width` columns (wrapped rows counted).
  std::size_t line_count(std::uint16_t width) const;
};

}  // namespace tui
