/*
 * Tests the sequence-diagram parser, which turns body lines into participant names, an id map and
 * an ordered list of items: messages, notes, block starts and ends. Helpers parse a body and pull
 * out its messages in order. Tables then check arrow syntax, note positions, autonumber, block
 * nesting, refusals and size limits. A refused body parses to no value at all rather than to a
 * partial diagram.
 */
#include "panes/viewer/mermaid/seq/parse.hpp"

#include <gtest/gtest.h>

namespace nolva::panes::viewer::mermaid::seq {
namespace {

std::optional<SequenceDiagram> parse(std::vector<std::string> body) { return parse_sequence_diagram(body); }

// Keeps only Message items, in source order, so cases can index messages without counting notes or
// blocks.
std::vector<Message> messages(const SequenceDiagram& d) {
  std::vector<Message> out;
  for (const auto& item : d.items)
    if (auto* m = std::get_if<Message>(&item)) out.push_back(*m);
  return out;
}

TEST(ParseSequence, Participants) {
  // A repeated id keeps one entry, and the last alias wins even over a later bare declaration.
  // Declarations add no items.
  auto d = parse({"participant A as Alice", "participant A as Al", "participant A"});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->participants, (std::vector<std::string>{"Al"}));
  EXPECT_TRUE(d->items.empty());

  d = parse({"actor B"});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->participants, (std::vector<std::string>{"B"}));

  // B is created by the message before A is declared, so ids follow first appearance: A gets index
  // 1 and its quoted alias loses the quotes.
  d = parse({"B->>A: yo", "participant A as \"The A\""});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->participants, (std::vector<std::string>{"B", "The A"}));
  EXPECT_EQ(d->ids.at("A"), 1u);
}

// "--" makes a message dotted, a leading "<<" marks both ends, and "+" or "-" after the arrow sets
// the activation mark, even with a space before the receiver. "A-xylo" gives a crossed head and
// the receiver "ylo", because the x is read as the head first.
TEST(ParseSequence, MessagesAndArrows) {
  struct Case {
    std::string stmt;
    std::string from, to, label;
    bool dotted, both;
    ArrowHead head;
    ActivationMark mark;
  } cases[] = {
      {"A->>B: hi", "A", "B", "hi", false, false, ArrowHead::Filled, ActivationMark::NoMark},
      {"A->>B:", "A", "B", "", false, false, ArrowHead::Filled, ActivationMark::NoMark},
      {"A--xB: x", "A", "B", "x", true, false, ArrowHead::Crossed, ActivationMark::NoMark},
      {"A-xylo: x", "A", "ylo", "x", false, false, ArrowHead::Crossed, ActivationMark::NoMark},
      {"A<<->>B: x", "A", "B", "x", false, true, ArrowHead::Filled, ActivationMark::NoMark},
      {"A<<-->>B: x", "A", "B", "x", true, true, ArrowHead::Filled, ActivationMark::NoMark},
      {"A->>+B: x", "A", "B", "x", false, false, ArrowHead::Filled, ActivationMark::Activate},
      {"A->>+ B: x", "A", "B", "x", false, false, ArrowHead::Filled, ActivationMark::Activate},
      {"A-->>-B: x", "A", "B", "x", true, false, ArrowHead::Filled, ActivationMark::Deactivate},
      {"A--)B: x", "A", "B", "x", true, false, ArrowHead::Async, ActivationMark::NoMark},
      {"A-)B: x", "A", "B", "x", false, false, ArrowHead::Async, ActivationMark::NoMark},
      {"A-->B: x", "A", "B", "x", true, false, ArrowHead::Plain, ActivationMark::NoMark},
      {"A->B: x", "A", "B", "x", false, false, ArrowHead::Plain, ActivationMark::NoMark},
      {"A->>B: a<br>b", "A", "B", "a b", false, false, ArrowHead::Filled, ActivationMark::NoMark},
      {"A->>B: one; two", "A", "B", "one; two", false, false, ArrowHead::Filled, ActivationMark::NoMark},
      {"A->>A: self", "A", "A", "self", false, false, ArrowHead::Filled, ActivationMark::NoMark},
  };
  for (const auto& c : cases) {
    auto d = parse({c.stmt});
    ASSERT_TRUE(d) << c.stmt;
    auto ms = messages(*d);
    ASSERT_EQ(ms.size(), 1u) << c.stmt;
    const auto& m = ms[0];
    EXPECT_EQ(d->participants[m.from], c.from) << c.stmt;
    EXPECT_EQ(d->participants[m.to], c.to) << c.stmt;
    EXPECT_EQ(m.label, c.label) << c.stmt;
    EXPECT_EQ(m.dotted, c.dotted) << c.stmt;
    EXPECT_EQ(m.both_ends, c.both) << c.stmt;
    EXPECT_EQ(m.head, c.head) << c.stmt;
    EXPECT_EQ(m.mark, c.mark) << c.stmt;
    EXPECT_FALSE(m.number) << c.stmt;
  }
}

