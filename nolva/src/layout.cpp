// Screen split, agent pane placement and the pane frame helpers.
#include "layout.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "text.hpp"
#include "tui/buffer.hpp"

namespace nolva {

namespace {

// Screens narrower than this show no right pane.
constexpr std::uint16_t kNarrowestWithRightPane = 60;
// Columns past this width go to the right pane, within its cap.
constexpr std::uint16_t kWidestAgentColumn = 82;
constexpr std::uint16_t kWidestRightPane = 130;
// Two stacks side by side need this many inner columns in each half.
constexpr std::uint16_t kNarrowestHalfInner = 80;
// A pane counts as expanded only if it gets this many inner rows plus its two border rows.
constexpr std::size_t kExpandedInnerRows = 12;

}  // namespace

// The right pane takes two fifths of (width + 1), or everything past 82 agent columns if that is
// more, capped at 130; the agents get the rest. Example: width 100 gives share 40 and beyond 18,
// so 60 and 40. Width 300 gives share 120 and beyond 218, capped to 130, so 170 and 130.
ScreenSplit split_screen(tui::Rect screen, bool right_hidden) {
  const std::uint32_t w = screen.width;
  if (right_hidden || w < kNarrowestWithRightPane) return {screen, std::nullopt};
  const std::uint32_t share = 2 * (w + 1) / 5;
  const std::uint32_t beyond = w > kWidestAgentColumn ? w - kWidestAgentColumn : 0;
  const std::uint16_t r = std::uint16_t(std::min<std::uint32_t>(std::max(share, beyond), kWidestRightPane));
  const std::uint16_t left = std::uint16_t(w - r);
  return {tui::Rect{screen.x, screen.y, left, screen.height},
          tui::Rect{tui::sat_add(screen.x, left), screen.y, r, screen.height}};
}

// The number of expanded panes is the largest k, from count down to 2, whose share of the rows
// reaches 14 after one row goes to each of the other count−k panes; if no k qualifies, only the
// focused pane expands. Example: with 40 rows and 3 panes, k=3 gives 13 and k=2 gives 39/2=19, so
// two expand.
std::vector<tui::Rect> stack_agent_panes(tui::Rect area, std::size_t count, std::size_t focused) {
  std::vector<tui::Rect> out;
  if (count == 0) return out;
  const std::size_t n = count;
  const std::size_t f = std::min(focused, n - 1);
  const std::size_t h = area.height;

  std::size_t expanded = 1;
  for (std::size_t k = n; k >= 2; --k) {
    std::size_t rows = (h > n - k ? h - (n - k) : 0) / k;
    if (rows >= kExpandedInnerRows + 2) {
      expanded = k;
      break;
    }
  }
  std::vector<bool> is_expanded(n, false);
  // The focused pane is expanded first, then the earliest others until the number is reached.
  is_expanded[f] = true;
  for (std::size_t i = 0, more = expanded - 1; i < n && more > 0; ++i)
    if (!is_expanded[i]) {
      is_expanded[i] = true;
      --more;
    }

  std::vector<std::size_t> heights(n, 0);
  // When there are too few rows for one each, the focused pane gets the first row and the other
  // panes follow in order; the rest get height zero.
  if (h < n) {
    std::size_t left = h;
    if (left > 0) {
      heights[f] = 1;
      --left;
    }
    for (std::size_t i = 0; i < n && left > 0; ++i)
      if (i != f) {
        heights[i] = 1;
        --left;
      }
  } else {
    // Every pane gets one row, and the expanded ones share the rest, with the earliest taking the
    // remainder. Continuing the example with focus on pane 2: extra 37 gives 18 each with
    // remainder 1, so the heights are 20, 1 and 19.
    const std::size_t extra = h - n;
    std::size_t remainder = extra % expanded;
    for (std::size_t i = 0; i < n; ++i) {
      heights[i] = 1;
      if (!is_expanded[i]) continue;
      heights[i] += extra / expanded;
      if (remainder > 0) {
        ++heights[i];
        --remainder;
      }
    }
  }

  std::uint16_t y = area.y;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(tui::Rect{area.x, y, area.width, std::uint16_t(heights[i])});
    y = tui::sat_add(y, std::uint32_t(heights[i]));
  }
  return out;
}

