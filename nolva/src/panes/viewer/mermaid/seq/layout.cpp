// The sequence diagram's column layout.
#include "panes/viewer/mermaid/seq/layout.hpp"

#include <algorithm>

#include "panes/viewer/mermaid/lex.hpp"

namespace nolva::panes::viewer::mermaid::seq {

// Rounding the width up to odd keeps the lifeline centred. For example, width 4 or 5 gives (5 + 3)
// / 2 = 4, a box of nine columns that leaves a blank on each side of the label.
std::uint64_t box_half_width(std::uint64_t label_width) { return ((label_width | 1) + 3) / 2; }

std::vector<std::string> wrap_words(std::string_view text, std::uint64_t width) {
  // A wrap width of zero is treated as 1. Text with no words gives no lines.
  width = std::max<std::uint64_t>(width, 1);
  std::vector<std::string> lines;
  std::uint64_t current = 0;
  for (auto word : split_words(text)) {
    std::uint64_t w = display_width(word);
    // A word joins the current line only when it fits with its separating space. Otherwise it
    // starts a new line, even when it alone is wider than `width`.
    if (!lines.empty() && current + w + 1 <= width) {
      lines.back() += ' ';
      lines.back() += word;
      current += w + 1;
    } else {
      lines.emplace_back(word);
      current = w;
    }
  }
  return lines;
}

Placement place_columns(const std::vector<std::uint64_t>& half_widths,
                        const Constraints& messages, const Constraints& notes,
                        const Margins& margins, std::uint64_t inset, bool wide) {
  Placement out;
  if (half_widths.empty()) return out;
  // The left margin for notes left of the first participant is added only in wide mode.
  out.columns.push_back(inset + (wide ? margins.left : 0) + half_widths[0]);
  for (std::size_t i = 1; i < half_widths.size(); ++i) {
    // Neighbouring boxes keep two blank columns between them. Every constraint on i names an
    // earlier participant, whose column is already placed.
    std::uint64_t col = out.columns[i - 1] + half_widths[i - 1] + half_widths[i] + 2;
    for (auto [j, d] : messages[i]) col = std::max(col, out.columns[j] + d);
    if (wide)
      for (auto [j, d] : notes[i]) col = std::max(col, out.columns[j] + d);
    out.columns.push_back(col);
  }
  std::uint64_t right = wide ? std::max(margins.self_right, margins.note_right) : margins.self_right;
  std::uint64_t last = out.columns.back();
  // The right end is the last column plus its box half or the right margin, whichever is larger,
  // plus the inset and one column.
  out.total_width = inset + std::max(last + half_widths.back(), last + right) + 1;
  return out;
}

std::optional<SequenceLayout> layout_sequence(const SequenceDiagram& diagram, std::uint64_t wrap,
                                              std::uint64_t inset, std::uint64_t width) {
  const std::size_t n = diagram.participants.size();
  if (n == 0) return std::nullopt;
  SequenceLayout layout;
  for (const auto& label : diagram.participants) layout.half_widths.push_back(box_half_width(display_width(label)));
  Constraints messages(n), notes(n);
  Margins margins;
  const auto& half = layout.half_widths;
  for (const auto& item : diagram.items) {
    if (const auto* m = std::get_if<Message>(&item)) {
      layout.wrapped_labels.push_back(wrap_words(numbered_label(*m), wrap));
      std::uint64_t w = widest_line(layout.wrapped_labels.back());
      if (m->from == m->to) {
        // A self-message's loop and label need the label width plus 2 columns right of the
        // lifeline, and at least 4 for the loop. Beyond that, the next box's half and a gap are
        // added.
        std::uint64_t u = std::max<std::uint64_t>(w + 2, 4);
        std::uint64_t p = m->from;
        if (p + 1 == n)
          margins.self_right = std::max(margins.self_right, u);
        else
          messages[p + 1].emplace_back(p, u + half[p + 1] + 1);
      } else {
        // A message between two participants sets the least distance of its two lifelines to its
        // widest line plus 3. The constraint is filed under the rightmost of the two.
        messages[std::max(m->from, m->to)].emplace_back(std::min(m->from, m->to), w + 3);
      }
    } else if (const auto* note = std::get_if<Note>(&item)) {
      auto lines = wrap_words(note->label, wrap);
      // The note's width adds four columns for its sides and padding, matching place_note.
      std::uint64_t h = widest_line(lines) + 4;
      std::uint64_t p = note->first_participant;
      switch (note->position) {
        case NotePosition::LeftOf:
          if (p == 0)
            margins.left = std::max(margins.left, h);
          else
            notes[p].emplace_back(p - 1, h + 1);
          break;
        case NotePosition::RightOf:
          if (p + 1 == n)
            margins.note_right = std::max(margins.note_right, h);
          else
            notes[p + 1].emplace_back(p, h + 1);
          break;
        case NotePosition::Over:
          if (note->first_participant == note->second_participant) {
            // A note over one participant puts half its width on each side of that lifeline.
            std::uint64_t g = h / 2;
            if (p > 0) notes[p].emplace_back(p - 1, g + 1);
            if (p + 1 == n)
              margins.note_right = std::max(margins.note_right, g);
            else
              notes[p + 1].emplace_back(p, g + 1);
            if (p == 0) margins.left = std::max(margins.left, g);
          } else {
            std::uint64_t lo = std::min(note->first_participant, note->second_participant);
            std::uint64_t hi = std::max(note->first_participant, note->second_participant);
            // place_note already widens a spanning note to the span plus 3, so the lifelines need
            // only h - 3 between them.
            notes[hi].emplace_back(lo, h > 3 ? h - 3 : 0);
          }
          break;
      }
    }
  }
  // The wide mode is tried first. Compact mode drops the note constraints and the left margin, and
  // keeps only the self-message right margin.
  Placement placed = place_columns(half, messages, notes, margins, inset, true);
  if (placed.total_width > width) {
    placed = place_columns(half, messages, notes, margins, inset, false);
    if (placed.total_width > width) return std::nullopt;
    layout.compact = true;
  }
  layout.lifeline_columns = std::move(placed.columns);
  layout.total_width = placed.total_width;
  layout.frame_inset = inset;
  layout.wrap_width = wrap;
  return layout;
}

}  // namespace nolva::panes::viewer::mermaid::seq
