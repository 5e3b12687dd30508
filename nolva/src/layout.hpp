// Where things stand on the screen: the agent column and the right pane, the
// agents' panes in one or two stacks, and the pane frame helpers. A pure
// function of sizes and settings; holds no state. Drawing inside panes is
// the views'.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"
#include "tui/block.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/text.hpp"

namespace nolva {

// The agents' column and, unless hidden or too narrow, the right pane.
struct ScreenSplit {
  tui::Rect agents;
  std::optional<tui::Rect> right;
  friend bool operator==(const ScreenSplit&, const ScreenSplit&) = default;
};

ScreenSplit split_screen(tui::Rect screen, bool right_hidden);
// One rectangle per agent, in agent order: one stack, or two side by side
// when each half keeps at least 80 inner columns (never for one-column).
std::vector<tui::Rect> place_agent_panes(tui::Rect area, std::size_t count, std::size_t focused,
                                         AgentLayout mode);
// Shares the rows of `area` among `count` panes, top to bottom: the focused
// one (and more when each keeps 12 inner rows) expanded, the rest one row.
std::vector<tui::Rect> stack_agent_panes(tui::Rect area, std::size_t count, std::size_t focused);

// A pane's frame: plain borders, the title on the top border, cyan when
// focused and dark grey otherwise. Under NO_COLOR (`no_color`) the colours
// are not written, so the focused frame is bold as well.
tui::Block pane_block(tui::Line title, bool focused, bool no_color = false);
// Draws that frame over `area`.
void draw_pane_block(tui::Buffer& buf, tui::Rect area, tui::Line title, bool focused, bool no_color = false);
// The area inside a one-cell border.
tui::Rect inner_of_bordered(tui::Rect area);
// The text itself when it reads unambiguously; else double-quoted with
// quotes, controls and invisible characters escaped.
std::string quote_for_display(std::string_view text);

}  // namespace nolva