// Keywords match in any case, empty entries between commas are skipped, and a <br> in the label
// becomes a space.
TEST(ParseSequence, Notes) {
  struct Case {
    std::string stmt;
    NotePosition pos;
    std::uint64_t first, second;
    std::string label;
  } cases[] = {
      {"Note over A,B: t", NotePosition::Over, 0, 1, "t"},
      {"Note over A, , B: t", NotePosition::Over, 0, 1, "t"},
      {"note LEFT OF A: t", NotePosition::LeftOf, 0, 0, "t"},
      {"NOTE right of A:", NotePosition::RightOf, 0, 0, ""},
      {"Note over A: a<br>b", NotePosition::Over, 0, 0, "a b"},
  };
  for (const auto& c : cases) {
    auto d = parse({c.stmt});
    ASSERT_TRUE(d) << c.stmt;
    ASSERT_EQ(d->items.size(), 1u) << c.stmt;
    auto* n = std::get_if<Note>(&d->items[0]);
    ASSERT_TRUE(n) << c.stmt;
    EXPECT_EQ(*n, (Note{c.label, c.first, c.second, c.pos})) << c.stmt;
  }
}

// autonumber takes a start and an optional step, so "10 5" yields 10, 15, 20. At the largest
// 64-bit start, the next message keeps that maximum rather than wrapping round.
TEST(ParseSequence, Numbering) {
  struct Case {
    std::vector<std::string> body;
    std::vector<std::optional<std::uint64_t>> numbers;
  } cases[] = {
      {{"autonumber", "A->>B: a", "A->>B: b", "A->>B: c"}, {1, 2, 3}},
      {{"autonumber 10 5", "A->>B: a", "A->>B: b", "A->>B: c"}, {10, 15, 20}},
      {{"autonumber +3", "A->>B: a"}, {3}},
      {{"autonumber 18446744073709551615", "A->>B: a", "A->>B: b"},
       {18446744073709551615u, 18446744073709551615u}},
      {{"autonumber", "A->>B: a", "autonumber off", "A->>B: b"}, {1, std::nullopt}},
  };
  for (const auto& c : cases) {
    auto d = parse(c.body);
    ASSERT_TRUE(d);
    auto ms = messages(*d);
    ASSERT_EQ(ms.size(), c.numbers.size());
    for (std::size_t i = 0; i < ms.size(); ++i) EXPECT_EQ(ms[i].number, c.numbers[i]) << c.body[0];
  }
  // The number is followed by a dot and, when there is a label, a space and the label.
  Message m;
  m.label = "hi";
  EXPECT_EQ(numbered_label(m), "hi");
  m.number = 7;
  EXPECT_EQ(numbered_label(m), "7. hi");
  m.label.clear();
  EXPECT_EQ(numbered_label(m), "7.");
}

