/*
 * Checks the layout arithmetic that divides the terminal into an agent area, an optional right
 * column and stacked or side-by-side agent panes. It also checks the bordered pane frame and how
 * strings are quoted for display. Most tests are tables looped case by case, with the input
 * streamed onto each expectation so a failure names its case.
 */
#include "layout.hpp"

#include <gtest/gtest.h>

namespace nolva {
namespace {

using tui::Rect;

// The expected right widths are the larger of two fifths of the width, rounded down, and the width
// less 82, capped at 130, with no column below 60: 100 gives max(40, 18) = 40, 150 gives max(60,
// 68) = 68, and 212 and up give 130.
TEST(SplitScreen, SampleWidths) {
  struct Case {
    std::uint16_t width;
    std::uint16_t right;  // 0: none
  } cases[] = {{59, 0}, {60, 24}, {80, 32}, {100, 40}, {135, 54}, {136, 54},
               {150, 68}, {200, 118}, {212, 130}, {300, 130}, {0, 0}, {65535, 130}};
  for (const auto& c : cases) {
    ScreenSplit s = split_screen(Rect{0, 0, c.width, 40}, false);
    if (c.right == 0) {
      EXPECT_FALSE(s.right) << c.width;
      EXPECT_EQ(s.agents, (Rect{0, 0, c.width, 40}));
      continue;
    }
    ASSERT_TRUE(s.right) << c.width;
    EXPECT_EQ(s.right->width, c.right) << c.width;
    // The agent area keeps the left part, the width minus the right column, and the right column
    // starts where that area ends.
    EXPECT_EQ(s.agents, (Rect{0, 0, std::uint16_t(c.width - c.right), 40})) << c.width;
    EXPECT_EQ(s.right->x, c.width - c.right);
  }
  // With the second argument true, even 200 columns, which would otherwise split, keep the whole
  // screen as the agent area.
  EXPECT_EQ(split_screen(Rect{0, 0, 200, 40}, true), (ScreenSplit{Rect{0, 0, 200, 40}, std::nullopt}));
}

std::vector<std::size_t> heights(const std::vector<Rect>& rects) {
  std::vector<std::size_t> out;
  for (const auto& r : rects) out.push_back(r.height);
  return out;
}

// Whenever every pane can have a row, the expected heights add up to the area, as in 15 + 1 + 14 =
// 30. With 2 rows for 4 panes, only the first and the focused pane get one and the others get 0.
TEST(StackAgentPanes, SharesRows) {
  struct Case {
    std::uint16_t height;
    std::size_t n, focused;
    std::vector<std::size_t> heights;
  } cases[] = {
      {30, 3, 2, {15, 1, 14}},
      {28, 3, 2, {1, 1, 26}},
      {2, 4, 3, {1, 0, 0, 1}},
      {0, 2, 0, {0, 0}},
      {40, 1, 0, {40}},
      {30, 2, 9, {15, 15}},  // focus past the end is the last pane
      {29, 2, 0, {15, 14}},
      {5, 3, 1, {1, 3, 1}},
  };
  for (const auto& c : cases) {
    // The area is offset to (2, 3) so the loop below can check that each pane keeps the area's
    // column and width and starts right where the one above ends.
    auto rects = stack_agent_panes(Rect{2, 3, 50, c.height}, c.n, c.focused);
    EXPECT_EQ(heights(rects), c.heights) << c.height << "/" << c.n << "/" << c.focused;
    std::uint16_t y = 3;
    for (const auto& r : rects) {
      EXPECT_EQ(r.y, y);
      EXPECT_EQ(r.x, 2);
      EXPECT_EQ(r.width, 50);
      y = std::uint16_t(y + r.height);
    }
  }
  EXPECT_TRUE(stack_agent_panes(Rect{0, 0, 10, 10}, 0, 0).empty());
}

// One pane fills the area even when two columns are asked for. Auto stays in one column at 163 and
// splits into two halves of 82 from 164, which is also what TwoColumns gives there.
TEST(PlaceAgentPanes, OneOrTwoStacks) {
  EXPECT_EQ(place_agent_panes(Rect{0, 0, 100, 30}, 1, 0, AgentLayout::TwoColumns),
            std::vector<Rect>{(Rect{0, 0, 100, 30})});
  auto one = place_agent_panes(Rect{0, 0, 163, 30}, 2, 0, AgentLayout::Auto);
  EXPECT_EQ(one[0].width, 163);
  auto two = place_agent_panes(Rect{0, 0, 164, 30}, 2, 0, AgentLayout::Auto);
  EXPECT_EQ(two, (std::vector<Rect>{Rect{0, 0, 82, 30}, Rect{82, 0, 82, 30}}));
  EXPECT_EQ(place_agent_panes(Rect{0, 0, 164, 30}, 2, 0, AgentLayout::OneColumn)[0].width, 164);
  EXPECT_EQ(place_agent_panes(Rect{0, 0, 164, 30}, 2, 0, AgentLayout::TwoColumns), two);

  // Three agents: 0 and 2 on the left, 1 on the right; focus on 2.
  auto three = place_agent_panes(Rect{0, 0, 165, 27}, 3, 2, AgentLayout::Auto);
  ASSERT_EQ(three.size(), 3u);
  // The left stack is 82 of the 165 columns and the right stack takes the other 83. In the left
  // stack the focused agent 2 takes 26 of the 27 rows and agent 0 keeps one.
  EXPECT_EQ(three[0], (Rect{0, 0, 82, 1}));
  EXPECT_EQ(three[2], (Rect{0, 1, 82, 26}));
  EXPECT_EQ(three[1], (Rect{82, 0, 83, 27}));
  // Focus on agent 1 expands it in the right stack and the left stack's top.
  auto other = place_agent_panes(Rect{0, 0, 165, 27}, 3, 1, AgentLayout::Auto);
  EXPECT_EQ(other[0].height, 26);
  EXPECT_EQ(other[2].height, 1);
}

// The inner rectangle loses one cell on each side, with width and height clamped at 0, so 1×1 and
// 2×2 both give 0×0 at (6, 6). Only an already empty rectangle stays in place, so the 65535 corner
// does not wrap.
TEST(InnerOfBordered, Table) {
  struct Case {
    Rect in, out;
  } cases[] = {
      {{5, 5, 10, 4}, {6, 6, 8, 2}},
      {{5, 5, 1, 1}, {6, 6, 0, 0}},
      {{5, 5, 0, 0}, {5, 5, 0, 0}},
      {{5, 5, 2, 2}, {6, 6, 0, 0}},
      {{65535, 65535, 0, 0}, {65535, 65535, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(inner_of_bordered(c.in), c.out);
}

TEST(PaneBlock, DrawsPlainBordersAndTitle) {
  tui::Buffer buf(Rect{0, 0, 8, 3});
  // The focused frame draws its title straight after the top-left corner in the border's cyan and
  // leaves the inside in the default colour.
  draw_pane_block(buf, Rect{0, 0, 8, 3}, tui::Line("ab"), true);
  std::string top, mid, bottom;
  for (std::uint16_t x = 0; x < 8; ++x) {
    top += buf.at(x, 0).symbol();
    mid += buf.at(x, 1).symbol();
    bottom += buf.at(x, 2).symbol();
  }
  EXPECT_EQ(top, "┌ab────┐");
  EXPECT_EQ(mid, "│      │");
  EXPECT_EQ(bottom, "└──────┘");
  EXPECT_EQ(buf.at(0, 0).fg, tui::colors::Cyan);
  EXPECT_EQ(buf.at(1, 0).fg, tui::colors::Cyan);  // the title inherits the border colour
  EXPECT_EQ(buf.at(1, 1).fg, tui::Color::reset());

  tui::Block unfocused = pane_block(tui::Line("x"), false);
  EXPECT_EQ(unfocused.border_style, tui::fg(tui::colors::DarkGray));
  // An unfocused block is dark gray and still reserves a one-cell border, so an 8×3 area has a 6×1
  // inside at (1, 1).
  EXPECT_EQ(unfocused.inner(Rect{0, 0, 8, 3}), (Rect{1, 1, 6, 1}));
}

// Under no colour, only the focused border gains Bold; an unfocused border is dark gray either
// way.
TEST(PaneBlock, UnderNoColorTheFocusedFrameIsBoldAsWell) {
  struct Case {
    bool focused, no_color;
    tui::Style border;
  } cases[] = {
      {true, false, tui::fg(tui::colors::Cyan)},
      {false, false, tui::fg(tui::colors::DarkGray)},
      {true, true, tui::fg(tui::colors::Cyan).add(tui::Modifier::Bold)},
      {false, true, tui::fg(tui::colors::DarkGray)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pane_block(tui::Line("x"), c.focused, c.no_color).border_style, c.border) << c.focused << c.no_color;
}

TEST(QuoteForDisplay, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "\"\""},
      {"/usr/bin/claude", "/usr/bin/claude"},
      {"two words", "\"two words\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\nb", "\"a\\u{a}b\""},
      {"tab\there", "\"tab\\u{9}here\""},
      {"zero\u200Bwidth", "\"zero\\u{200b}width\""},
      {"back\\slash x", "\"back\\slash x\""},
      {"back\\slash", "back\\slash"},
      {"\x7f", "\"\\u{7f}\""},
      {"漢字", "漢字"},
      {"no\u00A0break", "\"no\u00A0break\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_for_display(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace nolva
