#include "editor/layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/wrap.hpp"
#include "tui/buffer.hpp"

namespace nolva::editor {
namespace {

using Starts = std::vector<std::uint64_t>;
using Lines = std::vector<std::string>;
namespace viewer = panes::viewer;

std::vector<std::string> row_texts(const LineLayout& l) {
  std::vector<std::string> out;
  for (const auto& r : l.rows) out.push_back(r.text());
  return out;
}

TEST(WrapPoints, BreaksByDisplayWidthWithoutSplittingCharacters) {
  struct Case {
    std::string text;
    std::uint64_t width;
    Starts starts;
  } cases[] = {
      {"", 10, {0}},
      {"abc", 0, {0, 1, 2}},                      // width 0 wraps like width 1
      {"abcdef", 3, {0, 3}},
      {"ab\tcdefghij", 10, {0, 9}},                // the tab at column 2 takes 2
      {"\tabcdefgh", 10, {0, 7}},                  // the tab at column 0 takes 4
      {"abcdefghi\tx", 10, {0, 9}},                // a tab that does not fit starts the row (4 wide there)
      {"\u4e2d\u6587", 3, {0, 1}},                 // two ideographs of width 2
      {"\u4e2d\u6587", 1, {0, 1}},                 // the first stays on row 0 although too wide
      {"a\u4e2d", 2, {0, 1}},
      {"ae\u0301b", 3, {0}},                       // a combining mark takes no column
      {"a\x01" "b", 2, {0, 2}},                     // a control shows as one column
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_points(c.text, c.width), c.starts) << c.text << " @" << c.width;
}

// Columns are counted by clusters, as the cells show them: a thumb with its
// skin tone or a ZWJ sequence takes two columns, rows never part one, and
// the caret's cell and the character under a cell agree with the drawing.
TEST(WrapPoints, ClustersTakeTheColumnsTheyAreDrawnIn) {
  // a b 👍 🏽 👍 🏽 👨 ZWJ 💻 x: characters 0 to 9.
  const std::string line = "ab\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F468\u200D\U0001F4BBx";
  EXPECT_EQ(wrap_points(line, 4), (Starts{0, 4, 9}));
  const LineLayout l = lay_out_line(line, 4);
  ASSERT_EQ(row_texts(l), (Lines{"ab\U0001F44D\U0001F3FD", "\U0001F44D\U0001F3FD\U0001F468\u200D\U0001F4BB", "x"}));
  for (std::size_t r = 0; r < l.rows.size(); ++r) {
    tui::Buffer buf(tui::Rect{0, 0, 4, 1});
    std::string drawn;
    const tui::Position end = buf.set_line(0, 0, l.rows[r], 4);
    for (std::uint16_t x = 0; x < end.x; ++x)
      if (!buf.at(x, 0).covered) drawn += buf.at(x, 0).symbol();
    EXPECT_EQ(drawn, row_texts(l)[r]);
    EXPECT_EQ(end.x, r < 2 ? 4 : 1);
  }
  EXPECT_EQ(display_column(line, 4, 6), 2u);  // the ZWJ sequence after one thumb
  EXPECT_EQ(display_column(line, 4, 9), 4u);
  EXPECT_EQ(column_to_char(line, 4, 9, 1), 4u);
  EXPECT_EQ(column_to_char(line, 4, 9, 3), 6u);
}

TEST(WrapPoints, ALineOfAHundredThousandCharactersWraps) {
  const std::string line(100000, 'x');
  const Starts starts = wrap_points(line, 200);
  ASSERT_EQ(starts.size(), 500u);
  EXPECT_EQ(starts.back(), 99800u);
}

TEST(LayOutLine, RowsExpandTabsFromTheirOwnStartAndKeepControls) {
  struct Case {
    std::string text;
    std::uint64_t width;
    std::vector<std::string> rows;
  } cases[] = {
      {"", 10, {""}},
      {"ab\tc", 10, {"ab  c"}},
      {"abcdefghi\tx", 10, {"abcdefghi", "    x"}},
      {"a\x07" "b", 10, {"a\x07" "b"}},
  };
  for (const auto& c : cases) {
    const LineLayout l = lay_out_line(c.text, c.width);
    EXPECT_EQ(row_texts(l), c.rows) << c.text;
    EXPECT_TRUE(l.spans.empty());
    EXPECT_FALSE(l.checkpoint);
  }
  EXPECT_TRUE(lay_out_line("", 10).rows[0].spans.empty());  // an empty row has no span
}

TEST(RowsFromSpans, CutsStyledSpansAtWrapStarts) {
  const tui::Style red = tui::Style{}.fg_(tui::colors::Red);
  const tui::Style blue = tui::Style{}.fg_(tui::colors::Blue);
  LineLayout l;
  l.spans = {tui::Span("ab\tc", red), tui::Span("d", red), tui::Span("ef", blue)};
  l.wrap_starts = {0, 4};
  const auto rows = rows_from_spans("ab\tcdef", l);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].spans, (std::vector<tui::Span>{tui::Span("ab  c", red)}));
  EXPECT_EQ(rows[1].spans, (std::vector<tui::Span>{tui::Span("d", red), tui::Span("ef", blue)}));

