#include "panes/viewer/highlight/regex.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace nolva::panes::viewer::highlight {
namespace {

bool matches(const std::string& pattern, std::string_view subject, std::size_t start, bool allow_a,
             bool allow_g) {
  Regex re(pattern);
  Captures m;
  return re.search(subject, start, allow_a, allow_g, m).value_or(false);
}

TEST(Regex, AnchorsOutOfForceMatchNowhereYetStillCompile) {
  struct Case {
    const char* pattern;
    const char* subject;
    std::size_t start;
    bool allow_g, want;
  } cases[] = {
      {"\\Gx", "ax", 1, true, true},
      {"\\Gx", "ax", 1, false, false},
      {"(?:\\G|^)x", "ax", 1, false, false},
      {"(?<!\\G)(?<=\")", "\"ab\" c", 4, false, true},  // a look-behind of an anchor
      {"(?<!\\G)(?<=\")", "\"ab\" c", 4, true, false},
      {"(?<=\\G)y", "xy", 1, false, false},
      {"\\\\Gx", "a\\Gx", 0, false, true},  // an escaped backslash, then a plain G
  };
  for (const auto& c : cases)
    EXPECT_EQ(matches(c.pattern, c.subject, c.start, false, c.allow_g), c.want)
        << c.pattern << " from " << c.start << (c.allow_g ? " with" : " without") << " \\G";
  EXPECT_TRUE(matches("\\Aa", "ab", 0, true, false));
  EXPECT_FALSE(matches("\\Aa", "ab", 0, false, false));
}

TEST(Regex, APatternFirstSkippedStillMatchesLater) {
  // A pattern is compiled only once a subject holds a text its matches need:
  // the searches skipped before must leave it whole for the ones after.
  Regex keyword("\\b(sizeof|alignof)\\s*\\(");
  Captures m;
  EXPECT_FALSE(keyword.search("int x = 1;", 0, false, false, m).value_or(true));
  EXPECT_FALSE(keyword.search("sizeo", 0, true, true, m).value_or(true));
  ASSERT_TRUE(keyword.search("n = alignof (T);", 0, false, false, m).value_or(false));
  EXPECT_EQ(m.groups[0], std::make_pair(4, 13));
  EXPECT_EQ(m.groups[1], std::make_pair(4, 11));
  EXPECT_FALSE(keyword.search("n = alignof (T);", 5, false, false, m).value_or(true));
  // One the engine refuses finds nothing, whether or not its text is there.
  Regex broken("sizeof(");
  EXPECT_FALSE(broken.search("int x;", 0, false, false, m).value_or(true));
  EXPECT_FALSE(broken.search("sizeof(x)", 0, false, false, m).value_or(true));
}

TEST(Regex, BackReferencesMatchTheCapturedTextLiterally) {
  const std::string line = "<<a.b*c\td e";
  Captures m;
  m.groups = {{0, 11}, {2, 11}, {-1, -1}};
  EXPECT_EQ(resolve_back_references("x\\2y", line, m), "xy");  // a group that took no part
  const std::string end = resolve_back_references("(?x) ^ \\1 $", line, m);
  Regex re(end);
  Captures found;
  EXPECT_TRUE(re.search("a.b*c\td e", 0, false, false, found).value_or(false));
  EXPECT_FALSE(re.search("aXb*c\td e", 0, false, false, found).value_or(false));
  EXPECT_FALSE(re.search("a.b*cd e", 0, false, false, found).value_or(false));  // the tab counts
  EXPECT_FALSE(re.search("a.b*c\tde", 0, false, false, found).value_or(false));  // so does the space
}

// Each thread searches with scratch of its own, freed when the thread ends
// (a leak shows under the leak checker, a freed-too-early one as a crash).
TEST(Regex, SearchesOnThreadsThatComeAndGo) {
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([] {
        Regex re("(b+)c");
        Captures m;
        ASSERT_TRUE(re.search("abbbc", 0, true, true, m).value_or(false));
        EXPECT_EQ(m.groups.at(1), (std::pair<int, int>{1, 4}));
      });
    for (auto& t : threads) t.join();
  }
  Captures m;
  EXPECT_TRUE(Regex("(b+)c").search("bc", 0, true, true, m).value_or(false));
}

}  // namespace
}  // namespace nolva::panes::viewer::highlight
