#include "panes/viewer/highlight/alternation.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "panes/viewer/highlight/regex.hpp"

namespace nolva::panes::viewer::highlight {
namespace {

TEST(FactorLiteralAlternations, RewritesOnlyGroupsOfPlainWords) {
  struct Case {
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      // Shared prefixes factored; the order of the words kept.
      {R"(\b(?:return|requires|register|reflexpr)\b)", R"(\b(?:re(?:turn|quires|gister|flexpr))\b)"},
      {"(?!if|int|inline|import)x", "(?!i(?:f|n(?:t|line)|mport))x"},
      // A word that is a prefix of others: tried before or after them as written.
      {"(do|double|dog|if)", "(do(?:|uble|g)|if)"},
      {"(double|dog|do|if)", "(do(?:uble|g|)|if)"},
      // Repeated words: the first one stands.
      {"(?:if|co_await|if|co_yield|for)", "(?:if|co_(?:await|yield)|for)"},
      // Named groups and look-ahead hold the same words.
      {"(?<kw>alpha|beta|gamma|delta)", "(?<kw>alpha|beta|gamma|delta)"},
      // Too few words, or not only words: as written.
      {"(?:if|else|for)", "(?:if|else|for)"},
      {"(?:if|else|for|whi.e)", "(?:if|else|for|whi.e)"},
      {"(?:if|else||for|while)", "(?:if|else||for|while)"},
      {R"([(]if|else|for|while[)])", R"([(]if|else|for|while[)])"},
      {R"(\(if|else|for|while\))", R"(\(if|else|for|while\))"},
      // Options change what a word matches: the pattern is left alone.
      {"(?i)(?:abc|abd|abe|abf)", "(?i)(?:abc|abd|abe|abf)"},
      // A word between words of one branch cannot keep its place.
      {"(?:double|do|dough|if)", "(?:double|do|dough|if)"},
      {R"((?:if|else|for|while)\x{zz})", R"((?:if|else|for|while)\x{zz})"},
      // Unbalanced: as written.
      {"(?:ab|ac|ad|ae", "(?:ab|ac|ad|ae"},
  };
  for (const auto& c : cases) EXPECT_EQ(factor_literal_alternations(c.source), c.expected) << c.source;
}

// Every start position of every text: the first match and its groups, of the
// pattern as written.
std::vector<std::vector<std::pair<int, int>>> all_matches(const std::string& pattern,
                                                          const std::vector<std::string>& texts) {
  const Regex re(pattern, true);
  std::vector<std::vector<std::pair<int, int>>> out;
  for (const auto& t : texts)
    for (std::size_t start = 0; start <= t.size(); ++start) {
      Captures m;
      EXPECT_TRUE(re.search(t, start, true, true, m).has_value());
      out.push_back(m.groups);
    }
  return out;
}

TEST(FactorLiteralAlternations, MatchesWhatTheWrittenPatternMatches) {
  // Random words over a small alphabet, so that prefixes abound, followed by
  // what makes the engine backtrack into the alternation.
  std::mt19937 rng(7);
  auto word = [&](std::size_t max) {
    std::string w(1 + rng() % max, 'a');
    for (char& c : w) c = "abc"[rng() % 3];
    return w;
  };
  std::vector<std::string> texts;
  for (int i = 0; i < 20; ++i) texts.push_back(word(12) + " " + word(6));
  int factored = 0;
  for (int round = 0; round < 300; ++round) {
    std::string alts;
    for (std::size_t n = 4 + rng() % 5; n-- > 0;) alts += (alts.empty() ? "" : "|") + word(4);
    for (const char* tail : {")", ")b", ")(?=c)", ")\\b", ")(a|)c"}) {
      const std::string source = "(" + alts + tail;
      const std::string rewritten = factor_literal_alternations(source);
      if (rewritten != source) ++factored;
      Captures probe;
      ASSERT_TRUE(Regex(rewritten).search("a", 0, true, true, probe).has_value()) << rewritten;
      ASSERT_EQ(all_matches(rewritten, texts), all_matches(source, texts)) << source << " -> " << rewritten;
    }
  }
  EXPECT_GT(factored, 500);
}

}  // namespace
}  // namespace nolva::panes::viewer::highlight
