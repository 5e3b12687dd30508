// The text of rendered markdown, row by row, as tests compare it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "panes/viewer/markdown.hpp"

namespace nolva::panes::viewer::testing {

inline std::vector<std::string> texts(const RenderedMarkdown& r) {
  std::vector<std::string> out;
  for (const auto& l : r.lines) out.push_back(l.text());
  return out;
}

// `md` rendered `width` columns wide, dark.
inline std::vector<std::string> rows(std::string_view md, std::size_t width) {
  return texts(render_markdown(md, width, false));
}

}  // namespace nolva::panes::viewer::testing
