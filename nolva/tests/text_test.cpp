#include "text.hpp"

#include <gtest/gtest.h>

#include "tui/buffer.hpp"

#include <string>
#include <vector>

namespace nolva {
namespace {

using tui::Line;
using tui::Span;
using tui::Style;

const Style kRed = tui::fg(tui::colors::Red);
const Style kBlue = tui::fg(tui::colors::Blue);

std::vector<std::string> texts(const std::vector<Line>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.text());
  return out;
}

// A row drawn into cells as wide as the row may be: the text of its cells
// (a covered cell adds nothing) and the column after the last one.
std::pair<std::string, std::size_t> drawn(const Line& row, std::size_t width) {
  tui::Buffer buf(tui::Rect{0, 0, std::uint16_t(width), 1});
  const tui::Position end = buf.set_line(0, 0, row, std::uint16_t(width));
  std::string text;
  for (std::uint16_t x = 0; x < end.x; ++x)
    if (!buf.at(x, 0).covered) text += buf.at(x, 0).symbol();
  return {text, end.x};
}

TEST(Width, CharacterWidthTable) {
  struct Case {
    char32_t c;
    int width;
  } cases[] = {
      {0x00, 0},     {'\t', 0},     {'\n', 0},     {0x1B, 0},     {' ', 1},      {'~', 1},
      {0x7F, 0},     {0x85, 0},     {0x9F, 0},     {0xA0, 1},     {0xAD, 0},     {0x301, 0},
      {0x20DD, 0},   {0x200B, 0},   {0x200F, 0},   {0x2060, 0},   {0xFEFF, 0},   {0xFE0F, 0},
      {0x1160, 0},   {0x11FF, 0},   {0x4E00, 2},   {0xFF01, 2},   {0x1F600, 2},  {0xB1, 1},
      {0x2026, 1},   {0x0903, 1},   {0x115F, 0},   {0xE0041, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(char_width(c.c), c.width) << std::hex << unsigned(c.c);
}

TEST(Width, StringWidthTable) {
  struct Case {
    const char* text;
    std::size_t width;
  } cases[] = {
      {"", 0},
      {"hello", 5},
      {"a\tb", 3},
      {"\x1b[2J", 4},
      {"a\r\nb", 3},
      {"a\rb", 3},
      {"\r\r\n\r\n", 3},
      {"a\r", 2},
      {"\r\n\u6f22", 3},
      {"\n", 1},
      {"漢字", 4},
      {"e\u0301", 1},
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 2},  // family ZWJ sequence
      {"\U0001F44D\U0001F3FD", 2},                          // skin tone
      {"\u2764\uFE0F", 2},                                  // emoji presentation
      {"\u2764", 1},
      {"\U0001F600\uFE0E", 1},                              // text presentation
      {"1\uFE0F\u20E3", 2},                                 // keycap
      {"#\u20E3", 2},
      {"\U0001F1E9\U0001F1EA", 2},                          // flag
      {"\U0001F1E9", 1},
      {"\U0001F1E9\U0001F1EA\U0001F1EB", 3},
      {"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F", 2},  // tag sequence
      {"\u0644\u0627", 1},                                  // lam-alef
      {"a\u200Db", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(str_width(c.text), c.width) << c.text;
}

TEST(Fit, ToWidthAndTail) {
  struct Case {
    const char* text;
    std::size_t width;
    const char* head;
    const char* tail;
  } cases[] = {
      {"hello", 5, "hello", "hello"},
      {"hello", 4, "hel…", "…llo"},
      {"hello", 1, "…", "…"},
      {"hello", 0, "", ""},
      {"", 0, "", ""},
      {"ab漢字", 4, "ab…", "…字"},
      {"ab漢字", 5, "ab漢…", "…漢字"},
      {"ab漢字", 6, "ab漢字", "ab漢字"},
      {"abe\u0301fg", 4, "abe\u0301…", "…e\u0301fg"},  // a mark stays with its base
      {"a\tb", 3, "a\tb", "a\tb"},
      {"a\tb", 2, "a\t…", "…\tb"},
      {"\x01\x02\x03", 2, "\x01\x02\x03…", "…\x01\x02\x03"},
      {"\U0001F468\u200D\U0001F469", 2, "\U0001F468\u200D\U0001F469", "\U0001F468\u200D\U0001F469"},
      {"\U0001F468\u200D\U0001F469x", 2, "…", "…x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_to_width(c.text, c.width), c.head) << c.text << " @" << c.width;
    EXPECT_EQ(fit_tail_to_width(c.text, c.width), c.tail) << c.text << " @" << c.width;
  }
}

TEST(Fit, CutResultNeverExceedsWidth) {
  const char* samples[] = {"hello world", "漢字漢字漢字", "a\u0301b\u0301c", "x\U0001F600y\U0001F600z"};
  for (const char* s : samples)
    for (std::size_t w = 0; w < 14; ++w) {
      EXPECT_LE(str_width(fit_to_width(s, w)), w) << s << " @" << w;
      EXPECT_LE(str_width(fit_tail_to_width(s, w)), w) << s << " @" << w;
    }
}

TEST(Fit, LineCutsTheCrossingSpanAndDropsTheRest) {
  auto make = [] {
    Line l({Span("ab", kRed), Span("cd", kBlue), Span("", kRed)}, tui::bg(tui::colors::Green));
    l.alignment = tui::Alignment::Right;
    return l;
  };
  Line four = fit_line(make(), 4);
  ASSERT_EQ(four.spans.size(), 2u);  // the empty span after the full width is dropped
  EXPECT_EQ(four.spans[1], Span("cd", kBlue));
  EXPECT_EQ(four.style, tui::bg(tui::colors::Green));
  EXPECT_FALSE(four.alignment.has_value());

  Line three = fit_line(make(), 3);
  ASSERT_EQ(three.spans.size(), 2u);
  EXPECT_EQ(three.spans[0], Span("ab", kRed));
  EXPECT_EQ(three.spans[1], Span("…", kBlue));

  Line two = fit_line(make(), 2);
  ASSERT_EQ(two.spans.size(), 1u);
  EXPECT_EQ(two.spans[0], Span("ab", kRed));

  EXPECT_TRUE(fit_line(make(), 0).spans.empty());
}

TEST(Fit, PadLine) {
  Line padded = pad_line({Span("abc", kRed)}, 10);
  ASSERT_EQ(padded.spans.size(), 2u);
  EXPECT_EQ(padded.spans[1], Span(std::string(7, ' ')));
  EXPECT_EQ(padded.style, tui::bg(tui::colors::DarkGray));

  Line wide = pad_line({Span("abc", kRed)}, 2);
  ASSERT_EQ(wide.spans.size(), 2u);
  EXPECT_EQ(wide.spans[0].content, "abc");
  EXPECT_EQ(wide.spans[1].content, "");

  Line empty = pad_line({}, 5);
  ASSERT_EQ(empty.spans.size(), 1u);
  EXPECT_EQ(empty.spans[0].content, "     ");

  // Character widths: a tab counts 0 here.
  EXPECT_EQ(pad_line({Span("a\tb")}, 4).spans[1].content, "  ");
}

TEST(Fit, ExpandTabs) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"a\tb", "a   b"},
      {"abcd\tx", "abcd    x"},
      {"\t", "    "},
      {"漢\tx", "漢   x"},
      {"e\u0301\tx", "e\u0301  x"},
      {"ab\ncd\tx", "ab\ncd   x"},  // a line feed does not reset the column
  };
  for (const auto& c : cases) EXPECT_EQ(expand_tabs(c.in), c.out) << c.in;
}

TEST(Fit, ShownText) {
  struct Case { std::string_view text; bool keep_layout; std::string_view shown; };
  const Case cases[] = {
      {"plain é 漢", false, "plain é 漢"},
      {"a\x1b[2Jb", false, "a\uFFFD[2Jb"},
      {"\x7f\xc2\x9b\xc2\xa0", false, "\uFFFD\uFFFD\xc2\xa0"},
      {"a\tb\nc\r\n", false, "a\uFFFDb\uFFFDc\uFFFD\uFFFD"},
      {"a\tb\nc\r\n", true, "a\tb\nc\n"},
      {"c\rd\x07", true, "c\uFFFDd\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_text(c.text, c.keep_layout), c.shown) << c.text;
    EXPECT_EQ(str_width(shown_text(c.text)), str_width(shown_text(shown_text(c.text))));
  }
}

TEST(Highlight, SplitsSpansAroundTheRange) {
  const Style mark = tui::bg(tui::colors::Yellow);
  Line line({Span("Hello ", kRed), Span("world", kBlue)});
  highlight_range(line, 4, 3, mark);
  ASSERT_EQ(line.spans.size(), 4u);
  EXPECT_EQ(line.spans[0], Span("Hell", kRed));
  EXPECT_EQ(line.spans[1], Span("o ", kRed.patch(mark)));
  EXPECT_EQ(line.spans[2], Span("w", kBlue.patch(mark)));
  EXPECT_EQ(line.spans[3], Span("orld", kBlue));
}

TEST(Highlight, WidensToClustersAndIgnoresEmptyRanges) {
  const Style mark = tui::bg(tui::colors::Yellow);
  struct Case {
    std::size_t start, count;
    std::vector<std::string> spans;  // texts after highlighting
  } cases[] = {
      {0, 1, {"a", "e\u0301x"}},                    // no widening needed
      {1, 1, {"a", "e\u0301", "x"}},                // range before a mark takes it in
      {2, 1, {"a", "e\u0301", "x"}},                // range on a mark starts at its base
      {0, 0, {"ae\u0301x"}},
      {4, 2, {"ae\u0301x"}},
      {9, 1, {"ae\u0301x"}},
      {3, 99, {"ae\u0301", "x"}},
      {1, std::size_t(-1), {"a", "e\u0301x"}},
  };
  for (const auto& c : cases) {
    Line line("ae\u0301x");
    highlight_range(line, c.start, c.count, mark);
    std::vector<std::string> got;
    for (const auto& s : line.spans) got.push_back(s.content);
    EXPECT_EQ(got, c.spans) << c.start << "+" << c.count;
  }
  Line first("ae\u0301x");
  highlight_range(first, 0, 1, mark);
  EXPECT_EQ(first.spans[0].style, mark);
  EXPECT_EQ(first.spans[1].style, Style{});
}

TEST(Highlight, SplitsOnlyBetweenGraphemeClusters) {
  // Clusters the zero-width rule alone would part: a spacing vowel sign
  // after its consonant, and a pair of regional indicators (one flag).
  struct Case {
    std::string text;
    std::size_t start, count;
    std::vector<std::string> spans;
  } cases[] = {
      {"xकिy", 1, 1, {"x", "कि", "y"}},
      {"xकिy", 2, 1, {"x", "कि", "y"}},
      {"🇩🇪🇫🇷", 2, 1, {"🇩🇪", "🇫🇷"}},
      {"🇩🇪🇫🇷", 1, 1, {"🇩🇪", "🇫🇷"}},
  };
  for (const auto& c : cases) {
    Line line(c.text);
    highlight_range(line, c.start, c.count, tui::bg(tui::colors::Yellow));
    std::vector<std::string> got;
    for (const auto& s : line.spans) got.push_back(s.content);
    EXPECT_EQ(got, c.spans) << c.text << " " << c.start;
  }
}

TEST(Highlight, JoinedEmojiStayWhole) {
  Line line("x\U0001F468\u200D\U0001F469y");
  highlight_range(line, 1, 1, tui::bg(tui::colors::Yellow));
  ASSERT_EQ(line.spans.size(), 3u);
  EXPECT_EQ(line.spans[1].content, "\U0001F468\u200D\U0001F469");
}

TEST(Highlight, EmptySpansInsideTheRangeArePatched) {
  const Style mark = tui::bg(tui::colors::Yellow);
  Line line({Span("ab"), Span("", kRed), Span("cd")});
  highlight_range(line, 1, 2, mark);
  ASSERT_EQ(line.spans.size(), 5u);
  EXPECT_EQ(line.spans[2], Span("", kRed.patch(mark)));
  Line edge({Span("", kRed), Span("ab")});
  highlight_range(edge, 0, 1, mark);
  EXPECT_EQ(edge.spans[0], Span("", kRed));  // an empty span at the range's start is outside
}

TEST(Wrap, SpansByWords) {
  struct Case {
    std::vector<Span> spans;
    std::size_t width;
    std::vector<std::string> rows;
  } cases[] = {
      {{Span("the quick brown fox")}, 10, {"the quick", "brown fox"}},
      {{Span("  a   b  ")}, 10, {"a b"}},
      {{Span("abcdefghijkl")}, 5, {"abcde", "fghij", "kl"}},
      {{Span("x abcdefghijkl")}, 5, {"x", "abcde", "fghij", "kl"}},
      {{Span("foo"), Span("bar")}, 10, {"foobar"}},
      // A word runs on across spans: it moves whole, and only a word wider
      // than the row is cut, wherever its spans meet.
      {{Span("foo"), Span("bar")}, 4, {"foob", "ar"}},
      {{Span("x "), Span("un"), Span("believ"), Span("able")}, 12, {"x", "unbelievable"}},
      {{Span("see "), Span("bolds"), Span(", then")}, 9, {"see", "bolds,", "then"}},
      {{Span("x "), Span("ab"), Span(""), Span("cd")}, 5, {"x", "abcd"}},
      {{Span("x "), Span("abc"), Span("defgh")}, 3, {"x", "abc", "def", "gh"}},
      {{Span("a\u00A0b")}, 10, {"a b"}},
      {{}, 10, {""}},
      {{Span("   ")}, 10, {""}},
      {{Span("漢字漢字")}, 3, {"漢", "字", "漢", "字"}},
      {{Span("\x07:"), Span("\u030c")}, 1, {"\x07", ":\u030c"}},  // nothing is lost, no row too wide
      // White space carrying a mark is a visible cluster of the word, not a
      // break where the mark would be dropped or left with nothing to join.
      {{Span("ab \u0301cd")}, 3, {"ab \u0301", "cd"}},
      {{Span("ab  \u0301cd")}, 3, {"ab", " \u0301cd"}},
      {{Span("ab "), Span("\u0301cd", kRed)}, 3, {"ab \u0301", "cd"}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(wrap_spans(c.spans, c.width, {}, {})), c.rows) << c.width;
}

// Flags as regional indicators: "DE" is the flag of Germany.
std::string flags(std::string_view letters) {
  std::string out;
  for (char c : letters) tui::append_utf8(out, char32_t(0x1F1E6 + (c - 'A')));
  return out;
}

TEST(Wrap, AWordWiderThanTheRowIsCutOnlyBetweenClusters) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one glyph, 2 columns
  const std::string jamo = "\u1100\u1100\u1100\u1100\u1100";               // one cluster, 10 columns
  struct Case {
    std::string word;
    std::size_t widest;
    std::vector<std::string> pieces;
  } cases[] = {
      {flags("DEFRITESNLBEATCHDKSE"), 19, {flags("DEFRITESNLBEATCHDK"), flags("SE")}},
      {family + family + family, 3, {family, family, family}},
      {"ab" + family + "c", 3, {"ab", family + "c"}},
      {flags("DEFR"), 1, {flags("DE"), flags("FR")}},  // a glyph wider than the row stands alone
      {jamo, 4, {"\u1100\u1100", "\u1100\u1100", "\u1100"}},  // more than a glyph: cut within
  };
  for (const auto& c : cases) {
    EXPECT_EQ(break_long_word(c.word, c.widest), c.pieces) << c.widest;
    // Wrapped, the same pieces make the rows (a first piece wider than the
    // row would leave the first row empty).
    if (c.widest >= 2) {
      EXPECT_EQ(texts(wrap_spans({Span(c.word)}, c.widest, {}, {})), c.pieces) << c.widest;
    }
  }

  // A run of flags at every width keeps each flag whole on its row, in one
  // span or with its halves in two styles.
  const std::string run = flags("DEFRITESNLBEATCHDKSENOFIPLCZHUGRIEPTSKSILULTLVEEMTCY");
  for (std::size_t width = 1; width <= 30; ++width) {
    std::vector<Span> styled;
    for (std::size_t i = 0; i < run.size(); i += 12) styled.emplace_back(run.substr(i, 12), i % 24 ? kRed : kBlue);
    for (const auto& spans : {std::vector<Span>{Span(run)}, styled}) {
      std::string whole;
      for (const auto& row : wrap_spans(spans, width, {}, {})) {
        const std::string text = row.text();
        EXPECT_EQ(text.size() % 8, 0u) << "width " << width << ": a lone indicator ends a row";
        EXPECT_LE(nolva::str_width(text), std::max<std::size_t>(width, 2)) << "width " << width;
        whole += text;
      }
      EXPECT_EQ(whole, run) << "width " << width;
    }
  }
  // A flag whose halves stand in two styles moves whole, each half styled.
  auto rows = wrap_spans({Span(flags("DEF"), kRed), Span(flags("RIT"), kBlue)}, 3, {}, {});
  ASSERT_EQ(texts(rows), (std::vector<std::string>{flags("DE"), flags("FR"), flags("IT")}));
  EXPECT_EQ(rows[1].spans, (std::vector<Span>{Span(flags("F"), kRed), Span(flags("R"), kBlue)}));
}

TEST(Wrap, RowsOfAWordWithControlsStayWithinTheWidth) {
  // A file name holding escape sequences: every row fits when drawn.
  const std::string word = "a\x1b[2Jb\x1b]52;c;QUFB\x07";
  tui::Buffer buf(tui::Rect{0, 0, 40, 1});
  for (const auto& row : wrap_spans({Span(word)}, 4, {}, {})) {
    buf.reset();
    std::uint16_t end = buf.set_line(0, 0, row, 40).x;
    EXPECT_LE(end, 4u) << row.spans.front().content;
  }
}

// A cluster whose characters stand in two styles is measured whole: a
// heart with its emoji selector in another colour is two columns, as it is
// drawn, and never makes its row one column too wide.
TEST(Wrap, AClusterAcrossStylesIsMeasuredWhole) {
  const std::string heart = "\u2764", selector = "\uFE0F";
  auto widest_row = [](const std::vector<Line>& rows) {
    std::size_t widest = 0;
    for (const auto& row : rows) widest = std::max(widest, nolva::str_width(row.text()));
    return widest;
  };
  const std::vector<Span> split{Span("abcdefghijklmnopqrs" + heart, kRed), Span(selector, kBlue), Span("xy")};
  const std::vector<Span> whole{Span("abcdefghijklmnopqrs" + heart + selector + "xy")};
  for (const auto& spans : {split, whole}) {
    auto rows = wrap_spans(spans, 22, {}, {});
    EXPECT_LE(widest_row(rows), 22u) << texts(rows)[0];
    EXPECT_EQ(texts(rows), (std::vector<std::string>{"abcdefghijklmnopqrs" + heart + selector + "x", "y"}));
  }
  // A short word too: after "abc " the split heart needs two columns.
  EXPECT_EQ(texts(wrap_spans({Span("abc " + heart, kRed), Span(selector, kBlue)}, 5, {}, {})),
            (std::vector<std::string>{"abc", heart + selector}));

  // Words of letters, hearts, selectors, joiners, marks and flags, with a
  // change of style before any character: no row is wider than its width.
  const std::vector<std::string> parts{"a", "bc", heart, selector, "\u200D", "\u0301", flags("DE"), "\U0001F468", " "};
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int round = 0; round < 500; ++round) {
    std::vector<Span> spans;
    for (int i = 0, n = 4 + int(next() % 30); i < n; ++i) {
      const std::string& part = parts[next() % parts.size()];
      if (spans.empty() || next() % 2) spans.emplace_back(part, next() % 2 ? kRed : kBlue);
      else spans.back().content += part;
    }
    const std::size_t width = 3 + next() % 20;
    for (const auto& row : wrap_spans(spans, width, {}, {})) {
      EXPECT_LE(nolva::str_width(row.text()), width) << "width " << width << ": " << row.text();
      EXPECT_EQ(drawn(row, width).second, nolva::str_width(row.text())) << "width " << width << ": " << row.text();
    }
  }
}

// Wrapped rows and the cells they are drawn in agree: every character of
// every row is drawn, in as many columns as the wrapping measured.
TEST(Wrap, RowsAreDrawnWholeAtTheirMeasuredWidth) {
  const Style bold = Style{}.add(tui::Modifier::Bold);
  std::string thumbs;
  for (int i = 0; i < 38; ++i) thumbs += "\U0001F44D\U0001F3FD";
  const std::vector<std::vector<Span>> texts = {
      {Span("\U0001F468\u200D\U0001F4BB aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff ggggggggg hh and more")},
      {Span("Thanks \U0001F44D\U0001F3FD\U0001F44D\U0001F3FD aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff ggggggggg hh")},
      {Span(thumbs)},
      {Span("caf"), Span("e", bold), Span("\u0301 and "), Span("\u2764", bold), Span("\uFE0F love "), Span("x", kRed),
       Span("\u0301 "), Span("\U0001F1E9\U0001F1EA 1\uFE0F\u20E3 #\u20E3 \U0001F600\uFE0E end")},
      // Marks over spaces, in the span of the space and in one of their own.
      {Span("aaa \u0301bbb cc  \u0301\u0302dd ee "), Span("\u0301ff gg", bold)},
  };
  for (const auto& spans : texts) {
    std::string letters;  // the text without white space
    for (const auto& span : spans)
      for (char ch : span.content)
        if (ch != ' ') letters += ch;
    for (std::size_t width = 4; width <= 100; ++width) {
      for (const auto& rows : {wrap_spans(spans, width, {}, {}), wrap_chars(spans, width, {}, {})}) {
        std::string all;
        for (const auto& row : rows) {
          const auto [text, end] = drawn(row, width);
          EXPECT_EQ(text, row.text()) << "width " << width;
          EXPECT_EQ(end, nolva::str_width(row.text())) << "width " << width << ": " << row.text();
          for (char ch : row.text())
            if (ch != ' ') all += ch;
        }
        EXPECT_EQ(all, letters) << "width " << width;
      }
    }
  }
}

TEST(Wrap, AWordAcrossStylesKeepsEachPieceStyled) {
  // "un**believ**able" moves to the next row whole, its middle still red.
  auto rows = wrap_spans({Span("one two "), Span("un"), Span("believ", kRed), Span("able")}, 12, {}, {});
  ASSERT_EQ(texts(rows), (std::vector<std::string>{"one two", "unbelievable"}));
  EXPECT_EQ(rows[1].spans, (std::vector<Span>{Span("un"), Span("believ", kRed), Span("able")}));
  // A word wider than the row is cut by columns, the cut parting a span.
  rows = wrap_spans({Span("ab", kBlue), Span("cdef", kRed)}, 3, {}, {});
  ASSERT_EQ(texts(rows), (std::vector<std::string>{"abc", "def"}));
  EXPECT_EQ(rows[0].spans, (std::vector<Span>{Span("ab", kBlue), Span("c", kRed)}));
  EXPECT_EQ(rows[1].spans, (std::vector<Span>{Span("def", kRed)}));
}

TEST(Wrap, SpaceTakesTheStyleOfTheLastWhitespaceRun) {
  auto rows = wrap_spans({Span("a ", kRed), Span(" ", kBlue), Span("b")}, 10, {}, {});
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].spans.size(), 3u);
  EXPECT_EQ(rows[0].spans[1], Span(" ", kBlue));
}

