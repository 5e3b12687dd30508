// The parser's event stream: front matter cut off the top, alert quotes,
// footnote labels, task boxes and source lines.
#include "panes/viewer/markdown/events.hpp"

#include <gtest/gtest.h>

namespace nolva::panes::viewer::markdown {
namespace {

TEST(FrontMatterSplit, OnlyAtTheVeryTop) {
  // The body keeps its CR LF as written. lines counts both fence lines and the two between them,
  // and bytes is 4 + 6 + 5 + 4 = 19, the whole block including the closing newline.
  auto fm = split_front_matter("---\na: b\r\nc: d\n---\nbody\n");
  ASSERT_TRUE(fm.has_value());
  EXPECT_EQ(fm->body, "a: b\r\nc: d\n");
  EXPECT_EQ(fm->lines, 4u);
  EXPECT_EQ(fm->bytes, 19u);
  // A ... line closes the block as well as ---. A blank line before the opener or right after it,
  // a missing closer, or an opener with no newline all give no front matter.
  EXPECT_TRUE(split_front_matter("---\na: b\n...\n").has_value());
  EXPECT_FALSE(split_front_matter("\n---\na: b\n---\n").has_value());
  EXPECT_FALSE(split_front_matter("---\n\na: b\n---\n").has_value());
  EXPECT_FALSE(split_front_matter("---\na: b\nnever closed\n").has_value());
  EXPECT_FALSE(split_front_matter("---").has_value());
}

TEST(AlertMarker, Kinds) {
  // Markers match in any case and with spaces around them; an unknown kind or text after the
  // bracket gives None.
  EXPECT_EQ(alert_of_marker("[!NOTE]"), AlertKind::Note);
  EXPECT_EQ(alert_of_marker(" [!tip] "), AlertKind::Tip);
  EXPECT_EQ(alert_of_marker("[!Important]"), AlertKind::Important);
  EXPECT_EQ(alert_of_marker("[!WARNING]"), AlertKind::Warning);
  EXPECT_EQ(alert_of_marker("[!CAUTION]"), AlertKind::Caution);
  EXPECT_EQ(alert_of_marker("[!DANGER]"), AlertKind::None);
  EXPECT_EQ(alert_of_marker("[!NOTE] more"), AlertKind::None);
  EXPECT_EQ(alert_of_marker("NOTE"), AlertKind::None);
}

// Reduces events to their kinds so that a whole stream can be compared in one check.
std::vector<EventKind> kinds(const std::vector<Event>& events) {
  std::vector<EventKind> out;
  for (const auto& e : events) out.push_back(e.kind);
  return out;
}

TEST(ParseMarkdown, Events) {
  auto alert = parse_markdown("> [!WARNING]\n> Careful.");
  ASSERT_EQ(alert.size(), 5u);
  EXPECT_EQ(alert[0].alert, AlertKind::Warning);
  EXPECT_EQ(alert[2].text, "Careful.");

  // Start and end events share a kind, so Item appears at both edges of each item. A checked box's
  // TaskMarker carries number 1.
  auto tight = parse_markdown("- [x] a\n- b");
  EXPECT_EQ(kinds(tight), (std::vector<EventKind>{EventKind::List, EventKind::Item, EventKind::TaskMarker,
                                                   EventKind::Text, EventKind::Item, EventKind::Item,
                                                   EventKind::Text, EventKind::Item, EventKind::List}));
  EXPECT_EQ(tight[2].number, 1u);

  // A task box inside a block quote, which the parser leaves as text.
  auto quoted = parse_markdown("> - [x] done\n> - [ ] open\n> - [y] no box");
  std::vector<std::pair<std::uint64_t, std::string>> boxes;
  std::vector<std::string> texts;
  for (const auto& e : quoted) {
    // Only boxes reading x or a space become TaskMarkers, with 1 for checked and 0 for open; [y]
    // stays in the item's text.
    if (e.kind == EventKind::TaskMarker) boxes.emplace_back(e.number, "");
    if (e.kind == EventKind::Text) texts.push_back(e.text);
  }
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].first, 1u);
  EXPECT_EQ(boxes[1].first, 0u);
  EXPECT_EQ(texts, (std::vector<std::string>{"done", "open", "[y] no box"}));

  // An e-mail autolink is its own target; a written mailto link is not.
  std::vector<std::string> targets;
  // An autolink's target is the bare address, while a written link keeps mailto: in its target.
  for (const auto& e : parse_markdown("<me@example.com> [mail](mailto:me@example.com)"))
    if (e.kind == EventKind::Link && !e.end) targets.push_back(e.text);
  EXPECT_EQ(targets, (std::vector<std::string>{"me@example.com", "mailto:me@example.com"}));

  // The footnote's reference and the start of its definition both carry the label as their text.
  auto notes = parse_markdown("x[^label]\n\n[^label]: Note.");
  bool ref = false, def = false;
  for (const auto& e : notes) {
    ref = ref || (e.kind == EventKind::FootnoteReference && e.text == "label");
    def = def || (e.kind == EventKind::FootnoteDefinition && !e.end && e.text == "label");
  }
  EXPECT_TRUE(ref && def);

  auto lines = parse_markdown("---\nt: x\n---\n\n# A\n\ntext\n\nB\n=\n");
  std::vector<std::uint64_t> heading_lines;
  for (const auto& e : lines)
    if (e.kind == EventKind::Heading && !e.end) heading_lines.push_back(e.line);
  EXPECT_EQ(heading_lines, (std::vector<std::uint64_t>{4, 8}));
}

}  // namespace
}  // namespace nolva::panes::viewer::markdown