  EXPECT_EQ(line_spans(std::vector<tui::Span>{tui::Span("ab")}, "abc"),
            (std::vector<tui::Span>{tui::Span("abc")}));  // spans that do not add up are dropped
}

TEST(LineLayoutCache, CaretAndRowMapping) {
  LineLayoutCache cache;
  EXPECT_FALSE(cache.caret_to_row(0, 0));
  EXPECT_FALSE(cache.row_to_caret(0, 0));
  // Line 0 wraps at 5: "abcde" | "fg"; line 1 is "\tx"; line 2 two ideographs.
  cache.relayout({"abcdefg", "\tx", "\u4e2d\u6587"}, 0, 5, nullptr, 0, true);
  ASSERT_EQ(cache.total_rows(), 4u);
  struct ToRow {
    std::uint64_t line, column, row, display;
  } to_row[] = {
      {0, 0, 0, 0}, {0, 3, 0, 3}, {0, 5, 1, 0},  // a caret at a wrap start is on the next row
      {0, 7, 1, 2}, {1, 1, 2, 4},                 // after a tab at column 0
      {2, 1, 3, 2}, {2, 2, 3, 4},
  };
  for (const auto& c : to_row) {
    EXPECT_EQ(cache.caret_to_row(c.line, c.column), (std::pair{c.row, c.display})) << c.line << "," << c.column;
  }
  EXPECT_FALSE(cache.caret_to_row(3, 0));
  struct ToCaret {
    std::uint64_t row, display;
    Position caret;
  } to_caret[] = {
      {0, 2, {0, 2}},
      {0, 9, {0, 4}},   // right of a wrapped row: its last character
      {1, 9, {0, 7}},   // right of a line's last row: the line's end
      {2, 3, {1, 0}},   // inside the tab: before it
      {2, 4, {1, 1}},
      {3, 1, {2, 0}},   // either half of a wide character lands before it
      {3, 2, {2, 1}},
      {99, 9, {2, 2}},  // below the last row: the last row
  };
  for (const auto& c : to_caret) EXPECT_EQ(cache.row_to_caret(c.row, c.display), c.caret) << c.row;
}

TEST(LineLayoutCache, EmptyTextIsOneRowAndEditsMoveLaterRows) {
  LineLayoutCache cache;
  cache.relayout({""}, 0, 10, nullptr, 0, true);
  EXPECT_EQ(cache.total_rows(), 1u);
  EXPECT_TRUE(cache.line(0).rows[0].spans.empty());

  Lines text;
  for (int i = 0; i < 50; ++i) text.push_back("line " + std::to_string(i));
  cache.relayout(text, 1, 4, nullptr, 0, true);  // "line", " N"...: two rows each
  ASSERT_EQ(cache.total_rows(), 100u);
  text.insert(text.begin() + 20, "abcdefghijkl");  // three rows
  cache.relayout(text, 2, 4, nullptr, 0, true);
  EXPECT_EQ(cache.total_rows(), 103u);
  EXPECT_EQ(cache.first_row(20), 40u);
  EXPECT_EQ(cache.first_row(21), 43u);
  EXPECT_EQ(cache.line_text(21), "line 20");
  EXPECT_EQ(cache.caret_to_row(50, 0), (std::pair<std::uint64_t, std::uint64_t>{101, 0}));
  // The same edit count changes nothing, even with other lines.
  cache.relayout({"x"}, 2, 4, nullptr, 0, true);
  EXPECT_EQ(cache.total_rows(), 103u);
}

