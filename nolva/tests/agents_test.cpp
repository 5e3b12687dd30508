/*
 * Checks the built-in table: four rows in a fixed order, each hosting and running only a program
 * of its own name with no arguments. It also checks that find_builtin_agent matches whole names
 * with ASCII case folded, so a leading space or a longer name finds nothing.
 */
#include "agents.hpp"

#include <gtest/gtest.h>

namespace nolva {
namespace {

TEST(BuiltinAgents, FourRowsInOrderFoundIgnoringAsciiCaseOnly) {
  std::vector<std::string> names;
  for (const auto& row : builtin_agents()) {
    names.push_back(row.name);
    EXPECT_EQ(row.programs, std::vector<std::string>{row.name});
    EXPECT_EQ(row.host, row.name);
    EXPECT_TRUE(row.args.empty());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"claude", "copilot", "codex", "drovan"}));
  struct Case { const char* name; const char* found; };
  const Case cases[] = {{"Claude", "claude"}, {"CODEX", "codex"}, {" claude", nullptr},
                        {"claude-code", nullptr}, {"", nullptr}};
  for (const auto& c : cases) {
    const auto* row = find_builtin_agent(c.name);
    if (c.found) {
      ASSERT_NE(row, nullptr) << c.name;
      EXPECT_EQ(row->name, c.found);
    } else {
      EXPECT_EQ(row, nullptr) << c.name;
    }
  }
}

}  // namespace
}  // namespace nolva
