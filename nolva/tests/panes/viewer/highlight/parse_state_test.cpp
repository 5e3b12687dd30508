#include "panes/viewer/highlight/parse_state.hpp"

#include <gtest/gtest.h>

#include "test_grammars.hpp"

namespace nolva::panes::viewer::highlight {
namespace {

using nlohmann::json;
using testing::make_library;
using testing::parse_all;

// Parses `lines` with the grammar of `scope` and gives the scope stack at
// each byte of each line.
struct Parsed {
  std::vector<testing::ParsedLine> lines;
  std::vector<std::string> text;
  ParseState state;

  // The stack at the first byte of `needle` on line `line`.
  std::string at(std::size_t line, std::string_view needle, std::size_t skip = 0) const {
    std::size_t pos = text[line].find(needle);
    for (; skip > 0 && pos != std::string::npos; --skip) pos = text[line].find(needle, pos + 1);
    EXPECT_NE(pos, std::string::npos) << needle;
    if (pos == std::string::npos || !lines[line].ok) return "<failed>";
    return lines[line].stacks[pos];
  }
};

Parsed parse(const std::vector<json>& grammars, const std::string& scope, std::vector<std::string> text,
             const json& injections = json::object()) {
  auto lib = make_library(grammars, injections);
  Parsed p;
  p.text = std::move(text);
  p.state.grammar = Grammar::create(lib.library, scope);
  EXPECT_NE(p.state.grammar, nullptr);
  std::vector<std::string> path;
  p.lines = parse_all(p.state, p.text, path);
  return p;
}

const json kRules = json::parse(R"json({
  "scopeName": "source.t",
  "patterns": [
    {"include": "#heredoc"}, {"include": "#quote"}, {"include": "#comment"},
    {"include": "#paren"}, {"include": "#bracket"}, {"include": "#anchored"},
    {"match": "\\b(let)\\s+(\\w+)", "captures": {"1": {"name": "keyword.let"}, "2": {"name": "variable.${2:/upcase}"}}},
    {"match": "(\\w+)=(\\S+)", "captures": {"1": {"name": "key"}, "2": {"name": "value", "patterns": [{"match": "\\d+", "name": "number"}]}}},
    {"match": "((a)b)", "captures": {"1": {"name": "outer"}, "2": {"name": "inner"}}}
  ],
  "repository": {
    "heredoc": {"begin": "<<(\\w+)", "end": "^\\1$", "name": "string.heredoc", "contentName": "body.heredoc"},
    "quote": {"begin": "^>", "while": "^>", "name": "markup.quote", "patterns": [{"include": "#comment"}]},
    "comment": {"match": "#.*$", "name": "comment"},
    "paren": {"begin": "\\(", "end": "\\)", "applyEndPatternLast": 1, "name": "paren",
              "patterns": [{"match": "\\)\\)", "name": "double"}]},
    "bracket": {"begin": "\\[", "end": "\\]", "name": "bracket", "patterns": [{"match": "\\]\\]", "name": "double"}]},
    "anchored": {"begin": "@", "end": "(?=\\n)", "name": "at",
                 "patterns": [{"match": "\\G\\w+", "name": "first"}, {"match": "\\w+", "name": "rest"}]}
  }
})json");

TEST(ParseLine, BeginEndWithBackReferenceAndContentName) {
  auto p = parse({kRules}, "source.t", {"x <<END", "body END here", "END", "after"});
  EXPECT_EQ(p.at(0, "x"), "source.t");
  EXPECT_EQ(p.at(0, "<<"), "source.t string.heredoc");
  EXPECT_EQ(p.at(1, "body"), "source.t string.heredoc body.heredoc");
  EXPECT_EQ(p.at(1, "END"), "source.t string.heredoc body.heredoc");  // not alone on its line
  EXPECT_EQ(p.at(2, "END"), "source.t string.heredoc");                 // the delimiter is no content
  EXPECT_EQ(p.at(3, "after"), "source.t");
}

TEST(ParseLine, BeginWhileEndsOnTheFirstLineWithoutIt) {
  auto p = parse({kRules}, "source.t", {"> a # c", "> b", "c"});
  EXPECT_EQ(p.at(0, "a"), "source.t markup.quote");
  EXPECT_EQ(p.at(0, "# c"), "source.t markup.quote comment");
  EXPECT_EQ(p.at(1, "b"), "source.t markup.quote");
  EXPECT_EQ(p.at(2, "c"), "source.t");
}

TEST(ParseLine, WhileConditionTextBelongsToItsOwnRule) {
  // The quote's ">" on a later line is the quote's, not the string's that
  // opened inside it; the string goes on after it.
  const json g = json::parse(R"json({
    "scopeName": "source.w",
    "patterns": [{"begin": "^>", "while": "^>", "name": "quote",
                  "patterns": [{"begin": "\"", "end": "\"", "name": "string"}]}]
  })json");
  auto p = parse({g}, "source.w", {"> \"a", "> b\" c", "d"});
  EXPECT_EQ(p.at(0, "a"), "source.w quote string");
  EXPECT_EQ(p.at(1, ">"), "source.w quote");
  EXPECT_EQ(p.at(1, "b"), "source.w quote string");
  EXPECT_EQ(p.at(1, "c"), "source.w quote");
  EXPECT_EQ(p.at(2, "d"), "source.w");
}