// Every edit leaves the old text of the lines it changed behind in the
// cache's text store, which is rewritten once most of it is stale: each
// line still reads and wraps as its text, whichever copy it sits in.
TEST(LineLayoutCache, LinesKeepTheirTextThroughManyEdits) {
  Lines text;
  for (int i = 0; i < 60; ++i) text.push_back("line " + std::to_string(i) + " of sixty");
  LineLayoutCache cache;
  cache.relayout(text, 0, 7, nullptr, 0, true);
  (void)cache.highlight_visible(0, 12);
  for (std::uint64_t edit = 1; edit <= 600; ++edit) {
    const std::size_t at = (edit * 37) % text.size();
    if (edit % 5 == 0) {
      text.insert(text.begin() + std::ptrdiff_t(at), std::string(edit % 23, 'n'));
    } else if (edit % 7 == 0 && text.size() > 1) {
      text.erase(text.begin() + std::ptrdiff_t(at));
    } else {
      text[at] += " typed " + std::to_string(edit);
    }
    cache.relayout(text, edit, 7, nullptr, 0, true);
    if (edit % 50 != 0) continue;
    LineLayoutCache fresh;
    fresh.relayout(text, 0, 7, nullptr, 0, true);
    ASSERT_EQ(cache.line_count(), text.size()) << edit;
    ASSERT_EQ(cache.total_rows(), fresh.total_rows()) << edit;
    for (std::size_t i = 0; i < text.size(); ++i) {
      ASSERT_EQ(cache.line_text(i), text[i]) << edit << " line " << i;
      ASSERT_EQ(cache.first_row(i), fresh.first_row(i)) << edit << " line " << i;
      ASSERT_EQ(row_texts(cache.line(i)), row_texts(fresh.line(i))) << edit << " line " << i;
    }
  }
}

TEST(LineLayoutCache, CutsRowsOnlyForTheLinesItNeeds) {
  // Every seventh line of 100,000 takes two rows at width 6.
  Lines text(100000);
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = "abcdefghij";
  LineLayoutCache cache;
  cache.relayout(text, 0, 6, nullptr, 0, true);
  const auto laid_out_lines = [&cache] {
    std::size_t n = 0;
    for (std::size_t i = 0; i < cache.line_count(); ++i) n += cache.line_laid_out(i);
    return n;
  };
  ASSERT_EQ(cache.total_rows(), 100000u + 14286u);
  EXPECT_EQ(laid_out_lines(), 0u);

  const auto rows = cache.highlight_visible(0, 5);  // lines 0 (two rows) to 3
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1].row.text(), "ghij");
  EXPECT_EQ(laid_out_lines(), 4u);

  // A caret far below cuts its own line alone; line 99,995 has 14,285 long lines above it.
  EXPECT_EQ(cache.caret_to_row(99995, 8), (std::pair<std::uint64_t, std::uint64_t>{99995 + 14285 + 1, 2}));
  EXPECT_EQ(cache.row_to_caret(99995 + 14285 + 1, 9), (Position{99995, 10}));
  EXPECT_TRUE(cache.line_laid_out(99995));
  EXPECT_EQ(laid_out_lines(), 5u);

  // A new width recounts every line and cuts again only what is shown.
  cache.relayout(text, 0, 20, nullptr, 0, true);
  EXPECT_EQ(cache.total_rows(), 100000u);
  EXPECT_EQ(laid_out_lines(), 0u);
  EXPECT_EQ(cache.highlight_visible(99994, 3)[1].row.text(), "abcdefghij");
  EXPECT_EQ(laid_out_lines(), 3u);
}