std::vector<tui::Rect> place_agent_panes(tui::Rect area, std::size_t count, std::size_t focused,
                                         AgentLayout mode) {
  if (mode == AgentLayout::OneColumn || count < 2) return stack_agent_panes(area, count, focused);
  // Each half must keep at least 80 inner columns after its two border columns, so two stacks need
  // a width of at least 164.
  const std::uint16_t half = std::uint16_t(area.width / 2);
  if (inner_of_bordered(tui::Rect{area.x, area.y, half, area.height}).width < kNarrowestHalfInner)
    return stack_agent_panes(area, count, focused);
  // The right half takes the odd column.
  const tui::Rect left{area.x, area.y, half, area.height};
  const tui::Rect right{tui::sat_add(area.x, half), area.y, std::uint16_t(area.width - half), area.height};
  const std::size_t f = std::min(focused, count - 1);
  // Panes alternate between the halves: pane k goes left when k is even, at row k/2 of its stack.
  // Example: 5 panes put 0, 2 and 4 on the left and 1 and 3 on the right. Focus 3 is row 1 on the
  // right, and the left stack expands its row 0.
  const std::size_t in_left = (count + 1) / 2, in_right = count / 2;
  auto left_rects = stack_agent_panes(left, in_left, f % 2 == 0 ? f / 2 : 0);
  auto right_rects = stack_agent_panes(right, in_right, f % 2 == 1 ? f / 2 : 0);
  std::vector<tui::Rect> out;
  out.reserve(count);
  for (std::size_t k = 0; k < count; ++k) out.push_back(k % 2 == 0 ? left_rects[k / 2] : right_rects[k / 2]);
  return out;
}

tui::Block pane_block(tui::Line title, bool focused, bool no_color) {
  tui::Block block = tui::Block::bordered();
  block.border_set = tui::border::plain;
  block.border_style = tui::fg(focused ? tui::colors::Cyan : tui::colors::DarkGray);
  if (focused && no_color) block.border_style = block.border_style.add(tui::Modifier::Bold);
  block.title = std::move(title);
  return block;
}

void draw_pane_block(tui::Buffer& buf, tui::Rect area, tui::Line title, bool focused, bool no_color) {
  pane_block(std::move(title), focused, no_color).render(area, buf);
}

tui::Rect inner_of_bordered(tui::Rect area) {
  // x and y stay within the area's right and bottom edges, and the size shrinks by two without
  // wrapping, so an area one or two cells wide or tall gives an empty inner area.
  return tui::Rect{std::min(tui::sat_add(area.x, 1), area.right()), std::min(tui::sat_add(area.y, 1), area.bottom()),
                   tui::sat_sub(area.width, 2), tui::sat_sub(area.height, 2)};
}

std::string quote_for_display(std::string_view text) {
  // Text is plain when it is non-empty and free of white space, `"`, control characters and
  // zero-width characters at or above U+00A0. Otherwise it is quoted, with only `"` and those
  // invisible characters escaped and spaces kept. Example: `say "hi"` becomes `"say \"hi\""`, and
  // an empty text becomes `""`.
  auto needs_escape = [](char32_t c) { return tui::is_control(c) || (c >= 0xA0 && char_width(c) == 0); };
  bool plain = !text.empty();
  for (std::size_t i = 0; plain && i < text.size();) {
    char32_t c = tui::next_scalar(text, i);
    if (is_whitespace(c) || c == '"' || needs_escape(c)) plain = false;
  }
  if (plain) return std::string(text);
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = tui::next_scalar(text, i);
    if (c == '"') {
      out += "\\\"";
    } else if (needs_escape(c)) {
      out += fmt::format("\\u{{{:x}}}", std::uint32_t(c));
    } else {
      tui::append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

}  // namespace nolva