TEST(ParseLine, NestedWhileConditionsEachTakeTheirText) {
  // Each quote's ">" is its own: the rules above a condition close before
  // its text and open again after it, one level at a time.
  const json g = json::parse(R"json({
    "scopeName": "source.w",
    "patterns": [{"include": "#quote"}],
    "repository": {"quote": {"begin": "(^|\\G) ?>", "while": "(^|\\G) ?>", "name": "quote",
                             "patterns": [{"include": "#quote"}, {"begin": "\"", "end": "\"", "name": "string"}]}}
  })json");
  auto p = parse({g}, "source.w", {"> > \"a", "> > b\" c", "> d", "e"});
  EXPECT_EQ(p.at(0, "a"), "source.w quote quote string");
  EXPECT_EQ(p.at(1, ">"), "source.w quote");
  EXPECT_EQ(p.at(1, " >"), "source.w quote quote");
  EXPECT_EQ(p.at(1, "b"), "source.w quote quote string");
  EXPECT_EQ(p.at(1, "c"), "source.w quote quote");
  EXPECT_EQ(p.at(2, ">"), "source.w quote");
  EXPECT_EQ(p.at(2, "d"), "source.w quote");
  EXPECT_EQ(p.at(3, "e"), "source.w");
}

TEST(ParseLine, NestingPastTheBoundGoesOnAsTheInnermostRule) {
  const json g = json::parse(R"json({
    "scopeName": "source.n",
    "patterns": [{"include": "#group"}],
    "repository": {"group": {"begin": "\\(", "end": "\\)", "name": "group",
                             "patterns": [{"include": "#group"}, {"match": "x", "name": "ex"}]}}
  })json");
  auto groups = [](std::size_t n) {
    std::string s = "source.n";
    for (std::size_t i = 0; i < n; ++i) s += " group";
    return s;
  };
  const std::size_t most = kMostOpenRules - 1;  // the grammar's own rule is one
  // Up to the bound every bracket opens and closes.
  auto below = parse({g}, "source.n", {std::string(most, '(') + "x", std::string(most, ')') + "x"});
  EXPECT_EQ(below.at(0, "x"), groups(most) + " ex");
  EXPECT_EQ(below.at(1, "x"), "source.n");
  // Past it brackets open nothing, match rules still apply, and each end
  // closes the innermost rule.
  auto past = parse({g}, "source.n", {std::string(most + 40, '(') + "x", "x)x", std::string(most - 2, ')') + "x", ")x"});
  for (const auto& l : past.lines) EXPECT_TRUE(l.ok);
  EXPECT_EQ(past.state.stack.size(), 1u);
  EXPECT_EQ(past.at(0, "x"), groups(most) + " ex");
  EXPECT_EQ(past.at(1, "x"), groups(most) + " ex");
  EXPECT_EQ(past.at(1, ")"), groups(most));
  EXPECT_EQ(past.at(1, "x", 1), groups(most - 1) + " ex");
  EXPECT_EQ(past.at(2, "x"), groups(1) + " ex");
  EXPECT_EQ(past.at(3, "x"), "source.n");
}