TEST(EditViewLines, NumbersFirstRowsAndBlanksContinuations) {
  LineLayoutCache cache;
  cache.relayout({"abcdef", "g"}, 0, 4, nullptr, 0, true);
  const auto rows = cache.highlight_visible(0, 10);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].first);
  EXPECT_FALSE(rows[1].first);
  const viewer::docs::GutterStyle gutter{3, false};
  const auto lines = edit_view_lines(rows, gutter);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text(), "  1 abcd");
  EXPECT_EQ(lines[1].text(), "    ef");
  EXPECT_EQ(lines[2].text(), "  2 g");
  EXPECT_EQ(edit_view_lines(rows, {})[1].text(), "ef");
}

// A C++ text of `n` one-row lines, each ending in a line comment.
Lines source(int n) {
  Lines text;
  for (int i = 0; i < n; ++i) text.push_back("int a" + std::to_string(i) + " = " + std::to_string(i) + "; // note");
  return text;
}

// The spans a layout built from scratch gives each line.
std::vector<std::vector<tui::Span>> fresh_spans(const Lines& text, viewer::Syntax syntax) {
  LineLayoutCache fresh;
  fresh.relayout(text, 0, 80, syntax, 0, true);
  fresh.highlight_visible(0, fresh.total_rows());
  std::vector<std::vector<tui::Span>> out;
  for (std::size_t i = 0; i < fresh.line_count(); ++i) out.push_back(fresh.line(i).spans);
  return out;
}

TEST(LineLayoutCache, HighlightsLazilyAndStopsWhenStatesConverge) {
  const viewer::Syntax cpp = viewer::syntax_for_token("cpp");
  ASSERT_NE(cpp, nullptr);
  Lines text = source(200);
  LineLayoutCache cache;
  std::uint64_t edits = 0;
  cache.relayout(text, edits, 80, cpp, 0, true);
  EXPECT_EQ(cache.highlight_visible(0, 10).size(), 10u);
  EXPECT_EQ(cache.stale_from(), 18u);  // the 10 visible lines and 8 more
  EXPECT_TRUE(cache.line(17).checkpoint);
  EXPECT_FALSE(cache.line(18).checkpoint);

  // Typing inside a comment leaves the state after the line as it was: the
  // lines below keep their highlighting and nothing further is redone.
  text[5] += "x";
  cache.relayout(text, ++edits, 80, cpp, 0, true);
  EXPECT_EQ(cache.stale_from(), 5u);
  EXPECT_TRUE(cache.has_probe());
  cache.highlight_visible(0, 1);  // would stop at line 9 without the probe
  EXPECT_EQ(cache.stale_from(), 18u);
  EXPECT_FALSE(cache.has_probe());

  // Opening a block comment re-colours the lines below as far as 8 past the view.
  const auto before = cache.line(40).spans;
  text[2] = "int a2 = 2; /* open";
  cache.relayout(text, ++edits, 80, cpp, 0, true);
  cache.highlight_visible(0, 10);
  EXPECT_EQ(cache.stale_from(), 18u);
  const auto fresh = fresh_spans(text, cpp);
  for (std::size_t i = 0; i < 18; ++i) EXPECT_EQ(cache.line(i).spans, fresh[i]) << i;
  EXPECT_NE(cache.line(17).spans, before);
  EXPECT_EQ(cache.line(40).spans, before);  // not yet in view: still the old colours
  cache.highlight_visible(35, 10);
  EXPECT_EQ(cache.stale_from(), 53u);
  EXPECT_EQ(cache.line(40).spans, fresh[40]);

  // Closing it again: highlighting converges where the old states hold again.
  text[2] = "int a2 = 2; // note";
  cache.relayout(text, ++edits, 80, cpp, 0, true);
  cache.highlight_visible(0, 200);
  EXPECT_EQ(cache.stale_from(), 200u);
  const auto closed = fresh_spans(text, cpp);
  for (std::size_t i = 0; i < text.size(); ++i) ASSERT_EQ(cache.line(i).spans, closed[i]) << i;
}

// A clock that moves on by `step` each time it is read: every line
// highlighted takes that long.
class SteppingClock final : public sync::Clock {
 public:
  explicit SteppingClock(sync::Duration step) : step_(step) {}
  sync::Instant now() const override { return at_ += step_; }
  std::uint64_t unix_millis() const override { return 0; }

