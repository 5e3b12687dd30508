#include "panes/viewer/highlight/required.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "panes/viewer/highlight/grammar.hpp"
#include "panes/viewer/highlight/pack.hpp"
#include "panes/viewer/highlight/regex.hpp"
#include "test_grammars.hpp"

namespace nolva::panes::viewer::highlight {
namespace {

using Texts = std::vector<std::string>;

TEST(RequiredLiterals, TextsOfPatterns) {
  struct Case {
    const char* source;
    Texts expected;
  };
  const Case cases[] = {
      {"foo", {"foo"}},
      {R"(\bstatic_assert\s*\()", {"static_assert"}},
      {R"(\s*+(?:if|else|while)\b)", {"if", "else", "while"}},
      {R"((?:\s++|(?<=\W)|^)(?:(throw)|(catch)|try)(?!\w))", {"throw", "catch", "try"}},
      // The longest run wins; quantified characters cut runs.
      {"ab?cdef", {"cdef"}},
      {"xa+yz", {"ayz"}},
      {"(?:x|yy)\\(", {"("}},
      {"a{2}bc", {"abc"}},
      // Quantifiers in a row repeat a repeat; "{2}?" is an optional pair.
      {R"(x\s+{0,1}yz)", {"yz"}},
      {"ab{2}+cd", {"bcd"}},
      {"ab{2}?cd", {"cd"}},
      {"a+?bc", {"abc"}},
      // A text that holds another of the set adds nothing to it.
      {R"((&&)|(==)|(!=)|(\|\|)|(<=)|(>=)|(<)|(>)|(~)|(\^)|(&)|(!)|(\|))",
       {"==", "<", ">", "~", "^", "&", "!", "|"}},
      {"(?:uint|int|print)x", {"int"}},
      // Escaped characters are plain; controls are their bytes.
      {R"(\#\{\n)", {"#{\n"}},
      // Positive look-ahead counts; look-behind and negative look-ahead do not.
      {"(?=abc)\\w+", {"abc"}},
      {"(?<=abc)x", {"x"}},
      {"(?!abc)x", {"x"}},
      {"é+ü", {"éü"}},
      // Nothing required: an optional part, a branch without text, options.
      {"(?:abc)?", {}},
      {"abc|\\w+", {}},
      {"(?i)abc", {}},
      {"a*", {}},
      {R"(\x41\u00e9\p{Alpha}\k<n>\g<1>\1)", {}},
      // A class of a few plain characters requires one of them.
      {"[abc]+.", {"a", "b", "c"}},
      {R"(\w+(?=[({]))", {"(", "{"}},
      {R"([;\]]\s*)", {";", "]"}},
      {"[a-z]x?", {}},
      {"[^;]x?", {}},
      // What is not understood gives nothing.
      {"(?#c)abc", {}},
      {"ab{x}", {}},
      {"ab{3,1}c", {}},
      {"abc(", {}},
      // An escape's argument the engine may read otherwise.
      {R"(\x{zz|ab}c)", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(required_literals(c.source), c.expected) << c.source;
}

// A random pattern over a small alphabet, from the constructs grammars use.
std::string random_required_pattern(std::mt19937& rng, int depth) {
  static const char* kAtoms[] = {"a", "b", "\\(", "(", ".", "[ab]", "[(b]", "[^a]", "\\w", "\\s", "\\b", "^", "$", " ", "\\n"};
  static const char* kQuantifiers[] = {"",    "",    "",   "?",  "*",   "+",    "{2}",  "{0,2}",
                                       "{1,}", "+?", "*+", "??", "{2}?", "{1}+", "+{0,1}", "{,2}"};
  std::string out;
  for (std::size_t n = 1 + rng() % 4; n-- > 0;) {
    std::string atom = kAtoms[rng() % std::size(kAtoms)];
    if (atom == "(") {
      static const char* kOpen[] = {"(", "(?:", "(?=", "(?!", "(?>", "(?<n>"};
      if (depth > 2) continue;
      atom = kOpen[rng() % std::size(kOpen)] + random_required_pattern(rng, depth + 1);
      if (rng() % 2) atom += "|" + random_required_pattern(rng, depth + 1);
      atom += ")";
    }
    out += atom;
    if (atom != "^" && atom != "$" && atom != "\\b") out += kQuantifiers[rng() % std::size(kQuantifiers)];
  }
  return out;
}

TEST(RequiredLiterals, EveryMatchHoldsOneOfTheTexts) {
  std::mt19937 rng(11);
  Texts subjects;
  for (int i = 0; i < 12; ++i) {
    std::string t(4 + rng() % 8, 'a');
    for (char& c : t) c = "ab( \n"[rng() % 5];
    subjects.push_back(t);
  }
  int with_texts = 0;
  for (int round = 0; round < 1500; ++round) {
    const std::string pattern = random_required_pattern(rng, 0);
    const Texts required = required_literals(pattern);
    with_texts += !required.empty();
    const Regex reference(pattern, true), filtered(pattern);
    for (const auto& t : subjects)
      for (std::size_t start = 0; start <= t.size(); ++start) {
        Captures want, got;
        const auto w = reference.search(t, start, true, true, want);
        const auto g = filtered.search(t, start, true, true, got);
        ASSERT_EQ(w.value_or(false), g.value_or(false)) << pattern << " on \"" << t << "\" from " << start;
        if (!w.value_or(false)) continue;
        EXPECT_EQ(want.groups, got.groups) << pattern;
        bool holds = required.empty();
        for (const auto& r : required) holds = holds || t.find(r, std::size_t(want.begin())) != std::string::npos;
        EXPECT_TRUE(holds) << pattern << " matched \"" << t << "\" at " << want.begin() << " without its texts";
      }
  }
  EXPECT_GT(with_texts, 300);
}

// Every pattern of the real C++ and Python grammars, on the lines of real
// source: a line that the pattern matches holds one of its texts.
TEST(RequiredLiterals, RealGrammarsOnRealSource) {
  auto pack = open_pack(embedded_pack());
  ASSERT_TRUE(pack.has_value());
  GrammarLibrary library(std::move(*pack));
  std::vector<std::string> patterns = testing::grammar_patterns(library, {"source.cpp", "source.c", "source.python"});
  Texts lines;
  for (const char* name : {"real.cpp", "real.py"}) {
    std::ifstream in(std::string(NOLVA_SOURCE_DIR) + "/nolva/tests/fixtures/highlight/" + name);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  }
  ASSERT_GT(lines.size(), 500u);
  std::size_t with_texts = 0;
  for (const auto& p : patterns) {
    const RequiredTexts required(required_literals(p));
    if (required_literals(p).empty()) continue;
    ++with_texts;
    const Regex reference(p, true);
    for (const auto& line : lines) {
      Captures m;
      for (std::size_t start = 0; start < line.size(); start += 7) {
        if (!reference.search(line, start, true, true, m).value_or(false)) break;
        ASSERT_TRUE(required.possible_in(line, start)) << p << "\nmatches: " << line;
      }
    }
  }
  EXPECT_GT(with_texts, 500u);
}

}  // namespace
}  // namespace nolva::panes::viewer::highlight