TEST(ParseLine, EndPatternFirstUnlessAppliedLast) {
  auto p = parse({kRules}, "source.t", {"( a )) b ) c", "[ a ]] b"});
  EXPECT_EQ(p.at(0, "))"), "source.t paren double");
  EXPECT_EQ(p.at(0, "b"), "source.t paren");
  EXPECT_EQ(p.at(0, "c"), "source.t");
  EXPECT_EQ(p.at(1, "]]"), "source.t bracket");
  EXPECT_EQ(p.at(1, "]", 1), "source.t");
  EXPECT_EQ(p.at(1, "b"), "source.t");
}

TEST(ParseLine, CapturesNestedDynamicAndWithPatterns) {
  auto p = parse({kRules}, "source.t", {"let foo", "k=ab12", "ab"});
  EXPECT_EQ(p.at(0, "let"), "source.t keyword.let");
  EXPECT_EQ(p.at(0, "foo"), "source.t variable.FOO");
  EXPECT_EQ(p.at(1, "k"), "source.t key");
  EXPECT_EQ(p.at(1, "ab"), "source.t value");
  EXPECT_EQ(p.at(1, "12"), "source.t value number");
  EXPECT_EQ(p.at(2, "a"), "source.t outer inner");
  EXPECT_EQ(p.at(2, "b"), "source.t outer");
}

TEST(ParseLine, AnchorMatchesOnlyWhereTheBeginEnded) {
  auto p = parse({kRules}, "source.t", {"@abc def"});
  EXPECT_EQ(p.at(0, "abc"), "source.t at first");
  EXPECT_EQ(p.at(0, "def"), "source.t at rest");
}

TEST(ParseLine, AnchorInsideALookBehindWhereItIsNotInForce) {
  // "(?<!\\G)" must hold where the anchor is not: the quote closes once the
  // inner rule has moved past the place the outer one began.
  const json g = json::parse(R"json({
    "scopeName": "source.q",
    "patterns": [
      {"begin": "(\")", "end": "(?<!\\G)(?<=\\1)", "name": "quoted",
       "patterns": [{"begin": "\\G(?<=\")", "end": "\"", "contentName": "inner"}]},
      {"match": "-\\w+", "name": "option"}
    ]
  })json");
  auto p = parse({g}, "source.q", {"\"ab\" -x", "-y"});
  EXPECT_EQ(p.at(0, "ab"), "source.q quoted inner");
  EXPECT_EQ(p.at(0, "-x"), "source.q option");
  EXPECT_EQ(p.at(1, "-y"), "source.q option");
}

TEST(ParseLine, SelfBaseAndOtherGrammarsByScope) {
  const json a = json::parse(R"json({
    "scopeName": "source.a",
    "patterns": [{"match": "\\bkw\\b", "name": "keyword.a"}, {"include": "source.b#tag"}]
  })json");
  const json b = json::parse(R"json({
    "scopeName": "source.b",
    "patterns": [{"include": "#tag"}],
    "repository": {
      "tag": {"begin": "<b>", "end": "</b>", "name": "tag.b",
              "patterns": [{"match": "\\bbkw\\b", "name": "keyword.b"}, {"include": "$base"}, {"include": "$self"}]}
    }
  })json");
  auto p = parse({a, b}, "source.a", {"kw <b> kw bkw <b> x </b> </b> kw"});
  EXPECT_EQ(p.at(0, "kw"), "source.a keyword.a");
  EXPECT_EQ(p.at(0, "kw", 1), "source.a tag.b keyword.a");  // $base is the grammar highlighted
  EXPECT_EQ(p.at(0, "bkw"), "source.a tag.b keyword.b");
  EXPECT_EQ(p.at(0, "x"), "source.a tag.b tag.b");           // $base reaches the tag again
  EXPECT_EQ(p.at(0, "kw", 3), "source.a keyword.a");
  // On its own, $base is source.b itself.
  auto q = parse({a, b}, "source.b", {"<b> kw bkw </b>"});
  EXPECT_EQ(q.at(0, "kw"), "source.b tag.b");
}

