#include "panes/viewer/mermaid/seq/draw.hpp"

#include <gtest/gtest.h>

#include "../lines_text.hpp"
#include "panes/viewer/mermaid/lex.hpp"
#include "tui/buffer.hpp"

namespace nolva::panes::viewer::mermaid::seq {
namespace {

using testing::texts;
using Rows = std::vector<std::string>;

std::optional<Rows> draw(std::vector<std::string> body, std::uint64_t width) {
  auto d = parse_sequence_diagram(body);
  EXPECT_TRUE(d);
  return texts(draw_sequence_diagram(*d, required_words(*d), width, kDarkPalette));
}

TEST(DrawSequence, WorkedPictures) {
  struct Case {
    const char* name;
    std::vector<std::string> body;
    std::uint64_t width;
    Rows want;
  } cases[] = {
      {"two participants", {"participant A", "participant B"}, 80,
       {"┌───┐ ┌───┐", "│ A │ │ B │", "└─┬─┘ └─┬─┘", "  │     │", "┌─┴─┐ ┌─┴─┐", "│ A │ │ B │",
        "└───┘ └───┘"}},
      {"a message spaces the lifelines", {"A->>B: hello"}, 80,
       {"┌───┐   ┌───┐", "│ A │   │ B │", "└─┬─┘   └─┬─┘", "  │       │", "  │ hello │", "  ├───────▶",
        "┌─┴─┐   ┌─┴─┐", "│ A │   │ B │", "└───┘   └───┘"}},
      {"self message pushes the next lifeline", {"A->>A: self", "A->>B: x"}, 80,
       {"┌───┐    ┌───┐", "│ A │    │ B │", "└─┬─┘    └─┬─┘", "  │        │", "  │ self   │",
        "  ├──┐     │", "  ◀──┘     │", "  │   x    │", "  ├────────▶", "┌─┴─┐    ┌─┴─┐",
        "│ A │    │ B │", "└───┘    └───┘"}},
      {"self message of the last widens the picture", {"A->>B: x", "B->>B: mine"}, 80,
       {"┌───┐ ┌───┐", "│ A │ │ B │", "└─┬─┘ └─┬─┘", "  │     │", "  │  x  │", "  ├─────▶",
        "  │     │ mine", "  │     ├──┐", "  │     ◀──┘", "┌─┴─┐ ┌─┴─┐", "│ A │ │ B │", "└───┘ └───┘"}},
      {"activation draws a heavy lifeline", {"A->>+B: x", "B-->>-A: y"}, 80,
       {"┌───┐ ┌───┐", "│ A │ │ B │", "└─┬─┘ └─┬─┘", "  │     │", "  │  x  │", "  ├─────▶",
        "  │  y  ┃", "  ◀┄┄┄┄┄┤", "┌─┴─┐ ┌─┴─┐", "│ A │ │ B │", "└───┘ └───┘"}},
      {"heads of every kind", {"A-xB: x", "A-)B: y", "A<<->>B: z", "B->A: w"}, 80,
       {"┌───┐ ┌───┐", "│ A │ │ B │", "└─┬─┘ └─┬─┘", "  │     │", "  │  x  │", "  ├─────╳", "  │  y  │",
        "  ├─────>", "  │  z  │", "  ◀─────▶", "  │  w  │", "  ├─────┤", "┌─┴─┐ ┌─┴─┐", "│ A │ │ B │",
        "└───┘ └───┘"}},
      {"a loop frame with its label on the line", {"loop retry", "A->>B: x", "end"}, 80,
       {"  ┌───┐ ┌───┐", "  │ A │ │ B │", "  └─┬─┘ └─┬─┘", "    │     │", "╭─ loop retry ╮",
        "│   │  x  │   │", "│   ├─────▶   │", "╰───┼─────┼───╯", "  ┌─┴─┐ ┌─┴─┐", "  │ A │ │ B │",
        "  └───┘ └───┘"}},
      {"a block label too long for its line is wrapped under it",
       {"alt success case", "A->>B: ok", "else failure", "A->>B: no", "end"}, 80,
       {"  ┌───┐ ┌───┐", "  │ A │ │ B │", "  └─┬─┘ └─┬─┘", "    │     │", "╭───┼─────┼───╮",
        "│ alt         │", "│ success     │", "│ case        │", "│   │ ok  │   │", "│   ├─────▶   │",
        "├───┼─────┼───┤", "│ else        │", "│ failure     │", "│   │ no  │   │", "│   ├─────▶   │",
        "╰───┼─────┼───╯", "  ┌─┴─┐ ┌─┴─┐", "  │ A │ │ B │", "  └───┘ └───┘"}},
      {"a note left of the first participant widens the left side",
       {"Note left of A: hi", "A->>B: x"}, 80,
       {"      ┌───┐ ┌───┐", "      │ A │ │ B │", "      └─┬─┘ └─┬─┘", "        │     │",
        "  ┌────┐│     │", "  │ hi ││     │", "  └────┘│     │", "        │  x  │", "        ├─────▶",
        "      ┌─┴─┐ ┌─┴─┐", "      │ A │ │ B │", "      └───┘ └───┘"}},
      {"a note over two participants", {"A->>B: x", "Note over A,B: both"}, 80,
       {"┌───┐ ┌───┐", "│ A │ │ B │", "└─┬─┘ └─┬─┘", "  │     │", "  │  x  │", "  ├─────▶",
        " ┌───────┐", " │ both  │", " └───────┘", "┌─┴─┐ ┌─┴─┐", "│ A │ │ B │", "└───┘ └───┘"}},
      {"title centred over the picture", {"title Hi", "A->>B: x"}, 80,
       {"    Hi", "┌───┐ ┌───┐", "│ A │ │ B │", "└─┬─┘ └─┬─┘", "  │     │", "  │  x  │", "  ├─────▶",
        "┌─┴─┐ ┌─┴─┐", "│ A │ │ B │", "└───┘ └───┘"}},
  };
  for (const auto& c : cases) EXPECT_EQ(draw(c.body, c.width), c.want) << c.name;
}

TEST(DrawSequence, ColoursOfTheParts) {
  auto d = parse_sequence_diagram({"title T", "loop again", "A-xB: hi", "end"});
  ASSERT_TRUE(d);
  auto rows = draw_sequence_diagram(*d, required_words(*d), 80, kDarkPalette);
  ASSERT_TRUE(rows);
  auto style_of = [&](std::string_view text) {
    for (const auto& row : *rows)
      for (const auto& span : row.spans)
        if (span.content.find(text) != std::string::npos) return span.style;
    ADD_FAILURE() << "no span with " << text;
    return tui::Style{};
  };
  EXPECT_EQ(style_of("T"), tui::fg(kDarkPalette.text).add(tui::Modifier::Bold));
  EXPECT_EQ(style_of("loop"), tui::fg(kDarkPalette.heading1));
  EXPECT_EQ(style_of("again"), tui::fg(kDarkPalette.text));
  EXPECT_EQ(style_of("hi"), tui::fg(kDarkPalette.text));
  EXPECT_EQ(style_of("╳"), tui::fg(kDarkPalette.caution));
  EXPECT_EQ(style_of("├─"), tui::fg(kDarkPalette.muted));
}

TEST(DrawSequence, ParticipantBoxWidths) {
  EXPECT_EQ(box_half_width(1), 2u);
  EXPECT_EQ(box_half_width(2), 3u);
  EXPECT_EQ(box_half_width(3), 3u);
  auto rows = draw({"participant Ab"}, 80);
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[1], "│ Ab  │");
}

TEST(DrawSequence, LabelsWrapAsWideAsTheWidthAllows) {
  auto rows = draw({"A->>B: one two three four five six"}, 80);
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[4], "  │ one two three four five six │");
  rows = draw({"A->>B: one two three four five six"}, 20);
  ASSERT_TRUE(rows);
  for (const auto& r : *rows) EXPECT_LE(display_width(r), 20u) << r;
  // Wrap 13 would need 21 columns; 12 is the widest that fits.
  EXPECT_EQ((*rows)[4], "  │  one two   │");
  EXPECT_EQ((*rows)[5], "  │ three four │");
  EXPECT_EQ((*rows)[6], "  │  five six  │");
  // Down to one word per line; narrower than that there is no picture.
  rows = draw({"A->>B: one two three four five six"}, 13);
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[4], "  │  one  │");
  EXPECT_FALSE(draw({"A->>B: one two three four five six"}, 12));
  EXPECT_FALSE(draw({"participant A", "participant B"}, 10));
}

