/*
 * Checks that an injection selector string parses into comma-separated alternatives, each matched
 * against a stack of scope names from outermost to innermost and each carrying its own priority.
 * The first test counts a stack as selected when any parsed alternative matches it. The second
 * checks the priorities set by the L: and R: prefixes, and that an excluded scope rejects a stack.
 */
#include "panes/viewer/highlight/selector.hpp"

#include <gtest/gtest.h>

namespace nolva::panes::viewer::highlight {
namespace {

TEST(InjectionSelector, MatchesStacksOfScopes) {
  struct Case {
    const char* selector;
    std::vector<std::string_view> scopes;
    bool selected;
  } cases[] = {
      {"source.js", {"source.js"}, true},
      {"source.js", {"source.jsx"}, false},  // whole segments only
      {"source", {"source.js", "string.quoted"}, true},
      {"text.html meta.embedded", {"text.html.basic", "meta.tag", "meta.embedded.block"}, true},
      {"meta.embedded text.html", {"text.html.basic", "meta.embedded.block"}, false},  // in order
      {"source.js -comment -string", {"source.js", "string.quoted"}, false},
      {"source.js -comment -string", {"source.js", "meta.block"}, true},
      {"text.html.erb - (meta.embedded.block.erb | meta.embedded.line.erb | comment)",
       {"text.html.erb", "meta.tag"}, true},
      {"text.html.erb - (meta.embedded.block.erb | meta.embedded.line.erb | comment)",
       {"text.html.erb", "meta.embedded.line.erb"}, false},
      {"R:text.html - (comment.block, text.html meta.embedded)", {"text.html.basic", "meta.embedded.x"}, false},
      {"R:text.html - (comment.block, text.html meta.embedded)", {"text.html.basic", "string"}, true},
      {"a, b", {"b.x"}, true},
      {"", {"a"}, false},
      {"((((", {"a"}, false},
      {"-", {"a"}, false},
  };
  for (const auto& c : cases) {
    // Any matching alternative selects the stack; the empty, unbalanced and bare-dash selectors
    // are expected to select nothing.
    bool any = false;
    for (const auto& s : parse_injection_selector(c.selector)) any = any || s.matches(c.scopes);
    EXPECT_EQ(any, c.selected) << c.selector;
  }
}

TEST(InjectionSelector, PrioritiesPerAlternative) {
  const auto sels = parse_injection_selector("L:source.a -comment, R:source.b, source.c");
  ASSERT_EQ(sels.size(), 3u);
  // L: gives -1, R: gives 1 and no prefix gives 0, each alternative on its own, so a prefix never
  // carries over to the next one.
  EXPECT_EQ(sels[0].priority, -1);
  EXPECT_EQ(sels[1].priority, 1);
  EXPECT_EQ(sels[2].priority, 0);
  EXPECT_TRUE(sels[0].matches({"source.a"}));
  // The "-comment" exclusion rejects the stack because its inner scope "comment.line" begins with
  // the whole segment "comment".
  EXPECT_FALSE(sels[0].matches({"source.a", "comment.line"}));
}

}  // namespace
}  // namespace nolva::panes::viewer::highlight