TEST(ParseLine, InjectionsWhereTheirSelectorHolds) {
  const json g = json::parse(R"json({
    "scopeName": "source.i",
    "patterns": [
      {"begin": "\"", "end": "\"", "name": "string.quoted"},
      {"match": "#\\w+", "name": "normal.hash"},
      {"match": "@\\w+", "name": "normal.at"}
    ],
    "injections": {
      "source.i string": {"patterns": [{"match": "\\$\\w+", "name": "variable.interpolated"}]},
      "L:source.i - string": {"patterns": [{"match": "#\\w+", "name": "injected.hash"}]},
      "R:source.i - string": {"patterns": [{"match": "@\\w+", "name": "injected.at"}]}
    }
  })json");
  auto p = parse({g}, "source.i", {"$out \"a $in b\" #h @a"});
  EXPECT_EQ(p.at(0, "$out"), "source.i");
  EXPECT_EQ(p.at(0, "$in"), "source.i string.quoted variable.interpolated");
  EXPECT_EQ(p.at(0, "#h"), "source.i injected.hash");  // L: wins the tie
  EXPECT_EQ(p.at(0, "@a"), "source.i normal.at");      // R: loses it
}

TEST(ParseLine, AnInjectionThatCannotWinIsRuledOutOnceALine) {
  // Every byte is a match of its own, and the injection can begin only at
  // the line feed, past each of them: where it could first begin is looked
  // for once on the line, not again at every step.
  const json g = json::parse(R"json({
    "scopeName": "source.s",
    "patterns": [{"match": "a", "name": "letter"}],
    "injections": {"source.s": {"patterns": [{"match": "$", "name": "line.end"}]}}
  })json");
  auto lib = make_library({g});
  const std::string line(3000, 'a');
  ParseState state{Grammar::create(lib.library, "source.s"), {}, true};
  ASSERT_NE(state.grammar, nullptr);
  std::vector<std::string> path;
  const auto parsed = parse_all(state, {line}, path);
  ASSERT_TRUE(parsed[0].ok);
  EXPECT_EQ(parsed[0].stacks[line.size() - 1], "source.s letter");
  EXPECT_LE(state.grammar->counts().scanned_bytes, 4 * line.size());
}

TEST(ParseLine, GrammarsInjectedIntoTheScopeOrAScopeItBeginsWith) {
  const json host = json::parse(R"json({
    "scopeName": "text.host.page",
    "patterns": [
      {"begin": "<", "end": ">", "name": "meta.tag"},
      {"begin": "/\\*", "end": "\\*/", "name": "comment.block"},
      {"match": "\\{\\{", "name": "host.brace"}
    ]
  })json");
  // Injected into "text.host", so into "text.host.page" too; "$self" is the
  // injection grammar and "$base" the grammar highlighted.
  const json braces = json::parse(R"json({
    "scopeName": "inject.braces", "injectionSelector": "L:text.host -comment",
    "patterns": [{"include": "#expr"}],
    "repository": {"expr": {"begin": "\\{\\{", "end": "\\}\\}", "name": "expr.embedded",
                            "patterns": [{"match": "\\w+", "name": "variable.expr"}, {"include": "$base"}]}}
  })json");
  const json attr = json::parse(R"json({
    "scopeName": "inject.attr", "injectionSelector": "R:meta.tag",
    "patterns": [{"match": "\\w+=", "name": "attr.name"}]
  })json");
  // A grammar without a selector injects nothing, and one injected into
  // another scope stays out.
  const json bare = json::parse(R"json({"scopeName": "inject.bare", "patterns": [{"match": "x", "name": "bare.x"}]})json");
  const json other = json::parse(R"json({
    "scopeName": "inject.other", "injectionSelector": "text", "patterns": [{"match": "y", "name": "other.y"}]
  })json");
  const json injections = {{"text.host", {"inject.braces", "inject.bare"}},
                           {"text.host.page", {"inject.attr"}},
                           {"text.hostile", {"inject.other"}}};
  auto p = parse({host, braces, attr, bare, other}, "text.host.page",
                 {"a {{ v }} <i k=v> /* {{ c }} */ x y"}, injections);
  EXPECT_EQ(p.at(0, "{{"), "text.host.page expr.embedded");  // "L:" wins the tie with host.brace
  EXPECT_EQ(p.at(0, "v"), "text.host.page expr.embedded variable.expr");
  EXPECT_EQ(p.at(0, "k="), "text.host.page meta.tag attr.name");
  EXPECT_EQ(p.at(0, "{{", 1), "text.host.page comment.block");  // not inside a comment
  EXPECT_EQ(p.at(0, "x"), "text.host.page");
  EXPECT_EQ(p.at(0, "y"), "text.host.page");
  // Between injections matching at the same place, an "L:" one is tried
  // before an "R:" one, whatever their order.
  const json right = json::parse(R"json({
    "scopeName": "inject.right", "injectionSelector": "R:text", "patterns": [{"match": "%", "name": "right.percent"}]
  })json");
  const json left = json::parse(R"json({
    "scopeName": "inject.left", "injectionSelector": "L:text", "patterns": [{"match": "%", "name": "left.percent"}]
  })json");
  auto r = parse({host, right, left}, "text.host.page", {"a % b"}, {{"text", {"inject.right", "inject.left"}}});
  EXPECT_EQ(r.at(0, "%"), "text.host.page left.percent");
  // "text.hosted" does not begin with the scope "text.host".
  json hosted = host;
  hosted["scopeName"] = "text.hosted";
  auto q = parse({hosted, braces, attr}, "text.hosted", {"{{ v }}"}, injections);
  EXPECT_EQ(q.at(0, "{{"), "text.hosted host.brace");
}

