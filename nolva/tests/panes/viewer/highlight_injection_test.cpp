// Grammars injected into others, on real grammars: Vue's template expressions
// and directives, Mermaid and Vue in Markdown, SQL in a JavaScript tagged
// template. Whole lines are checked piece by piece; the expected scopes are
// what the reference TextMate engine gives for the same lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "highlight/test_grammars.hpp"
#include "panes/viewer/highlight.hpp"

namespace nolva::panes::viewer {
namespace {

// Line `line` of `text` as pieces "text|scopes", each piece's scope stack
// with `prefix` (the scopes every piece shares) and the space after it left out.
std::vector<std::string> pieces(const char* token, const std::vector<std::string>& text, std::size_t line,
                                const std::string& prefix) {
  // The whole text is parsed from the grammar's start, so constructs opened on earlier lines shape
  // the requested line. parse_all gives one scope-stack string per byte of each line.
  ParseState state{load_highlight_assets().syntaxes.grammar(*syntax_for_token(token)), {}, true};
  std::vector<std::string> path;
  const auto parsed = highlight::testing::parse_all(state, text, path);
  std::vector<std::string> out;
  std::string current;
  const std::string& s = text[line];
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::string stack = parsed[line].stacks[i];
    // A stack that lacks the shared prefix is returned as a lone marker, so the comparison fails
    // and shows that stack.
    if (!stack.starts_with(prefix)) return {"<" + stack + " lacks " + prefix + ">"};
    // The prefix and the following space are cut. The min keeps a stack equal to the prefix from
    // being over-erased, and such a stack leaves an empty scope string.
    stack.erase(0, std::min(stack.size(), prefix.size() + 1));
    // Bytes with the same stack as the previous byte are merged by inserting them before the '|'.
    // For example, 'v', '-', 'i' and 'f' under one stack become 'v-if|...'.
    if (i == 0 || stack != current) out.push_back(std::string(1, s[i]) + "|" + stack);
    else out.back().insert(out.back().find('|'), 1, s[i]);
    current = stack;
  }
  return out;
}

// Index 1 holds a directive and an interpolation, index 2 the same braces inside an HTML comment,
// and index 5 a v-bind call in CSS.
const std::vector<std::string> kVue = {
    "<template>",
    "  <p v-if=\"ok\">{{ n }}</p>",
    "  <!-- {{ c }} -->",
    "</template>",
    "<style>",
    "a { color: v-bind(c); }",
    "</style>",
};

TEST(HighlightInjections, VueTemplateExpressionsAndDirectives) {
  // The directive's quoted value and the interpolation content both carry the embedded TypeScript
  // scope under their own outer scopes.
  const std::string tag = "meta.tag.structure.p.start.html";
  const std::string dir = tag + " meta.attribute.directive.control.vue";
  const std::string expr = "expression.embedded.vue";
  const std::vector<std::string> want = {
      "  |",
      "<|" + tag + " punctuation.definition.tag.begin.html",
      "p|" + tag + " entity.name.tag.html",
      " |" + tag,
      "v-if|" + dir + " keyword.control.conditional.vue",
      "=|" + dir + " punctuation.separator.key-value.html.vue",
      "\"|" + dir + " punctuation.definition.string.begin.html.vue",
      "ok|" + dir + " source.ts.embedded.html.vue variable.other.readwrite.ts",
      "\"|" + dir + " punctuation.definition.string.end.html.vue",
      ">|" + tag + " punctuation.definition.tag.end.html",
      "{{|" + expr + " punctuation.definition.interpolation.begin.html.vue",
      " |" + expr + " source.ts.embedded.html.vue",
      "n|" + expr + " source.ts.embedded.html.vue variable.other.readwrite.ts",
      " |" + expr + " source.ts.embedded.html.vue",
      "}}|" + expr + " punctuation.definition.interpolation.end.html.vue",
      "</|meta.tag.structure.p.end.html punctuation.definition.tag.begin.html",
      "p|meta.tag.structure.p.end.html entity.name.tag.html",
      ">|meta.tag.structure.p.end.html punctuation.definition.tag.end.html",
  };
  // Every byte of index 1 must start with the two outer scopes of a Vue template.
  EXPECT_EQ(pieces("vue", kVue, 1, "text.html.vue text.html.derivative"), want);
  // Not inside a comment.
  const std::vector<std::string> comment = {
      "  |",
      "<!--|comment.block.html punctuation.definition.comment.html",
      " {{ c }} |comment.block.html",
      "-->|comment.block.html punctuation.definition.comment.html",
  };
  // The braces inside the HTML comment get only comment scopes, so the expression grammar must not
  // be injected into comments.
  EXPECT_EQ(pieces("vue", kVue, 2, "text.html.vue text.html.derivative"), comment);
}

TEST(HighlightInjections, VueStyleVariables) {
  const std::string list = "meta.property-list.css";
  // The v-bind call is expected to carry the style injection scope on top of the CSS property
  // value, with the JavaScript variable scope inside the parentheses.
  const std::string bind = list + " meta.property-value.css vue.sfc.style.variable.injection.v-bind";
  const std::vector<std::string> want = {
      "a|meta.selector.css entity.name.tag.css",
      " |",
      "{|" + list + " punctuation.section.property-list.begin.bracket.curly.css",
      " |" + list,
      "color|" + list + " meta.property-name.css support.type.property-name.css",
      ":|" + list + " punctuation.separator.key-value.css",
      " |" + list,
      "v-bind|" + bind + " entity.name.function",
      "(|" + bind,
      "c|" + bind + " variable.other.readwrite.js",
      ")|" + bind,
      ";|" + list + " punctuation.terminator.rule.css",
      " |" + list,
      "}|" + list + " punctuation.section.property-list.end.bracket.curly.css",
  };
  // Index 5 lies inside the style block, so its shared prefix is the CSS grammar rather than the
  // HTML derivative.
  EXPECT_EQ(pieces("vue", kVue, 5, "text.html.vue source.css"), want);
}

TEST(HighlightInjections, MermaidAndVueInMarkdown) {
  // Index 1 lies inside a mermaid fence, index 3 holds Vue-style braces in a paragraph, and index
  // 4 holds the same braces in an HTML comment.
  const std::vector<std::string> md = {"```mermaid", "graph TD", "```", "Text {{ x }}", "<!-- {{ y }} -->"};
  const std::string block = "markup.fenced_code.block.markdown meta.embedded.block.mermaid";
  const std::vector<std::string> mermaid = {
      "graph|" + block + " keyword.control.mermaid",
      " |" + block,
      "TD|" + block + " entity.name.function.mermaid",
  };
  // The mermaid line needs the fence opened on the line above, which parsing from the start
  // provides.
  EXPECT_EQ(pieces("md", md, 1, "text.html.markdown"), mermaid);
  const std::string expr = "meta.paragraph.markdown expression.embedded.vue";
  const std::vector<std::string> text = {
      "Text |meta.paragraph.markdown",
      "{{|" + expr + " punctuation.definition.interpolation.begin.html.vue",
      " |" + expr + " source.ts.embedded.html.vue",
      "x|" + expr + " source.ts.embedded.html.vue variable.other.readwrite.ts",
      " |" + expr + " source.ts.embedded.html.vue",
      "}}|" + expr + " punctuation.definition.interpolation.end.html.vue",
  };
  // Braces in plain Markdown text are expected to get the Vue expression scopes, embedded
  // TypeScript included.
  EXPECT_EQ(pieces("md", md, 3, "text.html.markdown"), text);
  const std::vector<std::string> comment = {
      "<!--|comment.block.html punctuation.definition.comment.html",
      " {{ y }} |comment.block.html",
      "-->|comment.block.html punctuation.definition.comment.html",
  };
  EXPECT_EQ(pieces("md", md, 4, "text.html.markdown"), comment);
}

TEST(HighlightInjections, SqlInATaggedTemplateButNotInAComment) {
  // The second line has a tagged template only inside a line comment, where no embedded language
  // may begin.
  const std::vector<std::string> js = {"q = sql`SELECT 1`;", "// css`x`"};
  // The outer template scope appears twice in the expected stack because the reference engine
  // reports it twice.
  const std::string sql = "string.template.ts string.template.ts meta.embedded.block.sql";
  const std::vector<std::string> want = {
      "q|variable.other.readwrite.js",
      " |",
      "=|keyword.operator.assignment.js",
      " |",
      "sql|string.template.ts entity.name.function.tagged-template.ts",
      "`|string.template.ts string.template.ts punctuation.definition.string.template.begin.js",
      "SELECT|" + sql + " keyword.other.DML.sql",
      " |" + sql,
      "1|" + sql + " constant.numeric.sql",
      "`|string.template.ts string.template.ts punctuation.definition.string.template.end.js",
      ";|punctuation.terminator.statement.js",
  };
  // Only the template contents carry the SQL block scope; the tag name and backticks stay in the
  // template string scopes.
  EXPECT_EQ(pieces("js", js, 0, "source.js"), want);
  const std::vector<std::string> comment = {
      "//|comment.line.double-slash.js punctuation.definition.comment.js",
      " css`x`|comment.line.double-slash.js",
  };
  EXPECT_EQ(pieces("js", js, 1, "source.js"), comment);
}

TEST(HighlightInjections, ColoursReachTheInjectedText) {
  // The expression inside {{ }} is coloured as code, unlike the text around it.
  const auto dark = highlight_text("<template>\n  <p>Hi {{ count }}</p>\n</template>", syntax_for_token("vue"), false);
  ASSERT_EQ(dark.size(), 3u);
  std::optional<tui::Color> hi, count;
  for (const auto& s : dark[1]) {
    if (s.content.find("Hi") != std::string::npos) hi = s.style.fg;
    if (s.content.find("count") != std::string::npos) count = s.style.fg;
  }
  EXPECT_EQ(count, tui::Color::rgb(0xbf, 0x61, 0x6a));  // a variable
  // The text outside the braces must get a different colour from the expression, showing that the
  // injected scopes reach the theme.
  EXPECT_NE(hi, count);
}

}  // namespace
}  // namespace nolva::panes::viewer
