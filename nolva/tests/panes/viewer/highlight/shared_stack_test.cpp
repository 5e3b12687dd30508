#include "panes/viewer/highlight/shared_stack.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nolva::panes::viewer::highlight {
namespace {

using Stack = SharedStack<std::string>;

TEST(SharedStack, CopiesAreIndependentValues) {
  const Stack empty;
  const Stack abc = empty.with_values({"a", "b", "c"});
  EXPECT_EQ(abc.size(), 3u);
  EXPECT_EQ(abc.values(), (std::vector<std::string>{"a", "b", "c"}));
  Stack copy = abc;
  copy = copy.with_values({"a", "x"});  // shares "a", replaces the rest
  EXPECT_EQ(copy.values(), (std::vector<std::string>{"a", "x"}));
  EXPECT_EQ(abc.values(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(copy.with_values({}).empty());

  // Equal by value, whether or not the frames are shared.
  EXPECT_EQ(abc, empty.with_values({"a", "b", "c"}));
  EXPECT_EQ(abc, abc.with_values({"a", "b", "c"}));
  EXPECT_NE(abc, abc.with_values({"a", "b"}));
  EXPECT_NE(abc, abc.with_values({"a", "b", "d"}));
  EXPECT_NE(abc, empty.with_values({"x", "b", "c"}));
  EXPECT_EQ(empty, Stack{});
}

TEST(SharedStack, DeepStacksAreFreedWithoutRecursing) {
  // A text of unclosed brackets nests one frame per bracket; freeing such a
  // stack must not take one call per frame.
  std::vector<std::string> many(200'000, "f");
  {
    Stack deep = Stack{}.with_values(many);
    Stack kept = deep;
    many.push_back("g");
    deep = deep.with_values(many);
    EXPECT_EQ(kept.size(), 200'000u);
    EXPECT_EQ(deep.size(), 200'001u);
  }
  SUCCEED();
}

}  // namespace
}  // namespace nolva::panes::viewer::highlight