// Notes left out of the spacing may cover the lifeline of a participant they
// name, never another one.
TEST(DrawSequence, CompactModeLetsANoteCoverOnlyItsOwnLifeline) {
  auto rows = draw({"Note left of A: a long note", "A->>B: a much longer message label"}, 22);
  ASSERT_TRUE(rows);
  for (const auto& r : *rows) EXPECT_LE(display_width(r), 22u) << r;
  EXPECT_EQ((*rows)[4], "┌─────────────┐   │");
  EXPECT_EQ((*rows)[5], "│ a long note │   │");
  // This box would cover B's lifeline too, and no wrap leaves room for it.
  EXPECT_FALSE(draw({"Note left of A: a long note", "A->>B: x"}, 12));
}

// Walls go only into empty cells: a wide character over the inner frame's
// wall column stays whole and that row has no inner wall.
TEST(DrawSequence, FrameWallNeverSplitsAWideCharacter) {
  auto rows = draw({"participant A", "participant B", "loop a", "alt xxxxxxxxxxx日", "A->>B: x", "end", "end"},
                   80);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (Rows{"   ┌───┐ ┌───┐", "   │ A │ │ B │", "   └─┬─┘ └─┬─┘", "     │     │",
                         "╭─ loop a ─┼────╮", "│╭───┼─────┼───╮│", "││ alt         ││",
                         "││ xxxxxxxxxxx日│", "││   │  x  │   ││", "││   ├─────▶   ││",
                         "│╰───┼─────┼───╯│", "╰────┼─────┼────╯", "   ┌─┴─┐ ┌─┴─┐", "   │ A │ │ B │",
                         "   └───┘ └───┘"}));
}

