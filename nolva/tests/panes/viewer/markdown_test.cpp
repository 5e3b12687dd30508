// Rendering markdown: block separation, prefixes, headings and their marks,
// lists, quotes, alerts, rules, inline elements and captured blocks.
#include "panes/viewer/markdown.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "markdown_rows.hpp"
#include "panes/viewer/markdown_palette.hpp"
#include "text.hpp"
#include "tui/buffer.hpp"

namespace nolva::panes::viewer {
namespace {

using testing::rows;
using testing::texts;

// The first span holding exactly `text` (wrapping splits spans at words).
const tui::Span* find_span(const RenderedMarkdown& r, std::string_view text) {
  // Searches every row's spans in order and returns the first whose content matches exactly. On a
  // miss it records a failure that does not stop the test and returns a default span, so callers
  // can still read its style.
  for (const auto& l : r.lines)
    for (const auto& s : l.spans)
      if (s.content == text) return &s;
  ADD_FAILURE() << "no span " << text;
  // Static so the returned pointer stays valid after the function returns.
  static const tui::Span none;
  return &none;
}

using Rows = std::vector<std::string>;

// One table-driven case: a markdown source, the width it is rendered at, and the text of each row
// expected back.
struct Case {
  const char* name;
  const char* md;
  std::size_t width;
  Rows want;
};

// Each case is rendered dark and compared row by row. For example, "wrapped item" at width 14: "•
// aaaa bbbb cccc" needs 16 columns, so "cccc" moves to a second row, indented two columns to sit
// under the item's text.
TEST(RenderMarkdown, Blocks) {
  const Case cases[] = {
      {"empty text", "", 40, {}},
      {"two paragraphs", "one\n\ntwo", 40, {"one", "", "two"}},
      {"tight list", "- a\n- b", 40, {"• a", "• b"}},
      {"loose list", "- a\n\n- b", 40, {"• a", "• b"}},
      {"nested bullets", "- a\n  - b\n    - c\n      - d", 40, {"• a", "  ◦ b", "    ▪ c", "      ▪ d"}},
      {"ordered from 3", "3. x\n4. y\n5. z", 40, {"3. x", "4. y", "5. z"}},
      {"wrapped item", "- aaaa bbbb cccc", 14, {"• aaaa bbbb", "  cccc"}},
      {"narrow drops nested indentation", "- a\n  - b", 12, {"• a", "◦ b"}},
      {"quote", "> a\n>\n> b", 40, {"▏ a", "▏ ", "▏ b"}},
      {"nested quote", "> a\n>\n> > b", 40, {"▏ a", "▏ ", "▏ ▏ b"}},
      {"warning alert", "> [!WARNING]\n> Careful.", 40, {"▏ ⚠ Warning", "▏ Careful."}},
      {"alert marker alone", "> [!note]\n>\n> Body.", 40, {"▏ ⓘ Note", "▏ Body."}},
      {"level 1 underline", "# Title", 20, {"Title", std::string(20 * 0, ' ') + [] {
         // Twenty heavy strokes: a level-1 underline fills the whole width, while a level-2 one
         // only matches its text ("Abc" gets three light strokes).
         std::string s;
         for (int i = 0; i < 20; ++i) s += "━";
         return s;
       }()}},
      {"level 2 underline", "## Abc", 40, {"Abc", "───"}},
      {"level 1 narrow", "# Title", 11, {"Title"}},
      {"level 4 mark", "#### Four", 40, {"▸ Four"}},
      {"level 4 narrow", "#### Four", 11, {"Four"}},
      {"rule", "a\n\n---\n\nb", 5, {"a", "", "─────", "", "b"}},
      {"footnote definition", "x[^n]\n\n[^n]: Note.", 40, {"x[^n]", "", "[^n] Note."}},
      {"list between paragraphs", "p\n\n- a\n\nq", 40, {"p", "", "• a", "", "q"}},
      {"nested list ending item", "- a\n  - b\n- c", 40, {"• a", "  ◦ b", "• c"}},
      {"hard break", "one  \ntwo", 40, {"one", "two"}},
      {"soft break", "one\ntwo", 40, {"one two"}},
      {"tasks", "- [x] done\n- [ ] open", 40, {"• ✔ done", "• ☐ open"}},
      {"image with alt", "![alt](pic.png)", 40, {"▨ alt"}},
      {"image without alt", "![](pic.png)", 40, {"▨ pic.png"}},
      {"autolink shows no target", "<https://example.com>", 40, {"https://example.com"}},
      {"short target whole", "[x](https://a.io)", 60, {"x (https://a.io)"}},
      {"long target shortened", "[x](https://example.com/a/b/c)", 30, {"x (example.com/…)"}},
      {"target without scheme", "[x](some/very/long/relative/path/to/a/file.md)", 20,
       {"x", "(some/very/long/rela", "tive/path/to/a/file.", "md)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(rows(c.md, c.width), c.want) << c.name;
}

// Width zero gives neither rows nor heading marks, even for a source that holds a heading.
TEST(RenderMarkdown, WidthZeroGivesNothing) {
  auto r = render_markdown("# Heading\n\ntext", 0, false);
  EXPECT_TRUE(r.lines.empty());
  EXPECT_TRUE(r.headings.empty());
}

TEST(RenderMarkdown, HeadingMarks) {
  // "#   " is a heading with no text and yields no mark, so only two marks are expected. "One"
  // sits at row 2, after the "intro" row and a blank row.
  auto r = render_markdown("intro\n\n# One\n\n#   \n\n## Two [l](https://example.com/long/path/x)\n", 30, false);
  ASSERT_EQ(r.headings.size(), 2u);
  EXPECT_EQ(r.headings[0], (HeadingMark{"One", 2, 1}));
  EXPECT_EQ(r.headings[1].level, 2);
  // The mark's text is the rendered heading, with the link target already shortened, and its line
  // indexes the row that shows exactly that text.
  EXPECT_EQ(r.headings[1].text, "Two l (example.com/…)");
  EXPECT_EQ(r.lines[r.headings[1].line].text(), "Two l (example.com/…)");
}

TEST(RenderMarkdown, ColoursFollowTheLightFlag) {
  for (bool light : {false, true}) {
    const auto& pal = markdown_palette(light);
    auto r = render_markdown("# Top\n\n- item\n\n`code` *em* **st** ~~x~~", 40, light);
    // The heading's last span carries the palette's first heading colour in bold. The bullet, the
    // inline code and the emphasis spans are then looked up by their exact content.
    EXPECT_EQ(r.lines[0].spans.back().style, tui::fg(pal.heading1).add(tui::Modifier::Bold));
    EXPECT_EQ(find_span(r, "• ")->style, tui::fg(pal.accent));
    EXPECT_EQ(find_span(r, "code")->style.fg, pal.inline_code);
    EXPECT_TRUE(tui::has(find_span(r, "em")->style.add_modifier, tui::Modifier::Italic));
    EXPECT_TRUE(tui::has(find_span(r, "st")->style.add_modifier, tui::Modifier::Bold));
    EXPECT_TRUE(tui::has(find_span(r, "x")->style.add_modifier, tui::Modifier::CrossedOut));
  }
  // Pins the heading colour of each palette, so dark and light differ.
  EXPECT_EQ(markdown_palette(false).heading1, tui::Color::rgb(0xb4, 0x8e, 0xad));
  EXPECT_EQ(markdown_palette(true).heading1, tui::Color::rgb(0x82, 0x50, 0xdf));
}

TEST(RenderMarkdown, InlineStylesNestAndRestore) {
  // Italic nested in bold carries both modifiers, code nested in bold keeps the bold, and text
  // after the closing marks returns to the default style.
  auto r = render_markdown("**bold *both* `c`** after", 40, false);
  auto both = find_span(r, "both")->style;
  EXPECT_TRUE(tui::has(both.add_modifier, tui::Modifier::Bold));
  EXPECT_TRUE(tui::has(both.add_modifier, tui::Modifier::Italic));
  EXPECT_TRUE(tui::has(find_span(r, "c")->style.add_modifier, tui::Modifier::Bold));
  EXPECT_EQ(find_span(r, "after")->style, tui::Style{});
}

TEST(RenderMarkdown, WordsStayWholeWhereTheirStyleChanges) {
  // A word is the run between white space, whatever styles it crosses: a
  // style change inside it, or punctuation after bold text or code, is never
  // a place to wrap.
  std::string md;
  // Repeated eight times so every width from 60 to 130 wraps into several rows, giving many
  // different break points.
  for (int i = 0; i < 8; ++i) md += "The word un**believ**able stays whole, as do **bolds**, and `code`; every time. ";
  // Words keep their trailing punctuation. A wrap between "bolds" and its comma would produce
  // "bolds", which is not in the set, and the check fails.
  const std::set<std::string> words{"The",  "word", "unbelievable", "stays", "whole,", "as",
                                    "do",   "bolds,", "and",         "code;", "every",  "time."};
  for (std::size_t width = 60; width <= 130; ++width) {
    auto r = render_markdown(md, width, false);
    ASSERT_GT(r.lines.size(), 1u) << width;
    for (const auto& line : r.lines) {
      const std::string text = line.text();
      EXPECT_LE(nolva::str_width(text), width);
      std::size_t at = 0;
      // Splits each row at single spaces; end + 1 steps over the space, and empty pieces (end ==
      // at) are skipped.
      while (at < text.size()) {
        std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) EXPECT_TRUE(words.contains(text.substr(at, end - at))) << width << ": " << text;
        at = end + 1;
      }
    }
  }
  // The pieces keep their own styles.
  auto r = render_markdown("un**believ**able", 40, false);
  // The word stays whole on its row, yet its middle piece is still a separate bold span and its
  // end is unstyled.
  EXPECT_TRUE(tui::has(find_span(r, "believ")->style.add_modifier, tui::Modifier::Bold));
  EXPECT_EQ(find_span(r, "able")->style, tui::Style{});
}

TEST(RenderMarkdown, LinkIsUnderlinedAndSoftBreakIsNot) {
  const auto& pal = markdown_palette(false);
  // A link whose text spans a soft break: the link text is underlined in the link colour, the
  // break becomes a plain unstyled space, and the target follows in muted parentheses.
  auto r = render_markdown("**[a\nb](https://x.io)**", 60, false);
  EXPECT_EQ(find_span(r, "a")->style, tui::fg(pal.link).add(tui::Modifier::Underlined));
  EXPECT_EQ(find_span(r, " ")->style, tui::Style{});
  EXPECT_EQ(find_span(r, "(https://x.io)")->style, tui::fg(pal.muted));
}

TEST(RenderMarkdown, AlertLabelStyles) {
  const auto& pal = markdown_palette(false);
  struct {
    const char* tag;
    const char* label;
    tui::Color color;
  } alerts[] = {{"NOTE", "ⓘ Note", pal.note},           {"TIP", "✱ Tip", pal.green},
                {"IMPORTANT", "‼ Important", pal.heading1}, {"WARNING", "⚠ Warning", pal.warning},
                {"CAUTION", "⚠ Caution", pal.caution}};
  // Each recognised tag draws one label row whose last span is the bold label in the tag's colour,
  // then one row of text.
  for (const auto& a : alerts) {
    auto r = render_markdown(std::string("> [!") + a.tag + "]\n> text", 40, false);
    ASSERT_EQ(r.lines.size(), 2u) << a.tag;
    EXPECT_EQ(r.lines[0].spans.back(), tui::Span(a.label, tui::fg(a.color).add(tui::Modifier::Bold)));
  }
  // An unknown tag is no alert: the marker stays as literal text and the soft break joins it to
  // the next line inside an ordinary quote.
  EXPECT_EQ(rows("> [!NOTES]\n> text", 40), (Rows{"▏ [!NOTES] text"}));
}

// A URL that fits is kept whole. A longer one with a scheme keeps just its host, plus "/…" when a
// path or user part is dropped. The host is taken after the last "@". Text without a valid scheme
// or with an empty host comes back unchanged.
TEST(ShortenUrl, Cases) {
  struct {
    const char* url;
    std::size_t width;
    const char* want;
  } cases[] = {
      {"https://example.com/a/b", 200, "https://example.com/a/b"},
      {"https://example.com/a/b", 30, "example.com/…"},
      {"https://example.com/", 30, "example.com"},
      {"https://example.com", 30, "example.com"},
      {"https://user@example.com/", 30, "example.com/…"},
      {"https://a@b@host.org", 10, "host.org/…"},
      {"no-scheme/path/that/is/long", 10, "no-scheme/path/that/is/long"},
      {"1http://example.com/x", 10, "1http://example.com/x"},
      {"https:///path", 10, "https:///path"},
  };
  for (const auto& c : cases) EXPECT_EQ(shorten_url(c.url, c.width), c.want) << c.url;
}

// Code rows start with the "│ " gutter, and rows continued by a character cut start with "┆ ". At
// width 8 the gutter leaves 6 columns, so "abcdefghij klm" becomes "abcdef", "ghij k", "lm". Tabs
// in HTML expand to four columns. Under three quote bars at width 12 the gutter is dropped, and an
// unparseable mermaid fence falls back to code.
TEST(CodeBlocks, GutterWrapAndPrefixes) {
  const Case cases[] = {
      {"gutter", "```rust extra words\nfn main() {}\n```", 40, {"│ fn main() {}"}},
      {"empty line block", "```\n\n```", 40, {"│ "}},
      {"indented code", "    a\n    b", 40, {"│ a", "│ b"}},
      {"cut by characters", "```\nabcdefghij klm\n```", 8, {"│ abcdef", "┆ ghij k", "┆ lm"}},
      {"tabs expanded in html", "<div>\n\tx\n</div>", 40, {"│ <div>", "│     x", "│ </div>"}},
      {"no gutter under narrow prefix", "> > > ```\n> > > code\n> > > ```", 12, {"▏ ▏ ▏ code"}},
      {"mermaid that cannot be drawn is code", "```Mermaid\nnot a diagram ((\n```", 40, {"│ not a diagram (("}},
      {"code in list item", "- ```\n  x\n  ```", 40, {"• │ x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(rows(c.md, c.width), c.want) << c.name;
}

// HTML blocks are drawn like code, with both gutter and content in the muted colour.
TEST(CodeBlocks, HtmlAndGutterAreMuted) {
  const auto& pal = markdown_palette(true);
  auto r = render_markdown("<p>\nhi\n</p>", 40, true);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[1].spans[0], tui::Span("│ ", tui::fg(pal.muted)));
  EXPECT_EQ(r.lines[1].spans[1], tui::Span("hi", tui::fg(pal.muted)));
}

// Only "rust" from "rust extra" picks the highlighter. The code spans after the gutter must then
// carry at least two different foreground colours.
TEST(CodeBlocks, HighlightedByTheFirstWordOfTheFence) {
  const auto& pal = markdown_palette(false);
  auto r = render_markdown("```rust extra\nfn main() { let x = 1; }\n```", 40, false);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0].spans[0], tui::Span("│ ", tui::fg(pal.muted)));
  std::set<std::uint32_t> colours;
  for (std::size_t i = 1; i < r.lines[0].spans.size(); ++i)
    if (auto c = r.lines[0].spans[i].style.fg) colours.insert(std::uint32_t(c->r) << 16 | c->g << 8 | c->b);
  EXPECT_GE(colours.size(), 2u) << "the code should carry the theme's colours";
}

TEST(CodeBlocks, DiagramRowsCarryThePrefixButNoGutter) {
  // A diagram inside a quote: every row starts with the quote bar, and none has a code gutter
  // after it. One row must hold the "Build" node label.
  auto r = render_markdown("> ```mermaid\n> graph TD\n>   A[Build] --> B[Push]\n> ```", 40, false);
  ASSERT_GE(r.lines.size(), 3u);
  bool has_label = false;
  for (const auto& line : r.lines) {
    ASSERT_GE(line.spans.size(), 2u);
    EXPECT_EQ(line.spans[0].content, "▏ ");
    EXPECT_NE(line.spans[1].content, "│ ");
    has_label = has_label || line.text().find("Build") != std::string::npos;
  }
  EXPECT_TRUE(has_label);
}

TEST(CodeBlocks, RepeatedBlocksDrawAsTheyDoAlone) {
  // Code lines and diagrams met again on a page are drawn from what was
  // drawn before: each must still look as it does alone, under its own
  // prefixes and at its own width.
  const std::vector<std::string> blocks = {
      "```mermaid\ngraph TD\n  A[Build] --> B[Push]\n```\n",
      "> ```mermaid\n> graph TD\n>   A[Build] --> B[Push]\n> ```\n",
      "```mermaid\ngraph TD\n  A[Build] --> B[Push]\n```\n",
      "```c\nint a = 1; /* x\n*/ int a = 1;\n```\n",
      "- ```c\n  int a = 1; /* x\n  */ int a = 1;\n  ```\n",
      "```c\nint a = 1; /* x\n*/ int a = 1;\n```\n",
  };
  std::string page;
  // Blocks are joined with one blank line, matching the blank row the renderer puts between
  // blocks.
  for (const auto& block : blocks) page += (page.empty() ? "" : "\n") + block;
  // Each block is also rendered alone. The page must equal those rows concatenated, at a narrow
  // and a wide width. The C blocks leave a comment open across lines, so highlight state carried
  // from one line to the next is compared too.
  for (std::size_t width : {12, 40}) {
    std::vector<tui::Line> alone;
    for (const auto& block : blocks) {
      if (!alone.empty()) alone.emplace_back();  // the blank row between blocks
      for (auto& line : render_markdown(block, width, false).lines) alone.push_back(std::move(line));
    }
    EXPECT_EQ(render_markdown(page, width, false).lines, alone) << width;
  }
}

TEST(RenderMarkdown, ProseColoursComeFromThePalette) {
  // Covers every prose element that takes a colour: all heading levels, tasks, ordered lists, tip
  // and caution alerts, tables with code and links, images, inline HTML, footnotes and rules.
  const char* md =
      "# H1\n\n## H2\n\n### H3\n\n#### H4\n\n- [x] a\n- [ ] b\n\n1. c\n\n> [!TIP]\n> t\n\n"
      "> [!CAUTION]\n> u\n\n| a | b |\n|-|-|\n| `c` | [l](https://x.io/y) |\n\n![i](p.png) <b>h</b> x[^f]\n\n"
      "---\n\n[^f]: note\n";
  for (bool light : {false, true}) {
    const auto& pal = markdown_palette(light);
    std::set<std::uint32_t> allowed;
    // Collects every entry of the palette. Each foreground, background and underline colour found
    // in the output must be an RGB value from this set.
    for (std::size_t i = 0; i < MarkdownPalette::kEntries; ++i) {
      auto c = pal.entry(i);
      allowed.insert(std::uint32_t(c.r) << 16 | c.g << 8 | c.b);
    }
    for (const auto& line : render_markdown(md, 60, light).lines) {
      for (const auto& span : line.spans) {
        for (const auto& c : {span.style.fg, span.style.bg, span.style.underline_color}) {
          if (!c) continue;
          EXPECT_EQ(c->kind, tui::Color::Kind::Rgb);
          EXPECT_TRUE(allowed.contains(std::uint32_t(c->r) << 16 | c->g << 8 | c->b)) << span.content;
        }
      }
    }
  }
}

TEST(MermaidFence, FirstWordOnly) {
  // Only the first word counts; it is matched without regard to case and after leading spaces. A
  // longer word, a prefix or an empty info string is rejected.
  EXPECT_TRUE(is_mermaid_fence("mermaid"));
  EXPECT_TRUE(is_mermaid_fence("  MerMaid extra"));
  EXPECT_FALSE(is_mermaid_fence("mermaidx"));
  EXPECT_FALSE(is_mermaid_fence("mer"));
  EXPECT_FALSE(is_mermaid_fence(""));
}

TEST(FrontMatter, PairsOrRaw) {
  // Only plain "key: value" lines become labelled records. A key without a value, an indented
  // line, a comment, a trailing comment, a block scalar or a double space makes the whole block
  // show raw as code. At width 11 the raw form leaves 9 columns after the gutter, so "abcdefghij:
  // v" is cut after "i".
  const Case cases[] = {
      {"pairs", "---\ntitle: Demo\nauthor: Me\n---\n\ntext", 40, {"title: Demo", "author: Me", "", "text"}},
      {"narrow room shows raw", "---\na: b\n---\n", 3, {"a: ", "b"}},
      {"key without value", "---\ntitle:\n---\n", 40, {"│ title:"}},
      {"indented line", "---\na: b\n  c: d\n---\n", 40, {"│ a: b", "│   c: d"}},
      {"comment line", "---\n# c\na: b\n---\n", 40, {"│ # c", "│ a: b"}},
      {"value with comment", "---\na: b #c\n---\n", 40, {"│ a: b #c"}},
      {"block scalar", "---\na: |+2\n---\n", 40, {"│ a: |+2"}},
      {"two spaces", "---\na: b  c\n---\n", 40, {"│ a: b  c"}},
      {"key fits room less 2", "---\nabcdefghij: v\n---\n", 12, {"abcdefghij: ", "  v"}},
      {"key too wide", "---\nabcdefghij: v\n---\n", 11, {"│ abcdefghi", "┆ j: v"}},
      {"blank after fence is a rule", "---\n\ntext", 10, {"──────────", "", "text"}},
  };
  for (const auto& c : cases) EXPECT_EQ(rows(c.md, c.width), c.want) << c.name;
  const auto& pal = markdown_palette(false);
  auto r = render_markdown("---\nk: v\n---\n", 40, false);
  ASSERT_EQ(r.lines.size(), 1u);
  // In the record form the key and its ": " are muted bold, and the value is muted.
  EXPECT_EQ(r.lines[0].spans[0], tui::Span("k: ", tui::fg(pal.muted).add(tui::Modifier::Bold)));
  EXPECT_EQ(r.lines[0].spans[1], tui::Span("v", tui::fg(pal.muted)));
}

// Unclosed markup, bad UTF-8, deep nesting and stray cells must still give at least one row, at
// every width down to 1.
TEST(RenderMarkdown, MalformedInputNeverFails) {
  const char* inputs[] = {"**unclosed *em", "[link](", "> > > > > > > > > > deep", "| a |\n|-|\n| b | c | d |",
                          "```\nunclosed fence", "[^x]\n\n[^x]:", "<div", "\x80\xff\xfe bad utf8",
                          "# \xe4\xb8\xad\xe6\x96\x87", "\t\t- tab\tlist"};
  for (std::size_t width : {1u, 2u, 5u, 13u, 40u}) {
    for (const char* in : inputs) {
      auto r = render_markdown(in, width, false);
      EXPECT_FALSE(r.lines.empty()) << in;
    }
  }
}

// Control characters reach the screen as one-column stand-ins, so rows
// that hold them must be measured as the screen draws them.
TEST(RenderMarkdown, ControlCharactersKeepRowsInsideTheWidth) {
  // Counts screen cells scalar by scalar with the terminal's cell width, so control characters are
  // measured as they are drawn.
  auto cells = [](const tui::Line& line) {
    std::size_t n = 0;
    for (const auto& span : line.spans)
      for (std::size_t i = 0; i < span.content.size();) n += std::size_t(tui::cell_width(tui::next_scalar(span.content, i)));
    return n;
  };
  // Thirty control characters each in prose, a code block, an angle-bracket link target, and
  // inline code of DEL bytes. Every row at width 8 must still fit in 8 cells.
  std::string prose, code = "```\n", link = "[a](<http://e.io/";
  for (int i = 0; i < 30; ++i) {
    prose += "x\x02";
    code += "ab\x1b";
    link += "\x01";
  }
  code += "\r\n```\n";
  link += ">)";
  for (const std::string& md : {prose, code, link, std::string("`\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f`")}) {
    auto r = render_markdown(md, 8, false);
    ASSERT_FALSE(r.lines.empty());
    for (const auto& line : r.lines) EXPECT_LE(cells(line), 8u) << line.text();
  }
  // Shown, not dropped: each control becomes the replacement character, and
  // the line end of a CRLF file leaves no trace in a code block.
  EXPECT_EQ(rows("a\x01" "b", 40), (Rows{"a\xef\xbf\xbd" "b"}));
  // A CRLF code block loses its carriage returns. Front matter with CRLF and an indented line
  // falls back to raw code, also without them.
  EXPECT_EQ(rows("```\r\nab\r\ncd\r\n```\r\n", 40), (Rows{"│ ab", "│ cd"}));
  EXPECT_EQ(rows("---\r\nk: v\r\n  x\r\n---\r\n", 40), (Rows{"│ k: v", "│   x"}));
}

}  // namespace
}  // namespace nolva::panes::viewer
