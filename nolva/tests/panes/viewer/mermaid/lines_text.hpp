// Test helper: styled lines as plain text rows, so whole drawings compare
// row by row.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tui/text.hpp"

namespace nolva::panes::viewer::mermaid::testing {

inline std::vector<std::string> texts(const std::vector<tui::Line>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text());
  return out;
}

inline std::optional<std::vector<std::string>> texts(const std::optional<std::vector<tui::Line>>& lines) {
  if (!lines) return std::nullopt;
  return texts(*lines);
}

}  // namespace nolva::panes::viewer::mermaid::testing
