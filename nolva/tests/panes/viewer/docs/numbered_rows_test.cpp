// Numbered source rows: the gutter pieces and the row builder.
#include "panes/viewer/docs/numbered_rows.hpp"

#include <gtest/gtest.h>

#include "panes/viewer/highlight.hpp"
#include "panes/viewer/markdown_palette.hpp"

namespace nolva::panes::viewer::docs {
namespace {

PageBuilder builder(std::vector<std::string> lines, std::uint16_t gutter, std::size_t wrap) {
  PageBuilder b;
  for (auto& l : lines) b.source_lines.push_back({tui::Span(std::move(l))});
  b.gutter = GutterStyle{gutter, false};
  b.wrap_width = wrap;
  return b;
}

std::vector<std::string> row_texts(const PageBuilder& b) {
  std::vector<std::string> out;
  for (const auto& r : b.rows) out.push_back(r.text());
  return out;
}

TEST(NumberedRows, GutterPieces) {
  auto n = gutter_number(GutterStyle{3, true}, 7);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].content, "  7 ");
  EXPECT_EQ(n[0].style.fg, markdown_palette(true).muted);
  EXPECT_FALSE(tui::has(n[0].style.add_modifier, tui::Modifier::Bold));
  EXPECT_EQ(gutter_blank(GutterStyle{3, false}), (std::vector<tui::Span>{tui::Span("    ")}));
  EXPECT_TRUE(gutter_number(GutterStyle{0, false}, 7).empty());
  EXPECT_TRUE(gutter_blank(GutterStyle{0, false}).empty());
}

TEST(NumberedRows, WrapsUnderTheGutter) {
  auto b = builder({"abcdefgh", "x"}, 3, 8);
  numbered_source_lines(b, 0, 2);
  EXPECT_EQ(row_texts(b), (std::vector<std::string>{"  1 abcd", "    efgh", "  2 x"}));
  EXPECT_EQ(b.line_rows, (std::vector<std::uint64_t>{0, 2}));
  EXPECT_TRUE(b.source_lines[0].empty());

  auto bare = builder({"abc"}, 0, 2);
  numbered_source_lines(bare, 0, 1);
  EXPECT_EQ(row_texts(bare), (std::vector<std::string>{"ab", "c"}));
}

// A CRLF line ending is dropped and other controls become the one-column
// stand-in the screen draws, so rows wrap at the width actually drawn.
TEST(NumberedRows, ControlCharactersWrapAsDrawn) {
  auto b = builder({"ab\x1b\x07" "cd\r", "xy\r"}, 0, 4);
  numbered_source_lines(b, 0, 2);
  EXPECT_EQ(row_texts(b), (std::vector<std::string>{"ab\uFFFD\uFFFD", "cd", "xy"}));
}

TEST(NumberedRows, SkippedLinesAndMarks) {
  auto b = builder({"0", "1", "2", "3", "4", "5", "6"}, 2, 20);
  b.marks = {1, 5, 6};
  numbered_source_lines(b, 5, 7);
  EXPECT_EQ(b.line_rows, (std::vector<std::uint64_t>{0, 0, 0, 0, 0, 0, 1}));
  ASSERT_EQ(b.mark_rows.size(), 3u);
  EXPECT_EQ(b.mark_rows[0], std::nullopt);
  EXPECT_EQ(b.mark_rows[1], 0u);
  EXPECT_EQ(b.mark_rows[2], 1u);
}

// A plain text read line by line gives the rows its list of plain lines
// gives, numbering all lines or skipping some (as a rendered doc block does).
TEST(NumberedRows, PlainTextReadAsItsPlainLines) {
  const std::string_view texts[] = {
      "", "\n", "a\n\nb", "one\ttab\r\nlast\r", "x\x01y\n\t\n\xC2\x85\n", "\n\n\nend\n",
  };
  for (std::string_view text : texts) {
    const std::size_t n = plain_lines(text).size();
    for (std::size_t skip_to : {std::size_t(0), std::min<std::size_t>(2, n)}) {
      PageBuilder listed, read;
      listed.source_lines = plain_lines(text);
      read.plain.emplace(text);
      for (PageBuilder* b : {&listed, &read}) {
        b->gutter = GutterStyle{3, false};
        b->wrap_width = 9;
        if (skip_to > 0) numbered_source_lines(*b, 0, 1);
        numbered_source_lines(*b, skip_to, n);
      }
      EXPECT_EQ(read.rows, listed.rows) << ::testing::PrintToString(text) << " from " << skip_to;
      EXPECT_EQ(read.line_rows, listed.line_rows) << ::testing::PrintToString(text);
    }
  }
}

}  // namespace
}  // namespace nolva::panes::viewer::docs
