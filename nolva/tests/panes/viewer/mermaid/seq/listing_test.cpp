/*
 * Tests the plain listing that shows a sequence diagram as text entries: a line of participant
 * names, then one entry per item, indented by block depth. A helper parses a body and lists it
 * with its required words and the dark palette. Each case checks the row texts and that no row is
 * wider than the width. The listing gives no value when a required word would be lost, or when the
 * entries run to too many rows.
 */
#include "panes/viewer/mermaid/seq/listing.hpp"

#include <gtest/gtest.h>

#include "../lines_text.hpp"
#include "panes/viewer/mermaid/lex.hpp"

namespace nolva::panes::viewer::mermaid::seq {
namespace {

using testing::texts;
using Rows = std::vector<std::string>;

// EXPECT_TRUE is used here because gtest's fatal assertions only work in functions returning void.
std::optional<std::vector<tui::Line>> list(std::vector<std::string> body, std::uint64_t width) {
  auto d = parse_sequence_diagram(body);
  EXPECT_TRUE(d);
  return list_sequence_diagram(*d, required_words(*d), width, kDarkPalette);
}

// Without autonumber, a message shows its position among the messages, so after "autonumber off"
// the third message reads "3."; a number set by autonumber, such as 10, is shown instead. At width
// 14 indentation is capped at 14 - 12 = 2 columns, so deeper blocks do not indent further.
TEST(ListSequence, Entries) {
  struct Case {
    const char* name;
    std::vector<std::string> body;
    std::uint64_t width;
    Rows want;
  } cases[] = {
      {"title only", {"title Hello there"}, 40, {"Hello there"}},
      {"a message", {"participant A as Alice", "participant B as Bob", "A->>B: hi"}, 40,
       {"Alice, Bob", "1. Alice ─▶ Bob: hi"}},
      {"an empty label ends at the receiver", {"A->>B:"}, 40, {"A, B", "1. A ─▶ B"}},
      {"own numbers and positions", {"A->>B: a", "autonumber 10", "A->>B: b", "autonumber off", "A->>B: c"},
       40, {"A, B", "1. A ─▶ B: a", "10. A ─▶ B: b", "3. A ─▶ B: c"}},
      {"arrows", {"A->B: a", "A-->B: b", "A-xB: c", "A--)B: d", "A<<->>B: e", "A<<-->>B: f"}, 40,
       {"A, B", "1. A ── B: a", "2. A ┄┄ B: b", "3. A ─╳ B: c", "4. A ┄> B: d", "5. A ◀─▶ B: e",
        "6. A ◀┄▶ B: f"}},
      {"notes", {"Note over A,B: t", "Note right of A:", "Note left of B: x"}, 40,
       {"A, B", "Note over A, B: t", "Note right of A", "Note left of B: x"}},
      {"blocks indent by depth", {"loop retry", "A->>B: x", "end", "alt ok", "A->>B: y", "else", "A->>B: z", "end"},
       40,
       {"A, B", "loop retry", "  1. A ─▶ B: x", "end", "alt ok", "  2. A ─▶ B: y", "else", "  3. A ─▶ B: z",
        "end"}},
      {"activations", {"activate A", "deactivate A"}, 40, {"A", "activate A", "deactivate A"}},
      {"blocks without participants", {"title T", "loop x", "end"}, 40, {"T", "loop x", "end"}},
      {"indentation is capped at width less twelve", {"loop a", "loop b", "loop c", "A->>B: x", "end", "end", "end"},
       14, {"A, B", "loop a", "  loop b", "  loop c", "  1. A ─▶ B: x", "  end", "  end", "end"}},
      {"long entries continue two columns further in",
       {"A->>B: the quick brown fox jumps over the lazy dog"}, 20,
       {"A, B", "1. A ─▶ B: the quick", "  brown fox jumps", "  over the lazy dog"}},
  };
  for (const auto& c : cases) {
    auto rows = list(c.body, c.width);
    EXPECT_EQ(texts(rows), c.want) << c.name;
    if (rows) {
      for (const auto& r : *rows) { EXPECT_LE(display_width(r.text()), c.width) << c.name; }
    }
  }
}

// Position numbers are muted while numbers set by autonumber use the text colour, so "1." and
// "10." differ in style. Block keywords take heading1.
TEST(ListSequence, Colours) {
  auto rows = list({"title T", "A-xB: hi", "autonumber 10", "A->>B: b", "loop x", "end"}, 40);
  ASSERT_TRUE(rows);
  const auto& p = kDarkPalette;
  EXPECT_EQ((*rows)[0].spans[0].style, tui::fg(p.text).add(tui::Modifier::Bold));
  auto style_of = [](const tui::Line& line, std::string_view text) {
    for (const auto& span : line.spans)
      if (span.content == text) return span.style;
    ADD_FAILURE() << "no span " << text;
    return tui::Style{};
  };
  EXPECT_EQ(style_of((*rows)[2], "1."), tui::fg(p.muted));
  EXPECT_EQ(style_of((*rows)[2], "─╳"), tui::fg(p.caution));
  EXPECT_EQ(style_of((*rows)[2], "hi"), tui::fg(p.text));
  EXPECT_EQ(style_of((*rows)[3], "10."), tui::fg(p.text));
  EXPECT_EQ((*rows)[4].spans[0], tui::Span("loop", tui::fg(p.heading1)));
  EXPECT_EQ((*rows)[5].spans[0], tui::Span("end", tui::fg(p.heading1)));
}

TEST(ListSequence, RefusesLostWordsAndLongListings) {
  // A 30-letter word cannot fit a 20-column row, so it would be lost and the listing is refused.
  EXPECT_FALSE(list({"A->>B: " + std::string(30, 'w')}, 20));
  // A control character is never written out: its word is lost, so no listing.
  EXPECT_FALSE(list({"A->>B: bell\x07ring"}, 40));
  EXPECT_FALSE(list({"participant P\x1b[2J"}, 40));
  std::vector<std::string> body;
  for (int i = 0; i < 256; ++i) body.push_back("A->>B: one two three four");
  EXPECT_TRUE(list(body, 40));
  // At width 10, each of the 256 entries wraps to at least four rows, well over a thousand in all.
  EXPECT_FALSE(list(body, 10));  // every entry wraps to four rows or more
}

}  // namespace
}  // namespace nolva::panes::viewer::mermaid::seq
