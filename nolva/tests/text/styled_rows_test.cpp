// The compact row store gives back exactly the lines put in, and the
// wrappers that write into it give the rows the list-returning ones give.
#include "text/styled_rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text.hpp"

namespace nolva {
namespace {

// These styles are kept different from each other, so a span that takes on the wrong style shows
// up as a mismatch.
const tui::Style kRedStyle = tui::fg(tui::colors::Red);
const tui::Style kBoldBlue = tui::fg(tui::colors::Blue).add(tui::Modifier::Bold);
const tui::Style kUnderBg = tui::bg(tui::colors::DarkGray).add(tui::Modifier::Underlined);

// The sample covers multi-byte and wide text, an empty row, an empty span, a line style with right
// alignment, and two equal neighbouring spans. The store must keep all of these as given.
std::vector<tui::Line> sample_lines() {
  std::vector<tui::Line> lines;
  lines.emplace_back(std::vector<tui::Span>{{"• ", kRedStyle}, {"alpha", {}}, {" ", kBoldBlue}, {"βeta", kBoldBlue}});
  lines.emplace_back();                                          // an empty row
  lines.emplace_back(std::vector<tui::Span>{{"", kRedStyle}, {"x", kRedStyle}});  // an empty span is kept
  tui::Line styled(std::vector<tui::Span>{{"港口 🚢", kUnderBg}}, tui::bg(tui::colors::DarkGray));
  styled.alignment = tui::Alignment::Right;
  lines.push_back(styled);
  lines.emplace_back(std::vector<tui::Span>{{"same", kRedStyle}, {"same", kRedStyle}});  // equal neighbours stay apart
  return lines;
}

TEST(StyledRows, GivesBackEachLineAsItWasPut) {
  const auto lines = sample_lines();
  // The store is built from the list, and each kind of access below must give back that same list.
  StyledRows rows(lines);
  ASSERT_EQ(rows.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(rows[i], lines[i]) << i;
    EXPECT_EQ(rows.text(i), lines[i].text()) << i;
    // The style of the line itself is checked on its own, apart from the spans.
    EXPECT_EQ(rows.line_style(i), lines[i].style) << i;
  }
  EXPECT_EQ(rows.to_lines(), lines);
  std::size_t n = 0;
  // Iterating the store must give exactly as many lines as were put in, in the same order.
  for (const auto& line : rows) EXPECT_EQ(line, lines[n++]);
  EXPECT_EQ(n, lines.size());
  EXPECT_EQ(rows.back(), lines.back());
  // at() checks its bounds, where operator[] does not.
  EXPECT_THROW((void)rows.at(lines.size()), std::out_of_range);
}

// A row opened and filled with spans and then dropped must leave nothing behind. The next row must
// land at index 1 and hold only its own span.
TEST(StyledRows, ADroppedRowLeavesNoTrace) {
  StyledRows rows;
  rows.push_back(tui::Line("kept", kRedStyle));
  rows.open_row();
  rows.add("gone", kBoldBlue);
  rows.add("too", kRedStyle);
  rows.drop_row();
  rows.open_row();
  rows.add("next", kUnderBg);
  rows.close_row();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], tui::Line("kept", kRedStyle));
  EXPECT_EQ(rows[1], tui::Line("next", kUnderBg));
  EXPECT_EQ(rows.text(1), "next");
  // After clear() the store is empty and can be filled again from index 0.
  rows.clear();
  EXPECT_TRUE(rows.empty());
  rows.push_back(tui::Line("again", kBoldBlue));
  EXPECT_EQ(rows[0], tui::Line("again", kBoldBlue));
}

// The wrappers share one body: the rows put into a store must be the rows
// the list-returning form gives, span for span.
TEST(StyledRows, WrappingIntoTheStoreGivesTheSameRows) {
  // Each case gives the input spans, the row width, the prefix for the first row and the prefix
  // for each later row.
  struct Case {
    const char* name;
    std::vector<tui::Span> spans;
    std::size_t width;
    std::vector<tui::Span> first, rest;
  };
  // A word of 30 columns cannot fit in a row 8 wide, so the wrappers must cut it.
  const std::string long_word(30, 'w');
  const Case cases[] = {
      {"words", {{"the quick  brown fox jumps", kRedStyle}, {" over", kBoldBlue}}, 10, {}, {}},
      {"prefixes", {{"aaa bbb ccc ddd", {}}}, 9, {{"• ", kRedStyle}}, {{"  ", {}}}},
      {"long word cut", {{"x " + long_word + " y", kRedStyle}}, 8, {{"> ", {}}}, {{"> ", {}}}},
      {"wide characters", {{"港口支持中文文档 和表情符号", {}}}, 6, {}, {}},
      {"only spaces", {{"   ", kRedStyle}}, 5, {{"p", {}}}, {}},
      {"no room after prefix", {{"ab cd", {}}}, 2, {{"xyz", kRedStyle}}, {{"q", {}}}},
      {"word over two spans", {{"ab", kRedStyle}, {"cd ef", kBoldBlue}}, 3, {}, {}},
      {"combining mark alone", {{"a \u0301", {}}}, 1, {}, {}},
  };
  for (const auto& c : cases) {
    StyledRows store;
    // A row already in the store must stay first. This checks that the wrappers add rows after it
    // rather than replace what is there.
    store.push_back(tui::Line("before"));
    wrap_spans_into(store, c.spans, c.width, c.first, c.rest);
    std::vector<tui::Line> want{tui::Line("before")};
    for (auto& row : wrap_spans(c.spans, c.width, c.first, c.rest)) want.push_back(row);
    EXPECT_EQ(store.to_lines(), want) << c.name << " (words)";

    StyledRows chars;
    // Wrapping by characters is checked the same way, into a fresh store with no row before it.
    wrap_chars_into(chars, c.spans, c.width, c.first, c.rest);
    EXPECT_EQ(chars.to_lines(), wrap_chars(c.spans, c.width, c.first, c.rest)) << c.name << " (characters)";
  }
}

}  // namespace
}  // namespace nolva
