// Scope selectors of grammar injections ("L:text.html - (comment, string)"):
// reading them and testing them against a stack of scope names. Theme
// selectors are simpler and live with the themes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nolva::panes::viewer::highlight {

// One comma- or bar-separated alternative of a selector with its priority:
// -1 for "L:" (wins a tie with the grammar's own patterns), 1 for "R:", 0.
struct InjectionSelector {
  struct Node;
  std::shared_ptr<const Node> root;
  int priority = 0;
  // Whether the scopes (outermost first) are selected.
  bool matches(const std::vector<std::string_view>& scopes) const;
};

// The alternatives of a selector; malformed parts select nothing.
std::vector<InjectionSelector> parse_injection_selector(std::string_view text);

}  // namespace nolva::panes::viewer::highlight
