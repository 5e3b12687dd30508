/*
 * Checks that SpawnOptions::make sets two terminal env pairs, a 5000-line scrollback and a 24 by
 * 80 size, and that chained builders add args, replace env by exact name, keep the last name and
 * raise a zero size.
 */
#include "nolva_pty/spawn_options.hpp"

#include <gtest/gtest.h>

namespace nolva::pty {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(SpawnOptions, DefaultsAndBuilders) {
  const SpawnOptions fresh = SpawnOptions::make("agent");
  EXPECT_EQ(fresh.env, (Pairs{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}));
  EXPECT_EQ(fresh.scrollback, 5000u);
  EXPECT_EQ(fresh.rows, 24);
  EXPECT_EQ(fresh.cols, 80);
  // With no with_name call, display_name gives the name passed to make.
  EXPECT_EQ(fresh.display_name(), "agent");

  // A name already present is replaced and moves to the end; one differing
  // in case is a second pair.
  const SpawnOptions o = SpawnOptions::make("agent")
                             .with_args({"a"})
                             .with_args({"b", "c"})
                             .with_env("TERM", "dumb")
                             .with_env("term", "x")
                             .with_name("first")
                             .with_name("Agent")
                             .with_size(0, 0);
  // Each with_args call appends to the list: {"a"} and then {"b", "c"} give three arguments.
  EXPECT_EQ(o.args, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(o.env, (Pairs{{"COLORTERM", "truecolor"}, {"TERM", "dumb"}, {"term", "x"}}));
  EXPECT_EQ(o.display_name(), "Agent");
  // A size of 0 by 0 reads back as 1 by 1, so neither dimension falls below one.
  EXPECT_EQ(o.rows, 1);
  EXPECT_EQ(o.cols, 1);
}

}  // namespace
}  // namespace nolva::pty