// "else" is refused inside loop but accepted inside alt, and "option" is refused in opt but
// accepted in critical. A stray end or an unclosed block refuses the body, as does title or
// activate with no argument.
TEST(ParseSequence, BlocksTitlesAndActivations) {
  struct Case {
    std::vector<std::string> body;
    bool valid;
  } cases[] = {
      {{"alt x", "A->>B: m", "else y", "A->>B: n", "end"}, true},
      {{"loop x", "else y", "end"}, false},
      {{"loop x", "alt y", "else z", "end", "end"}, true},
      {{"par a", "and b", "end"}, true},
      {{"critical a", "option b", "end"}, true},
      {{"opt a", "option b", "end"}, false},
      {{"end"}, false},
      {{"alt x", "A->>B: m"}, false},
      {{"title"}, false},
      {{"title T"}, true},
      {{"loop x", "end"}, true},
      {{"activate A", "deactivate A"}, true},
      {{"activate"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.body).has_value(), c.valid) << c.body[0];

  // A colon after the keyword is optional and surrounding blanks are trimmed; "title:Hello", with
  // nothing between keyword and colon, is among the refusals.
  for (std::string t : {"title: Hello", "title : Hello", "title Hello", "title   Hello  "}) {
    auto d = parse({t});
    ASSERT_TRUE(d) << t;
    EXPECT_EQ(d->title, "Hello") << t;
  }
  // A later title replaces an earlier one, while "title :" with nothing after it leaves "B" in
  // place.
  auto d = parse({"title A", "title B", "title :"});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "B");

  // Runs of blanks in a block label collapse to one.
  d = parse({"loop every  minute", "A->>B: x", "end"});
  ASSERT_TRUE(d);
  EXPECT_EQ(std::get<BlockStart>(d->items[0]), (BlockStart{"loop", "every minute"}));
  EXPECT_TRUE(std::holds_alternative<BlockEnd>(d->items[2]));
}

// Each line is refused on its own: a message with no label colon or a missing or empty name, a
// note naming three participants or lacking its colon, a negative, non-numeric or overflowing
// autonumber, keywords such as box, link and create, and blank participant names.
TEST(ParseSequence, Refusals) {
  const char* cases[] = {
      "A->>B",       "->>B: x",        "hello world",     "Note over A,B,C: t", "Note over A t",
      "Note left A: t", "autonumber -3", "autonumber x",  "autonumber 18446744073709551616",
      "autonumber +", "autonumber 1 -1", "title:Hello",   "box Aqua", "link A: x",
      "links A: {}", "properties A: {}", "create participant A", "destroy A",
      "participant  ", "participant \"\"", "A->>\"\": x",
  };
  for (const char* c : cases) EXPECT_FALSE(parse({c})) << c;
}

// 128 participants parse and a 129th refuses the body. 256 messages still parse with 300 activate
// lines after them, and a 257th message refuses the body.
TEST(ParseSequence, Limits) {
  std::vector<std::string> body;
  for (int i = 0; i < 128; ++i) body.push_back("participant p" + std::to_string(i));
  EXPECT_TRUE(parse(body));
  body.push_back("participant p128");
  EXPECT_FALSE(parse(body));

  std::vector<std::string> msgs;
  for (int i = 0; i < 256; ++i) msgs.push_back("A->>B: m");
  for (int i = 0; i < 300; ++i) msgs.push_back("activate A");
  EXPECT_TRUE(parse(msgs));
  msgs.push_back("A->>B: m");
  EXPECT_FALSE(parse(msgs));
}

// Words follow display order: title, participant display names (B has no alias, so its id), the
// block keyword and label, the message number with its dot, then the message and note labels.
TEST(RequiredWords, TitleParticipantsThenItems) {
  auto d = parse({"title The Flow", "autonumber", "participant A as Alice Smith", "loop retry it",
                  "A->>B: say hi", "Note over A: noted", "end"});
  ASSERT_TRUE(d);
  EXPECT_EQ(required_words(*d), (std::vector<std::string>{"The", "Flow", "Alice", "Smith", "B", "loop",
                                                          "retry", "it", "1.", "say", "hi", "noted"}));
}

// The keyword matches in any case and must be followed by white space or the end of the text; the
// rest comes back with that white space removed.
TEST(NotePositionRest, KeywordThenWhiteSpace) {
  EXPECT_EQ(note_position_rest("over A: x", "over"), "A: x");
  EXPECT_EQ(note_position_rest("OVER", "over"), "");
  EXPECT_EQ(note_position_rest("overA: x", "over"), std::nullopt);
  EXPECT_EQ(note_position_rest("ov", "over"), std::nullopt);
}

}  // namespace
}  // namespace nolva::panes::viewer::mermaid::seq