// The widest wrap may only fit with notes left out of the spacing; a note
// then squeezed below its wrap keeps its sides, and a word it cannot show
// sends the diagram to the listing.
TEST(DrawSequence, SqueezedNoteNeverBreaksItsBox) {
  auto rows = draw({"participant A", "Note right of A: a big one to see", "A->>A: hi"}, 10);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (Rows{"┌───┐", "│ A │", "└─┬─┘", "  │", "┌─────┐", "│ a   │", "│ big │", "│ one │",
                         "│ to  │", "│ see │", "└─────┘", "  │ hi", "  ├──┐", "  ◀──┘", "┌─┴─┐", "│ A │",
                         "└───┘"}));
  EXPECT_FALSE(draw({"participant A", "Note right of A: a fairly long note", "A->>A: hi"}, 12));
}

// When the widest wrap fits only by drawing a note over a lifeline it does
// not name, the picture wraps narrower with room for the note.
TEST(DrawSequence, NoteOverAnotherLifelineWrapsNarrower) {
  const std::vector<std::string> body{"participant A", "participant B",
                                      "Note right of A: a fairly long note that should wrap somewhere",
                                      "A->>B: hi"};
  EXPECT_EQ(draw(body, 40),
            (Rows{"┌───┐                              ┌───┐", "│ A │                              │ B │",
                  "└─┬─┘                              └─┬─┘", "  │                                  │",
                  "  │┌────────────────────────────────┐│", "  ││ a fairly long note that should ││",
                  "  ││ wrap somewhere                 ││", "  │└────────────────────────────────┘│",
                  "  │                hi                │", "  ├──────────────────────────────────▶",
                  "┌─┴─┐                              ┌─┴─┐", "│ A │                              │ B │",
                  "└───┘                              └───┘"}));
  EXPECT_FALSE(draw(body, 12));  // not even one word per line leaves room
}

TEST(DrawSequence, RowLimitAndLostWords) {
  std::vector<std::string> body{"title T"};
  for (int i = 0; i < 116; ++i) body.push_back("A->>B: m");
  auto rows = draw(body, 80);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 240u);
  body.erase(body.begin());
  body.push_back("A->>B: m");
  EXPECT_FALSE(draw(body, 80));  // 241 rows
  // A block word wider than its frame room is clipped: no picture.
  EXPECT_FALSE(draw({"loop averyveryverylongword", "A->>B: x", "end"}, 16));
  // A word that cannot be drawn.
  EXPECT_FALSE(draw({"A->>B: bell\x07ring"}, 80));
}

TEST(AllWordsShown, TrailingPunctuationCounts) {
  std::vector<tui::Line> rows{tui::Line("Alice: hi,"), tui::Line("x")};
  EXPECT_TRUE(all_words_shown(rows, {"Alice", "Alice:", "hi", "x"}));
  EXPECT_FALSE(all_words_shown(rows, {"Ali"}));
  EXPECT_TRUE(all_words_shown({}, {}));
}

TEST(AllWordsShown, WordsTouchingLinesStandWhole) {
  std::vector<tui::Line> rows{tui::Line("  │Approve│ ┃x: ╰end")};
  EXPECT_TRUE(all_words_shown(rows, {"Approve", "x", "x:", "end"}));
  EXPECT_FALSE(all_words_shown(rows, {"Approv"}));
  // A word holding a line glyph of its own still counts whole.
  EXPECT_TRUE(all_words_shown({tui::Line("a─b")}, {"a─b", "a", "b"}));
}

// A label centred between two lifelines can touch the lifeline of a
// participant between them; the picture stands.
TEST(DrawSequence, LabelTouchingAPassedLifeline) {
  auto rows = draw({"participant U as User", "participant W as Web App", "participant A as Auth Server",
                    "U->>W: Open login page", "W->>A: Redirect with client id",
                    "A-->>U: Show consent screen", "U->>A: Approve"},
                   80);
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[10], "    │                 │Approve                  │");
  EXPECT_EQ((*rows)[11], "    ├───────────────────────────────────────────▶");
}

