#include "panes/viewer/mermaid/mermaid.hpp"

#include <gtest/gtest.h>

#include "lines_text.hpp"
#include "tui/buffer.hpp"

namespace nolva::panes::viewer::mermaid {
namespace {

using testing::texts;
using Rows = std::vector<std::string>;

std::optional<Rows> render(std::string_view text, std::uint16_t width = 40) {
  return texts(render_mermaid_block(text, width, kDarkPalette));
}

TEST(RenderMermaidBlock, WidthAndSizeLimits) {
  EXPECT_FALSE(render("graph\nA", 3));
  // Width 4 reaches the renderer: the flowchart falls back to its outline.
  EXPECT_EQ(render("graph\nA", 4), (Rows{"A"}));

  std::string text = "graph\nA\n%%";
  text += std::string(32768 - text.size(), 'x');
  ASSERT_EQ(text.size(), 32768u);
  EXPECT_TRUE(render(text));
  text += 'x';
  EXPECT_FALSE(render(text));
}

TEST(RenderMermaidBlock, HeaderAndComments) {
  const Rows chain_td{"┌───┐", "│ A │", "└─┬─┘", "  ▼", "┌───┐", "│ B │", "└───┘"};
  const Rows chain_lr{"┌───┐  ┌───┐", "│ A ├─▶│ B │", "└───┘  └───┘"};
  struct Case {
    const char* text;
    std::optional<Rows> want;
  } cases[] = {
      {"flowchart\nA-->B", chain_td},
      {"graph TB\nA-->B", chain_td},
      {"flowchart LR;\nA-->B", chain_lr},
      {"flowchart TD LR\nA-->B", chain_td},
      {"\n\n  %%{init: {}}%%\n%% note\nflowchart LR\nA-->B", chain_lr},
      {"flowchart LR %% the direction\nA-->B %% edge", chain_lr},
      {"flowchart LR\r\nA-->B\r\n", chain_lr},
      {"flowchart LR; A-->B", chain_lr},
      {"graph lr\nA-->B", std::nullopt},
      {"graph XY\nA-->B", std::nullopt},
      {"Flowchart\nA-->B", std::nullopt},
      {"sequencediagram\nA->>B: x", std::nullopt},
      {";;;\nA-->B", std::nullopt},
      {"pie\n\"a\": 1", std::nullopt},
      {"", std::nullopt},
      {"\n  \n%% only a comment\n", std::nullopt},
      {"graph\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.text), c.want) << c.text;
}

TEST(RenderMermaidBlock, FlowchartFallsBackToTheOutlineThenToCode) {
  // Ten columns of word: no box fits width 14 (at most 10 columns of label
  // room), the outline does.
  EXPECT_EQ(render("graph\nA-->B[abcdefghij]", 14), (Rows{"A", "└─▶ abcdefghij"}));
  // At width 8 the outline's narrow rows have 6 columns of room: shown as code.
  EXPECT_FALSE(render("graph\nA-->B[abcdefghij]", 8));
}

TEST(RenderMermaidBlock, QuotedPercentsStayInLabels) {
  auto rows = render("graph\nA[\"50%% off\"] %% cut here");
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[1], "│ 50%% off  │");
}

TEST(RenderMermaidBlock, HeaderStatementsComeFirstThenWholeLines) {
  // "B-->C; C-->D" on a later line is split by the flowchart parser itself.
  EXPECT_EQ(render("graph LR; A-->B; B-->C\nC-->D"), render("graph LR\nA-->B\nB-->C\nC-->D"));
  // A sequence body is handed on line by line, never split at ';'.
  auto rows = render("sequenceDiagram\nA->>B: one; two");
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[4], "  │ one; two │");
}

// Text that is not UTF-8 around a control character: the control is
// dropped and the stray bytes become U+FFFD, never a control of their own.
TEST(RenderMermaidBlock, StrayBytesNeverFormAControl) {
  auto no_control = [](const std::vector<tui::Line>& rows) {
    for (const auto& row : rows) {
      const std::string text = row.text();
      for (std::size_t i = 0; i < text.size();)
        if (tui::is_control(tui::next_scalar(text, i))) return false;
    }
    return true;
  };
  // The back-edge list, the outline and the sequence listing.
  for (std::string_view text : {"graph\nA-->B\nB-->|x\xc2\x07\x9b|A", "graph\nA-->B[\xc2\x07\x9b y]",
                                "sequenceDiagram\nparticipant a\xc2\x07\x9b" "b"}) {
    for (std::uint16_t width : {6, 40}) {
      auto rows = render_mermaid_block(text, width, kDarkPalette);
      if (rows) { EXPECT_TRUE(no_control(*rows)) << text << " at " << width; }
    }
  }
  auto rows = render("graph\nA-->B\nB-->|x\xc2\x07\x9b|A");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->back(), "↩ B ─ x\uFFFD\uFFFD ─▶ A");
  EXPECT_EQ(render("graph\nA-->B[\xc2\x07\x9b y]", 6), (Rows{"A", "└─▶ \uFFFD\uFFFD", "    y"}));
}

TEST(StripMermaidComment, CutsOutsideQuotesAndTrims) {
  EXPECT_EQ(strip_mermaid_comment("  A --> B  %% x"), "A --> B");
  EXPECT_EQ(strip_mermaid_comment("A[\"a %% b\"] %% c"), "A[\"a %% b\"]");
  EXPECT_EQ(strip_mermaid_comment("%%{init}%%"), "");
  EXPECT_EQ(strip_mermaid_comment("50% done"), "50% done");
}

TEST(SourceLines, SplitsAtLineFeeds) {
  SourceLines lines("a\r\n\n  b  \nc\n");
  EXPECT_EQ(lines.next(), "a");
  EXPECT_EQ(lines.next(), "b");
  EXPECT_EQ(lines.next(), "c");
  EXPECT_EQ(lines.next(), std::nullopt);
}

}  // namespace
}  // namespace nolva::panes::viewer::mermaid