TEST(Wrap, Prefixes) {
  std::vector<Span> p1{Span("> >", kRed)}, p2{Span("  ")};
  // A first word that does not fit after the first prefix moves to row two.
  auto rows = wrap_spans({Span("abcdefghi")}, 10, p1, {});
  EXPECT_EQ(texts(rows), (std::vector<std::string>{"> >", "abcdefghi"}));
  EXPECT_EQ(rows[0].spans[0], Span("> >", kRed));

  rows = wrap_spans({Span("aa bb cc dd")}, 7, p1, p2);
  EXPECT_EQ(texts(rows), (std::vector<std::string>{"> >aa", "  bb cc", "  dd"}));
  EXPECT_EQ(texts(wrap_spans({}, 7, p1, p2)), std::vector<std::string>{"> >"});
  // A prefix wider than the row leaves a room of one column.
  EXPECT_EQ(texts(wrap_spans({Span("ab")}, 2, p1, p1)), (std::vector<std::string>{"> >a", "> >b"}));
}

TEST(Wrap, Chars) {
  struct Case {
    std::vector<Span> spans;
    std::size_t width;
    std::vector<std::string> rows;
  } cases[] = {
      {{Span("abcdefg")}, 3, {"abc", "def", "g"}},
      {{Span("ab漢")}, 3, {"ab", "漢"}},
      {{Span("漢字")}, 1, {"漢", "字"}},
      {{}, 3, {""}},
      {{Span("a\nb")}, 2, {"a\nb"}},
      {{Span("a\x7f" "b\u0085c")}, 2, {"a\x7f" "b\u0085", "c"}},
      {{Span("a\xc2" "b")}, 2, {"a\xc2", "b"}},  // a broken byte is the one-column stand-in
      {{Span("ab"), Span("cd")}, 3, {"abc", "d"}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(wrap_chars(c.spans, c.width, {}, {})), c.rows) << c.width;

  auto rows = wrap_chars({Span("ab", kRed), Span("cdef", kBlue)}, 3, {}, {});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].spans[1], Span("c", kBlue));
  EXPECT_EQ(rows[1].spans[0], Span("def", kBlue));

  rows = wrap_chars({Span("abcd")}, 4, std::vector<Span>{Span("- ")}, std::vector<Span>{Span("  ")});
  EXPECT_EQ(texts(rows), (std::vector<std::string>{"- ab", "  cd"}));
}

