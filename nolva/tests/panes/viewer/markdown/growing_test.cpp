// A growing document renders, after every piece added, exactly as the whole
// text renders at once, while the blocks it has settled are not parsed again.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "panes/viewer/markdown.hpp"
#include "panes/viewer/markdown/growing.hpp"

namespace nolva::panes::viewer {
namespace {

struct Document {
  const char* name;
  std::string text;
};

// Documents whose blocks a later line can still change, or that the parser
// reads as a whole: every kind of block, open and closed, at every cut.
std::vector<Document> documents() {
  return {
      {"paragraphs and headings",
       "# Title\n\nA paragraph that runs\nover two lines.\n\nSetext\n======\n\nAnother\n---\n\n### Small\n\nend."},
      {"tight list turning loose", "- one\n- two\n\n- three\n\nafter the list\n\n1. a\n2. b\n\n   still b\n\nx"},
      {"nested lists and quotes", "> quoted\n> - item\n>   more\n\n- a\n  - b\n    > deep\n\n> [!NOTE]\n> noted\n\nz"},
      {"fences open and closed", "Before.\n\n```python\nif x[0]:\n\n    pass\n```\n\n~~~\nunclosed\n\nstill code"},
      {"indented code across blank lines", "para\n\n    code one\n\n    code two\nafter\n\n    tail code"},
      {"html blocks", "<!-- a comment\n\nthat spans -->\n\n<div>\nhtml\n</div>\n\ntext\n\n<pre>\nopen"},
      {"tables", "| a | b |\n|---|--:|\n| 1 | 2 |\n\n| c |\n|---|\n\nplain\n\nh | i\n-|-\nj | k"},
      {"rules and front matter lookalikes", "text\n\n---\n\nmore\n\n---\nkey: value\n---\n\n***\n\nend"},
      {"task lists and emphasis", "- [ ] open\n- [x] done\n\n*emphasis\nacross lines* and **strong**\n\n~~gone~~ `code`"},
      {"line endings", "a\r\n\r\nb\rc\r\rd\n\r\ne\r\n```\r\nx\r\n```\r\n\r\nf"},
      {"hard breaks and blanks", "line  \nbreak\\\nnext\n\n   \n\t\n\nlast  "},
      {"mermaid", "Look:\n\n```mermaid\nflowchart LR\n  A --> B\n```\n\ndone"},
      {"link references", "[one] and [two][x]\n\nmiddle\n\n[one]: http://a.example\n[x]: /b\n\nend [one]"},
      {"footnotes", "text[^1] and more\n\nmiddle\n\n[^1]: the note\n\nend[^1]"},
      {"wide and long words",
       "漢字かな交じり文 and a verylongwordthatdoesnotfitanywhereatall\n\n> 漢字\n\n- ünïcödé ✓"},
  };
}

std::vector<tui::Line> whole(std::string_view text, std::size_t width, bool light) {
  return render_markdown(text, width, light).lines;
}

const std::string kTails[] = {"", "\n\n`4s · $0.1000`\n\n> [!WARNING]\n> a notice\n\n"};

TEST(GrowingMarkdown, EveryPrefixRendersAsTheWholeText) {
  for (const Document& doc : documents()) {
    for (std::size_t width : {12u, 40u}) {
      for (const std::string& tail : kTails) {
        GrowingMarkdown growing;
        growing.reset({}, width, false);
        for (std::size_t n = 0; n <= doc.text.size(); ++n) {
          if (n > 0) growing.append(std::string_view(doc.text).substr(n - 1, 1));
          growing.render(tail);
          const std::string text = doc.text.substr(0, n) + tail;
          ASSERT_EQ(growing.rows(), whole(text, width, false))
              << doc.name << " at width " << width << ", after " << n << " bytes:\n" << text;
        }
      }
    }
  }
}

TEST(GrowingMarkdown, RandomPiecesAfterAStartingBodyRenderAsTheWholeText) {
  std::mt19937 random(7);
  for (const Document& doc : documents()) {
    for (int round = 0; round < 8; ++round) {
      const bool light = round % 2 == 1;
      const std::size_t width = 20 + round * 7;
      const std::string& tail = kTails[round % 2];
      // Half the rounds start from a body given whole, as after a reset.
      std::size_t at = round < 4 ? 0 : std::uniform_int_distribution<std::size_t>(0, doc.text.size())(random);
      GrowingMarkdown growing;
      growing.reset(doc.text.substr(0, at), width, light);
      growing.render(tail);
      while (at < doc.text.size()) {
        const std::size_t piece = std::uniform_int_distribution<std::size_t>(1, 9)(random);
        growing.append(std::string_view(doc.text).substr(at, piece));
        at = std::min(at + piece, doc.text.size());
        growing.render(tail);
        ASSERT_EQ(growing.rows(), whole(doc.text.substr(0, at) + tail, width, light))
            << doc.name << " round " << round << ", after " << at << " bytes";
      }
    }
  }
}

// The settled part is what keeps a render small: a long answer of
// paragraphs leaves only its last block to parse, while a definition
// anywhere in the unsettled end, or an open fence, keeps the whole in play.
TEST(GrowingMarkdown, SettlesAllButTheOpenEnd) {
  GrowingMarkdown growing;
  growing.reset({}, 60, false);
  std::string text;
  for (int i = 0; i < 200; ++i) {
    const std::string paragraph = "Paragraph " + std::to_string(i) + " says a few words.\n\n";
    text += paragraph;
    growing.append(paragraph);
    growing.render("");
  }
  EXPECT_GE(growing.settled_bytes(), text.size() - 80);
  EXPECT_EQ(growing.rows(), whole(text, 60, false));

  const std::size_t before = growing.settled_bytes();
  growing.append("```\nopen fence\n\nstill inside\n\n");
  growing.render("");
  growing.append("more code\n\n");
  growing.render("");
  EXPECT_LE(growing.settled_bytes(), before + 40);  // the fence's block is never cut
  growing.append("```\n\nafter\n\n");
  growing.render("");
  EXPECT_GT(growing.settled_bytes(), before + 40);
  EXPECT_EQ(growing.rows(), whole(growing.body(), 60, false));
}

std::vector<std::string> words_of(const std::vector<tui::Line>& rows) {
  std::vector<std::string> words;
  for (const tui::Line& row : rows) {
    std::string text;
    for (const tui::Span& span : row.spans) text += span.content;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
      const std::size_t end = std::min(text.find(' ', at), text.size());
      // A quote's bar stands on every row, however many there are.
      if (text.compare(at, end - at, "▏") != 0) words.push_back(text.substr(at, end - at));
      at = end;
    }
  }
  return words;
}

// One block longer than the most parsed again is cut at its lines as it
// grows, so what is parsed again stays small, whatever the block: a code
// block or a list renders exactly as the whole text, a paragraph or a
// quote of many lines keeps every word in order. A block whose lines cannot
// begin it (a table's rows) stays whole.
TEST(GrowingMarkdown, ALongBlockIsCutAtItsLinesAndLosesNothing) {
  constexpr std::size_t kMost = 200;
  const auto lines = [](const std::string& before, const std::string& line, int n) {
    std::string text = before;
    for (int i = 0; i < n; ++i) text += line + std::to_string(i) + " ends here\n";
    return text;
  };
  const struct {
    const char* name;
    std::string text;
    bool exact;
    bool cut;
  } cases[] = {
      {"one paragraph of lines", lines("", "a line of prose, number ", 50), false, true},
      {"a quote of lines", lines("", "> quoted, number ", 50), false, true},
      {"one code block", lines("Before.\n\n```\n", "code ", 50), true, true},
      {"one code block with a language", lines("```python\n", "x = ", 50), true, true},
      {"a tight list", lines("", "- item ", 50), true, true},
      {"a list of items holding fences", lines("", "- item\n  ```\n  one\n  two\n  ```\n- code ", 25), true, true},
      {"a table", lines("| a | b |\n|---|---|\n", "| x | ", 40), true, false},
  };
  for (const auto& c : cases) {
    for (const std::string& tail : kTails) {
      GrowingMarkdown growing;
      growing.reset({}, 40, false);
      growing.set_long_block_bytes(kMost);
      for (std::size_t at = 0, step = 0; at < c.text.size(); at += 7, ++step) {
        growing.append(std::string_view(c.text).substr(at, 7));
        growing.render(tail);
        if (c.cut) ASSERT_LE(growing.body().size() - growing.settled_bytes(), kMost + 80) << c.name << " after " << at;
        // Every few pieces and at the end, against the whole text.
        if (step % 5 != 0 && at + 7 < c.text.size()) continue;
        const std::string text = c.text.substr(0, std::min(at + 7, c.text.size())) + tail;
        if (c.exact) {
          ASSERT_EQ(growing.rows(), whole(text, 40, false)) << c.name << " after " << at << " bytes:\n" << text;
        } else {
          ASSERT_EQ(words_of(growing.rows()), words_of(whole(text, 40, false))) << c.name << " after " << at;
        }
      }
      if (!c.cut) EXPECT_EQ(growing.settled_bytes(), 0u) << c.name;
    }
  }
}

TEST(GrowingMarkdown, ResetAndZeroWidth) {
  GrowingMarkdown growing;
  growing.reset("# a\n\nb\n\nc", 0, false);
  growing.render("");
  EXPECT_EQ(growing.size(), 0u);
  growing.reset("# a\n\nb\n\nc", 30, true);
  growing.render("\n\nd");
  EXPECT_EQ(growing.rows(), whole("# a\n\nb\n\nc\n\nd", 30, true));
}

TEST(GrowingMarkdown, MayDefineReferences) {
  struct {
    const char* text;
    bool want;
  } cases[] = {
      {"[a]: /x", true},
      {"> - [a]: /x", true},
      {"1. [^n]: note", true},
      {"  [a\nb]: /x", true},
      {"text [a]: not at a line's start", false},
      {"if x[0]:\n    pass", false},
      {"[a] and no colon after", false},
      {"> [!WARNING]\n> a notice", false},
  };
  for (const auto& c : cases) EXPECT_EQ(may_define_references(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace nolva::panes::viewer
