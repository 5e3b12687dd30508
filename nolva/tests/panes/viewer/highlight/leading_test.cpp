#include "panes/viewer/highlight/leading.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "panes/viewer/highlight/grammar.hpp"
#include "panes/viewer/highlight/pack.hpp"
#include "panes/viewer/highlight/parse_state.hpp"
#include "panes/viewer/highlight/regex.hpp"
#include "test_grammars.hpp"

namespace nolva::panes::viewer::highlight {
namespace {

// Whether a match of `lead`'s pattern may start at `at` in `subject`.
bool allows(const LeadingBytes& lead, std::string_view subject, std::size_t at) {
  return at == subject.size() ? lead.at_end() : lead.has(static_cast<unsigned char>(subject[at]));
}

TEST(LeadingBytes, SetsOfPatterns) {
  struct Case {
    const char* source;
    const char* starts;   // some bytes a match may start at
    const char* never;    // some it may not
    bool at_end = false;  // whether one may start at the end of the subject
  };
  const Case cases[] = {
      {"abc", "a", "bA \n"},
      {R"((?<![_$[:alnum:]])(?:(?<=\.\.\.)|(?<!\.))\b(async)\b)", "a", "s(. "},
      {"x?y+z", "xy", "z"},
      {R"(\s*(?:if|else)\b)", " \tie", "xIE"},
      // Look-aheads and "$" tell what stands at the start without taking it.
      {"(?=[({])", "({", "a)"},
      {"(?=\\.)\\S+|$", ".\n", "a ", true},
      {R"(\z)", "", "a\n", true},
      // Case folding: both cases, and non-ASCII letters that fold to ASCII.
      {"(?i)k", "kK\xE2", "j"},
      {"(?i:s)x|y", "sS\xC5y", "xY"},
      {"[a-c]", "abc", "dA\xC3"},
      {"[^a-c\\n]", "dA\xC3 ", "ab\n"},
      {R"(\w)", "a_9\xC3", " -"},
      {"é", "\xC3\xE2", "e"},
      // Options hold to the end of their group, alternatives included.
      {"a(?i)b|c", "a", "bcC"},
      {"(?x) a # b\n c", "a", " #bc"},
      {"(?x: a )|b", "ab", " "},
      // An interval that is not one is a plain brace.
      {"{x}", "{", "x"},
      {"a{0,2}b", "ab", "{"},
  };
  for (const auto& c : cases) {
    auto lead = LeadingBytes::of(c.source, true, true);
    ASSERT_TRUE(lead.has_value()) << c.source;
    for (const char* b = c.starts; *b; ++b) EXPECT_TRUE(lead->has(static_cast<unsigned char>(*b))) << c.source << " at " << *b;
    for (const char* b = c.never; *b; ++b) EXPECT_FALSE(lead->has(static_cast<unsigned char>(*b))) << c.source << " at " << *b;
    EXPECT_EQ(lead->at_end(), c.at_end) << c.source;
  }
  // What can match anywhere, or is not understood, gives no set.
  for (const char* source : {"a*", "(?=x)|", "\\b", "[^a]|a", "[^\\w]", "(a)\\1", "\\g<1>", "(?~a)", "(?(1)a)", "a(", "*a", "\\x80"})
    EXPECT_FALSE(LeadingBytes::of(source, true, true).has_value()) << source;
  // \G and \A match nowhere when not in force.
  auto g = LeadingBytes::of("\\Gx|y", true, false);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->next("xxy", 0), 2u);
  auto in_force = LeadingBytes::of("\\Gx|y", true, true);
  ASSERT_TRUE(in_force.has_value());
  EXPECT_EQ(in_force->next("xxy", 0), 0u);
  EXPECT_EQ(LeadingBytes::of("\\G", true, false)->next("abc", 0), std::string_view::npos);
}

// A random pattern from the constructs grammars use, over letters of both
// cases, characters that fold to ASCII letters and the line's own bytes.
std::string random_leading_pattern(std::mt19937& rng, int depth) {
  static const char* kAtoms[] = {"a",  "B",    "k",     "s",    "\xC3\xA9", " ",     "\\n",   "\\(", ".",  "[ab]",
                                 "[^a]", "[A-Z]", "[^\\sa]", "\\w",  "\\W",      "\\s",   "\\d",  "\\h", "\\b", "\\B",
                                 "^",  "$",    "\\z",   "\\Z",  "\\G",      "\\A",   "(",     "{",   "}",  "\\x41",
                                 "[[:upper:]]", "\\p{Lu}", "x{,2}", "(?i)", "(?x) # c\n", "(?=b)", "(?!a)", "(?<=a)"};
  static const char* kQuantifiers[] = {"", "", "", "?", "*", "+", "{2}", "{0,2}", "{1,}", "+?", "*+", "??", "{2}?"};
  std::string out;
  for (std::size_t n = 1 + rng() % 4; n-- > 0;) {
    std::string atom = kAtoms[rng() % std::size(kAtoms)];
    if (atom == "(") {
      static const char* kOpen[] = {"(", "(?:", "(?=", "(?!", "(?>", "(?<n>", "(?i:", "(?-i:", "(?<!"};
      if (depth > 2) continue;
      atom = kOpen[rng() % std::size(kOpen)] + random_leading_pattern(rng, depth + 1);
      if (rng() % 2) atom += "|" + random_leading_pattern(rng, depth + 1);
      atom += ")";
    }
    out += atom;
    if (atom.size() > 1 && atom[0] == '(' && atom[1] == '?' && atom.back() == ')') continue;
    if (atom.find_first_of("^$") == std::string::npos && atom[0] != '\\') out += kQuantifiers[rng() % std::size(kQuantifiers)];
  }
  if (rng() % 4 == 0) out += "|" + random_leading_pattern(rng, depth + 1);
  return out;
}

// Every match a pattern has in a subject starts where its set allows, and
// the search that skips to those places finds what the plain one finds:
// from every start, or (`every_start` false) from the start of the subject
// and just past each match found.
void expect_shortcut_holds(const std::string& pattern, const std::vector<std::string>& subjects, bool every_start,
                           std::initializer_list<int> variants, int& with_sets) {
  const Regex plain(pattern, true), skipping(pattern);
  for (int variant : variants) {
    const bool allow_a = variant & 1, allow_g = variant & 2;
    const auto lead = LeadingBytes::of(pattern, allow_a, allow_g);
    with_sets += lead.has_value();
    for (const auto& t : subjects)
      for (std::size_t start = 0; start <= t.size();) {
        Captures want, got;
        const bool w = plain.search(t, start, allow_a, allow_g, want).value_or(false);
        const bool g = skipping.search(t, start, allow_a, allow_g, got).value_or(false);
        ASSERT_EQ(w, g) << pattern << " on \"" << t << "\" from " << start << " variant " << variant;
        const std::size_t from = start;
        start = every_start ? start + 1 : w ? std::size_t(want.begin()) + 1 : t.size() + 1;
        if (!w) continue;
        ASSERT_EQ(want.groups, got.groups) << pattern << " on \"" << t << "\" from " << from;
        if (lead) {
          ASSERT_TRUE(allows(*lead, t, std::size_t(want.begin())))
              << pattern << " matched \"" << t << "\" at " << want.begin() << " outside its set";
        }
      }
  }
}

TEST(LeadingBytes, RandomPatternsMatchOnlyWhereTheirSetsAllow) {
  std::mt19937 rng(29);
  const std::vector<std::string> subjects = {
      "a(b k\n", "AB s\xC3\xA9\n", "\xE2\x84\xAA\xC5\xBF x{,2}\n", "9 {a} \n", "", "ssk\xC3\x89SK", "\tb(\n",
      // An Arabic-Indic digit, a no-break space and an ideographic one.
      "\xD9\xA0\xC2\xA0" "b\xE3\x80\x80"};
  int with_sets = 0;
  for (int round = 0; round < 2500; ++round)
    expect_shortcut_holds(random_leading_pattern(rng, 0), subjects, true, {0, 1, 2, 3}, with_sets);
  EXPECT_GT(with_sets, 2500);
}

// Every pattern of the grammars of common languages, on lines of real code:
// where the plain search finds a match, the set allows it, and the search
// with the shortcut finds the same.
TEST(LeadingBytes, RealGrammarsOnRealLines) {
  auto pack = open_pack(embedded_pack());
  ASSERT_TRUE(pack.has_value());
  GrammarLibrary library(std::move(*pack));
  std::vector<std::string> patterns =
      testing::grammar_patterns(library, {"source.shell", "source.js", "source.rust", "source.go", "source.c",
                                          "source.cpp", "source.python", "source.yaml", "source.toml", "source.json"});
  std::vector<std::string> lines;
  for (const char* name : {"lines.txt", "real.cpp", "real.py"}) {
    std::ifstream in(std::string(NOLVA_SOURCE_DIR) + "/nolva/tests/fixtures/highlight/" + name);
    for (std::string line; std::getline(in, line) && lines.size() < 80;) lines.push_back(well_formed_utf8(line + "\n"));
  }
  ASSERT_GT(lines.size(), 60u);
  // Patterns without a set search as they always did.
  std::sort(patterns.begin(), patterns.end());
  patterns.erase(std::unique(patterns.begin(), patterns.end()), patterns.end());
  std::erase_if(patterns, [](const std::string& p) {
    return !LeadingBytes::of(p, false, false) && !LeadingBytes::of(p, true, true);
  });
  ASSERT_GT(patterns.size(), 1000u);
  int with_sets = 0;
  for (const auto& p : patterns) expect_shortcut_holds(p, lines, false, {0, 3}, with_sets);
}

// The parser skips a pattern that cannot begin a match before the best one
// found so far. Lines of real code parse with every shortcut to the same
// scopes as with patterns searched as written, line after line.
TEST(LeadingBytes, GrammarsParseAsWithPlainSearches) {
  auto pack = open_pack(embedded_pack());
  ASSERT_TRUE(pack.has_value());
  auto library = std::make_shared<GrammarLibrary>(std::move(*pack));
  std::vector<std::string> lines;
  for (const char* name : {"lines.txt", "real.cpp", "real.py"}) {
    std::ifstream in(std::string(NOLVA_SOURCE_DIR) + "/nolva/tests/fixtures/highlight/" + name);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line) && n++ < 120;) lines.push_back(line + "\n");
  }
  for (const char* scope : {"source.shell", "source.js", "source.rust", "source.go", "source.c", "source.cpp",
                            "source.python", "source.yaml", "source.toml", "source.json"}) {
    ParseState fast{Grammar::create(library, scope)}, plain{Grammar::create(library, scope, true)};
    ASSERT_NE(fast.grammar, nullptr) << scope;
    ASSERT_NE(plain.grammar, nullptr) << scope;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ScopeOps want, got;
      const bool w = parse_line(plain, lines[i], want).has_value();
      const bool g = parse_line(fast, lines[i], got).has_value();
      ASSERT_EQ(w, g) << scope << " line " << i << ": " << lines[i];
      ASSERT_EQ(want, got) << scope << " line " << i << ": " << lines[i];
    }
  }
}

}  // namespace
}  // namespace nolva::panes::viewer::highlight