TEST(Wrap, SplitLines) {
  EXPECT_EQ(texts(split_lines("one\n\ntwo three\n", 5, kRed)),
            (std::vector<std::string>{"one", "", "two", "three", ""}));
  EXPECT_EQ(texts(split_lines("a\r\n \n", 5, kRed)), (std::vector<std::string>{"a", "", ""}));
  auto lines = split_lines("x", 5, kRed);
  EXPECT_EQ(lines[0].spans[0].style, kRed);
}

TEST(Wrap, BreakLongWordAndMeasures) {
  EXPECT_EQ(break_long_word("abcdefg", 3), (std::vector<std::string>{"abc", "def", "g"}));
  EXPECT_EQ(break_long_word("漢字", 1), (std::vector<std::string>{"漢", "字"}));
  EXPECT_EQ(break_long_word("abe\u0301", 3), (std::vector<std::string>{"abe\u0301"}));
  EXPECT_EQ(break_long_word("", 3), std::vector<std::string>{});
  // Controls take the column they are drawn in, so a word of them is cut too.
  EXPECT_EQ(break_long_word("\x01\x02\x03\x04\x05", 2), (std::vector<std::string>{"\x01\x02", "\x03\x04", "\x05"}));

  EXPECT_EQ(widest_word(0, "a bb ccc"), 3u);
  EXPECT_EQ(widest_word(5, "a bb ccc"), 5u);
  EXPECT_EQ(widest_word(2, ""), 2u);
  EXPECT_EQ(widest_word(2, " \t "), 2u);
  EXPECT_EQ(widest_word(0, "漢字\u3000a"), 4u);

  std::vector<Span> spans{Span("ab"), Span("\t"), Span("漢")};
  EXPECT_EQ(spans_width(spans), 5u);

  std::vector<WrapToken> tokens;
  place_word(tokens, "   ", true, kRed, 3);
  place_word(tokens, "abcdefg", false, kBlue, 3);
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_TRUE(tokens[0].is_space);
  EXPECT_EQ(tokens[0].style, kRed);
  EXPECT_EQ(tokens[3], (WrapToken{false, "g", kBlue}));
}

}  // namespace
}  // namespace nolva