// A picture's rows as cells, one column per scalar (the diagrams below are
// drawn with one-column characters only).
std::vector<std::u32string> cells_of(const Rows& rows) {
  std::vector<std::u32string> out;
  for (const auto& row : rows) {
    std::u32string cells;
    for (std::size_t i = 0; i < row.size();) cells += tui::next_scalar(row, i);
    out.push_back(std::move(cells));
  }
  return out;
}

// Every note box of a picture, in drawing order, as its first and last column.
std::vector<std::pair<std::size_t, std::size_t>> note_boxes(const std::vector<std::u32string>& cells) {
  std::vector<std::pair<std::size_t, std::size_t>> boxes;
  // Between the top boxes with their lifeline row and the bottom boxes, only a
  // note's top border holds ┌.
  for (std::size_t r = 4; r + 3 < cells.size(); ++r) {
    std::size_t start = cells[r].find(U'┌');
    if (start == std::u32string::npos) continue;
    std::size_t end = cells[r].find(U'┐', start);
    boxes.emplace_back(start, end == std::u32string::npos ? cells[r].size() - 1 : end);
  }
  return boxes;
}

// A note stands over the lifelines of the participants it names and those
// between them; any other lifeline under its box would make it read as a
// note over the wrong participant.
TEST(DrawSequence, NoteNeverCoversALifelineItDoesNotName) {
  const std::vector<std::vector<std::string>> diagrams{
      {"participant A as Agent", "participant B as Build server", "participant C as Cache",
       "A->>B: start build",
       "Note over B: the build server checks out the tree, restores the cache and runs every step in order",
       "B->>C: fetch", "C-->>B: hit", "B-->>A: done"},
      {"participant A", "participant B", "participant C", "A->>B: ask", "B->>C: pass it on",
       "Note right of A: a rather long note right of the first participant that wraps",
       "Note left of C: another long note left of the last participant to be wrapped", "C-->>A: back"},
      {"participant P", "participant A", "participant B", "participant Q", "P->>A: x", "A->>B: y",
       "Note over A,B: a long note over two participants in the middle of four of them",
       "Note over B,A: the same two named the other way round with a long text", "B->>Q: z"},
      {"participant A", "participant B", "participant C", "A->>B: go",
       "Note over A: a long note over the first participant only that is wrapped",
       "Note over C: a long note over the last participant only that is wrapped",
       "Note left of A: left of the first", "Note right of C: right of the last", "B->>C: on"},
      {"participant A", "participant B", "participant C", "loop every minute", "A->>B: poll",
       "Note over B: a note inside a frame that is long enough to be squeezed", "B-->>A: status",
       "alt failed", "Note right of B: a second note in a nested frame, long as well", "end", "end"},
  };
  for (const auto& body : diagrams) {
    auto d = parse_sequence_diagram(body);
    ASSERT_TRUE(d);
    std::vector<Note> notes;
    for (const auto& item : d->items)
      if (const auto* n = std::get_if<Note>(&item)) notes.push_back(*n);
    int pictures = 0;
    for (std::uint64_t width = 20; width <= 120; ++width) {
      auto rows = texts(draw_sequence_diagram(*d, required_words(*d), width, kDarkPalette));
      if (!rows) continue;
      ++pictures;
      auto cells = cells_of(*rows);
      ASSERT_GE(cells.size(), 7u);
      std::vector<std::size_t> lifelines;
      for (std::size_t x = 0; x < cells[2].size(); ++x)
        if (cells[2][x] == U'┬') lifelines.push_back(x);
      ASSERT_EQ(lifelines.size(), d->participants.size()) << body[0] << " at " << width;
      auto boxes = note_boxes(cells);
      ASSERT_EQ(boxes.size(), notes.size()) << body[0] << " at " << width;
      for (std::size_t k = 0; k < notes.size(); ++k) {
        const auto lo = std::min(notes[k].first_participant, notes[k].second_participant);
        const auto hi = std::max(notes[k].first_participant, notes[k].second_participant);
        for (std::size_t p = 0; p < lifelines.size(); ++p) {
          if (p >= lo && p <= hi) continue;
          EXPECT_FALSE(lifelines[p] >= boxes[k].first && lifelines[p] <= boxes[k].second)
              << "note " << k << " (" << notes[k].label << ") covers the lifeline of "
              << d->participants[p] << " at width " << width;
        }
      }
    }
    EXPECT_GT(pictures, 0) << body[0];
  }
}

}  // namespace
}  // namespace nolva::panes::viewer::mermaid::seq