 private:
  sync::Duration step_;
  mutable sync::Instant at_{};
};

TEST(LineLayoutCache, ADrawHighlightsForABoundedTimeAndTheNextGoesOn) {
  // Lines that each take a quarter of a draw's share: a jump to the end of
  // a long text colours a few lines a draw, each draw asks for the next,
  // and once done the colours are those of highlighting in one go.
  const viewer::Syntax cpp = viewer::syntax_for_token("cpp");
  ASSERT_NE(cpp, nullptr);
  Lines text = source(100);
  text[3] = "/* a comment opened";  // every later line depends on those before
  text[60] = "*/ int closed = 1;";
  const SteppingClock clock(kHighlightPerDraw / 4);
  LineLayoutCache cache;
  cache.set_clock(clock);
  cache.relayout(text, 0, 80, cpp, 0, true);
  const auto fresh = fresh_spans(text, cpp);
  std::size_t draws = 0;
  do {
    cache.highlight_visible(90, 10);
    ++draws;
    EXPECT_LE(cache.stale_from(), 4 * draws) << "draw " << draws;
  } while (cache.take_highlight_pending() && draws < 100);
  EXPECT_FALSE(cache.take_highlight_pending());
  EXPECT_EQ(cache.stale_from(), 100u);
  EXPECT_GE(draws, 25u);
  for (std::size_t i = 0; i < text.size(); ++i) ASSERT_EQ(cache.line(i).spans, fresh[i]) << i;
  // In view and done: nothing more is asked.
  cache.highlight_visible(90, 10);
  EXPECT_FALSE(cache.take_highlight_pending());
}

TEST(LineLayoutCache, WidthThemeAndSwitchChanges) {
  const viewer::Syntax cpp = viewer::syntax_for_token("cpp");
  const Lines text = source(30);
  LineLayoutCache cache;
  cache.relayout(text, 0, 80, cpp, 0, true);
  cache.highlight_visible(0, 30);
  const auto spans = cache.line(3).spans;
  ASSERT_GT(spans.size(), 1u);

  // A new width re-wraps every line and keeps the colours.
  cache.relayout(text, 0, 8, cpp, 0, true);
  EXPECT_EQ(cache.stale_from(), 30u);
  EXPECT_EQ(cache.line(3).spans, spans);
  EXPECT_EQ(cache.line(3).rows.size(), 3u);
  EXPECT_EQ(cache.line(3).rows[0].spans.front().style, spans.front().style);


  // A theme switch lays everything out again and restarts highlighting.
  cache.relayout(text, 0, 8, cpp, 1, true);
  EXPECT_EQ(cache.stale_from(), 0u);
  EXPECT_TRUE(cache.line(3).spans.empty());
  cache.highlight_visible(0, 10);
  EXPECT_NE(cache.line(0).spans, fresh_spans(text, cpp)[0]);  // light colours now

  // The highlight switch turning off makes the layout plain.
  cache.relayout(text, 0, 8, cpp, 1, false);
  EXPECT_TRUE(cache.plain());
  cache.highlight_visible(0, 10);
  EXPECT_TRUE(cache.line(0).spans.empty());
  EXPECT_EQ(cache.line(0).rows[0].spans.size(), 1u);
}

TEST(LineLayoutCache, ControlCharactersTakeTheColumnTheScreenGivesThem) {
  // The screen draws a control as a one-column stand-in; the caret after it
  // must land on the next cell, not on the stand-in.
  LineLayoutCache cache;
  cache.relayout({"a\x1b" "bc"}, 0, 10, nullptr, 0, true);
  const auto rows = cache.highlight_visible(0, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].row.text(), "a\x1b" "bc");
  tui::Buffer screen(tui::Rect{0, 0, 10, 1});
  screen.set_line(0, 0, rows[0].row, 10);
  const auto at = cache.caret_to_row(0, 2);  // before "b"
  ASSERT_TRUE(at);
  EXPECT_EQ(screen.at(std::uint16_t(at->second), 0).symbol(), "b");
  EXPECT_EQ(cache.row_to_caret(0, 2), (Position{0, 2}));
}

}  // namespace
}  // namespace nolva::editor