TEST(ParseLine, InjectionsReachInsideCapturesWithPatterns) {
  const json g = json::parse(R"json({
    "scopeName": "source.c2",
    "patterns": [
      {"match": "(\\w+)\\((.*?)\\)", "name": "meta.call",
       "captures": {"1": {"name": "entity.name.function"}, "2": {"name": "meta.args", "patterns": [{"match": "\\d+", "name": "number"}]}}},
      {"begin": "\\[", "end": "(\\])(.*?);", "name": "meta.list",
       "endCaptures": {"2": {"name": "meta.tail", "patterns": []}}}
    ],
    "injections": {
      "meta.call meta.args": {"patterns": [{"match": "\\$\\w+", "name": "variable.arg"}]},
      "meta.list - meta.tail": {"patterns": [{"match": "@\\w+", "name": "variable.item"}]},
      "source.c2 meta.tail": {"patterns": [{"match": "@\\w+", "name": "variable.tail"}]}
    }
  })json");
  auto p = parse({g}, "source.c2", {"f(1, $a) $b [@i] @t;"});
  EXPECT_EQ(p.at(0, "$a"), "source.c2 meta.call meta.args variable.arg");
  EXPECT_EQ(p.at(0, "1"), "source.c2 meta.call meta.args number");
  EXPECT_EQ(p.at(0, "$b"), "source.c2");
  EXPECT_EQ(p.at(0, "@i"), "source.c2 meta.list variable.item");
  // An end capture sees its rule's name, and the capture's own.
  EXPECT_EQ(p.at(0, "@t"), "source.c2 meta.list meta.tail variable.tail");
}

TEST(ParseLine, RulesThatMatchEmptyDoNotHang) {
  const json g = json::parse(R"json({
    "scopeName": "source.e",
    "patterns": [
      {"begin": "(?=y)", "end": "(?=y)", "name": "same.place"},
      {"begin": "(?=z)", "end": "q", "name": "again", "patterns": [{"include": "$self"}]},
      {"match": "(?=w)", "name": "nothing"},
      {"match": "v", "name": "vee"}
    ]
  })json");
  auto p = parse({g}, "source.e", {"z z", "w v", "v", "a y b", "c"});
  for (const auto& l : p.lines) EXPECT_TRUE(l.ok);
  EXPECT_EQ(p.at(0, "z", 1), "source.e again");  // entered once, not again at the same place
  EXPECT_EQ(p.at(1, "v"), "source.e");           // an empty match leaves the rule and the line
  EXPECT_EQ(p.at(2, "v"), "source.e vee");
  EXPECT_EQ(p.at(3, "b"), "source.e same.place");  // ended where it began: stays inside
  EXPECT_EQ(p.at(4, "c"), "source.e same.place");
}

