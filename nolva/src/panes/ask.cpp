// The ask view's notices.
#include "panes/ask.hpp"

#include <fmt/format.h>

#include "text.hpp"

namespace nolva::panes {

void AskPane::add_notice(std::string text) {
  if (!notices_.empty() && notices_.back().text == text)
    ++notices_.back().count;
  else
    notices_.push_back(Notice{std::move(text), 1});
  redraw_ = true;
}

void AskPane::set_context(std::optional<AskContext> context) {
  if (context_ != context) context_ = std::move(context);
}

void AskPane::set_theme(Theme theme) {
  if (theme_ != theme) redraw_ = true;
  theme_ = theme;
}

void AskPane::render(tui::Frame& frame, tui::Rect area) {
  if (area.is_empty()) return;
  std::uint16_t y = area.y;
  for (const Notice& n : notices_) {
    std::string text = n.count > 1 ? fmt::format("{} (×{})", n.text, n.count) : n.text;
    for (const auto& line : split_lines(text, area.width, tui::fg(tui::colors::Yellow))) {
      if (y >= area.bottom()) return;
      frame.buffer.set_line(area.x, y++, line, area.width);
    }
  }
}

}  // namespace nolva::panes
