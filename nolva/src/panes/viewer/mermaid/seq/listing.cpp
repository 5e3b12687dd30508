// The sequence diagram listing.
#include "panes/viewer/mermaid/seq/listing.hpp"

#include <algorithm>

#include "panes/viewer/mermaid/lex.hpp"
#include "panes/viewer/mermaid/seq/draw.hpp"
#include "text.hpp"

namespace nolva::panes::viewer::mermaid::seq {

namespace {

// Builds the arrow glyphs: for a two-ended message a back head first, then one line glyph ("┄"
// when dotted), then the forward head. A Plain head repeats the line glyph, so "-->" gives "┄┄"
// and "<<->>" gives "◀─▶".
std::string arrow_text(const Message& m) {
  std::string out;
  const char* line = m.dotted ? "┄" : "─";
  if (m.both_ends) {
    switch (m.head) {
      case ArrowHead::Plain: out += "├"; break;
      case ArrowHead::Filled: out += "◀"; break;
      case ArrowHead::Async: out += "<"; break;
      case ArrowHead::Crossed: out += "╳"; break;
    }
  }
  out += line;
  switch (m.head) {
    case ArrowHead::Plain: out += line; break;
    case ArrowHead::Filled: out += "▶"; break;
    case ArrowHead::Async: out += ">"; break;
    case ArrowHead::Crossed: out += "╳"; break;
  }
  return out;
}

// Over, and any value outside the three cases, falls through to "Note over ".
const char* note_words(NotePosition p) {
  switch (p) {
    case NotePosition::LeftOf: return "Note left of ";
    case NotePosition::RightOf: return "Note right of ";
    case NotePosition::Over: break;
  }
  return "Note over ";
}

}  // namespace

void add_listing_row(std::uint64_t width, std::vector<tui::Line>& rows, std::uint64_t depth,
                     std::vector<tui::Span> spans) {
  // Two columns per level of depth, capped by the width. For example, width 40 at depth 5 gives
  // min(28, 10) = 10 columns, and width 16 at depth 5 gives min(4, 10) = 4.
  const std::uint64_t indent = std::min(sat_sub(width, 12), 2 * depth);
  std::vector<tui::Span> first, rest;
  if (indent > 0) first.emplace_back(std::string(indent, ' '));
  // Continuation rows sit two columns past the first row, so a wrapped entry stays visibly under
  // its own start.
  rest.emplace_back(std::string(indent + 2, ' '));
  // A word with a control character is then missing, and the whole listing
  // is refused rather than drawn wider than the width.
  for (auto& span : spans) span.content = without_controls(span.content);
  // Every wrapped line is appended in order, so one entry may add several rows.
  for (auto& line : wrap_spans(std::move(spans), width, first, rest)) rows.push_back(std::move(line));
}

std::optional<std::vector<tui::Line>> list_sequence_diagram(const SequenceDiagram& diagram,
                                                            const std::vector<std::string>& required,
                                                            std::uint64_t width,
                                                            const MarkdownPalette& palette) {
  const tui::Style text = tui::fg(palette.entry(1));
  const tui::Style muted = tui::fg(palette.entry(2));
  const tui::Style caution = tui::fg(palette.entry(8));
  const tui::Style keyword = tui::fg(palette.entry(9));
  const tui::Style blank;
  std::vector<tui::Line> rows;
  // The title row is bold and never indented.
  if (diagram.title) add_listing_row(width, rows, 0, {{*diagram.title, text.add(tui::Modifier::Bold)}});
  // All participant names go on one row joined by ", ", for example "Alice, Bob", wrapped like any
  // other entry.
  if (!diagram.participants.empty()) {
    std::string names;
    for (const auto& p : diagram.participants) {
      if (!names.empty()) names += ", ";
      names += p;
    }
    add_listing_row(width, rows, 0, {{names, text}});
  }
  // depth follows the open blocks. listed counts every message, numbered or not, and gives the
  // ordinal shown when a message has no number of its own.
  std::uint64_t depth = 0, listed = 0;
  const auto& who = diagram.participants;
  for (const auto& item : diagram.items) {
    // Checking before each item stops the work as soon as the cap is passed, instead of wrapping
    // the rest of a huge diagram.
    if (rows.size() > kMaxListingRows) return std::nullopt;
    if (const auto* m = std::get_if<Message>(&item)) {
      ++listed;
      std::vector<tui::Span> spans;
      // An autonumbered message shows its own number in the text style. Otherwise its ordinal is
      // shown muted; for example, the third message gets "3. ".
      spans.emplace_back(std::to_string(m->number.value_or(listed)) + ". ", m->number ? text : muted);
      spans.emplace_back(who[m->from], text);
      spans.emplace_back(" ", blank);
      // Only a crossed head gets the caution style; all other arrows are muted.
      spans.emplace_back(arrow_text(*m), m->head == ArrowHead::Crossed ? caution : muted);
      spans.emplace_back(" ", blank);
      // The colon is attached to the receiver only when a label follows, giving "Alice ─▶ Bob: hi"
      // but "Alice ─▶ Bob" without one.
      spans.emplace_back(who[m->to] + (m->label.empty() ? "" : ":"), text);
      if (!m->label.empty()) {
        spans.emplace_back(" ", blank);
        spans.emplace_back(m->label, text);
      }
      add_listing_row(width, rows, depth, std::move(spans));
    } else if (const auto* n = std::get_if<Note>(&item)) {
      std::vector<tui::Span> spans;
      spans.emplace_back(note_words(n->position), muted);
      std::string names = who[n->first_participant];
      // A note on one participant stores the same index twice, so it shows one name; a note
      // spanning two shows both.
      if (n->second_participant != n->first_participant) names += ", " + who[n->second_participant];
      spans.emplace_back(names, text);
      if (!n->label.empty()) {
        spans.emplace_back(":", text);
        spans.emplace_back(" ", blank);
        spans.emplace_back(n->label, text);
      }
      add_listing_row(width, rows, depth, std::move(spans));
    } else if (const auto* b = std::get_if<BlockStart>(&item)) {
      std::vector<tui::Span> spans{{b->keyword, keyword}};
      if (!b->label.empty()) {
        spans.emplace_back(" ", blank);
        spans.emplace_back(b->label, text);
      }
      add_listing_row(width, rows, depth, std::move(spans));
      // The block's own row stays at the outer depth; the items inside it are one level deeper.
      ++depth;
    } else if (const auto* d = std::get_if<Divider>(&item)) {
      std::vector<tui::Span> spans{{d->keyword, keyword}};
      if (!d->label.empty()) {
        spans.emplace_back(" ", blank);
        spans.emplace_back(d->label, text);
      }
      // A divider sits one level out from the block's contents, so "else" lines up with its "alt".
      add_listing_row(width, rows, sat_sub(depth, 1), std::move(spans));
    } else if (std::holds_alternative<BlockEnd>(item)) {
      // depth drops before the row is added, so "end" aligns with the row that opened the block.
      depth = sat_sub(depth, 1);
      add_listing_row(width, rows, depth, {{"end", keyword}});
    } else if (const auto* a = std::get_if<Activation>(&item)) {
      add_listing_row(width, rows, depth,
                      {{a->activate ? "activate " : "deactivate ", muted}, {who[a->participant], text}});
    }
  }
  // This repeats the loop's check for the rows added by the last item.
  if (rows.size() > kMaxListingRows) return std::nullopt;
  // A word lost while wrapping or cleaning makes the listing unusable, so none is returned.
  if (!all_words_shown(rows, required)) return std::nullopt;
  return rows;
}

}  // namespace nolva::panes::viewer::mermaid::seq