TEST(ParseLine, RunawayPatternFailsTheLine) {
  const json g = json::parse(R"json({
    "scopeName": "source.r",
    "patterns": [{"match": "(a|aa|aaa)+(a|aa|aaa)+$", "name": "slow"}, {"match": "b", "name": "bee"}]
  })json");
  std::string many(200, 'a');
  auto p = parse({g}, "source.r", {many + "c", "b"});
  EXPECT_FALSE(p.lines[0].ok);
  ASSERT_TRUE(p.lines[1].ok);
  EXPECT_EQ(p.at(1, "b"), "source.r bee");  // the grammar's scope was kept from the failed line
}

TEST(ParseLine, StepLimitGrowsWithTheLine) {
  // Every byte is matched at twenty levels of captures: twenty steps a byte,
  // more than a line may take once it is long enough.
  json rule = {{"match", "."}, {"name", "leaf"}};
  for (int level = 0; level < 19; ++level)
    rule = {{"match", "(.)"}, {"captures", {{"1", {{"patterns", json::array({rule})}}}}}};
  const json g = {{"scopeName", "source.deep"}, {"patterns", json::array({rule})}};
  auto p = parse({g}, "source.deep", {std::string(10, 'a'), std::string(400, 'a'), "a"});
  EXPECT_TRUE(p.lines[0].ok);
  EXPECT_EQ(p.at(0, "a"), "source.deep leaf");
  EXPECT_FALSE(p.lines[1].ok);
  EXPECT_TRUE(p.lines[2].ok);
}

TEST(ParseLine, CapturesThatTakeTheirMatchAgainEndAsARunaway) {
  // The capture holds the whole match and is parsed with the grammar again:
  // without a bound on the nesting this recursed until the stack ran out.
  const json g = json::parse(R"json({
    "scopeName": "source.rec",
    "patterns": [{"match": "(\\w+)", "name": "word", "captures": {"1": {"patterns": [{"include": "$self"}]}}},
                 {"begin": "<", "end": ">", "name": "angle", "patterns": [{"include": "$self"}]}]
  })json");
  auto p = parse({g}, "source.rec", {"< " + std::string(3000, 'a'), "+ >", "+"});
  EXPECT_FALSE(p.lines[0].ok);
  ASSERT_TRUE(p.lines[1].ok);
  EXPECT_EQ(p.at(1, "+"), "source.rec angle");  // the frame opened before the runaway stays
  EXPECT_EQ(p.at(2, "+"), "source.rec");
  // The scope operations of the refused line still balance.
  auto lib = make_library({g});
  ParseState s{Grammar::create(lib.library, "source.rec"), {}, true};
  ScopeOps ops;
  EXPECT_FALSE(parse_line(s, "x " + std::string(100, 'a') + "\n", ops).has_value());
  long depth = 0;
  for (const auto& op : ops) depth += op.kind == ScopeOp::Kind::Push ? 1 : -long(op.count);
  EXPECT_EQ(depth, 1);  // only the grammar's own scope stays open
}

TEST(ParseLine, StatesCompareByWhatFollows) {
  auto lib = make_library({kRules});
  auto g = Grammar::create(lib.library, "source.t");
  ParseState a{g, {}, true}, b{g, {}, true};
  ASSERT_TRUE(parse_line(a, "x <<END\n"));
  ASSERT_TRUE(parse_line(b, "y <<END\n"));
  EXPECT_EQ(a, b);
  ParseState c = a;
  ASSERT_TRUE(parse_line(c, "<<OTHER\n"));
  EXPECT_EQ(a, b);  // copies are independent
  ParseState d{g, {}, true};
  ASSERT_TRUE(parse_line(d, "x <<EOF\n"));
  EXPECT_NE(a, d);  // a different delimiter ends differently
  EXPECT_EQ(parse_line(a, "END\n").has_value(), true);
  ParseState e{g, {}, true};
  ASSERT_TRUE(parse_line(e, "plain\n"));
  EXPECT_EQ(a, e);
}

TEST(ParseLine, NoGrammarIsAnError) {
  ParseState none;
  EXPECT_EQ(parse_line(none, "x\n").error(), ParseError::NoGrammar);
}

}  // namespace
}  // namespace nolva::panes::viewer::highlight
