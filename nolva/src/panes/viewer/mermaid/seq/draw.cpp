// The sequence diagram picture.
#include "panes/viewer/mermaid/seq/draw.hpp"

#include <algorithm>
#include <unordered_set>

#include "panes/viewer/mermaid/lex.hpp"
#include "tui/buffer.hpp"

namespace nolva::panes::viewer::mermaid::seq {

namespace {

// Entry 1 serves text and titles, entry 2 serves muted lines, entry 8 serves crossed arrow heads
// and entry 9 serves frame keywords.
struct Styles {
  tui::Style text, muted, caution, keyword, title;
  explicit Styles(const MarkdownPalette& p)
      : text(tui::fg(p.entry(1))),
        muted(tui::fg(p.entry(2))),
        caution(tui::fg(p.entry(8))),
        keyword(tui::fg(p.entry(9))),
        title(tui::fg(p.entry(1)).add(tui::Modifier::Bold)) {}
};

// The range is inclusive at both ends and is clipped at the row's end. An inverted range draws
// nothing.
void put_run(CanvasRow& row, std::uint64_t from, std::uint64_t to, char32_t c, const tui::Style& s) {
  for (std::uint64_t x = from; x <= to && x < row.cells.size(); ++x) put_cell(row, x, c, s);
}

char32_t head_pointing(ArrowHead head, bool right) {
  switch (head) {
    case ArrowHead::Filled: return right ? U'▶' : U'◀';
    case ArrowHead::Async: return right ? U'>' : U'<';
    case ArrowHead::Crossed: return U'╳';
    case ArrowHead::Plain: break;
  }
  return right ? U'┤' : U'├';
}

// Where a note's box stands in a picture of the layout's width, and its
// label wrapped to fit in it.
struct NoteBox {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::vector<std::string> lines;
};

// Both the layout check and the painter use this placement, so the check judges exactly the box
// that gets drawn.
NoteBox place_note(const Note& n, const SequenceLayout& layout) {
  const std::uint64_t inset = layout.frame_inset;
  const std::uint64_t right_edge = sat_sub(layout.total_width, inset + 1);
  // The usable span lies between the frame insets. For example, total 40 with inset 2 gives
  // right_edge 37 and avail 36.
  const std::uint64_t avail = sat_sub(right_edge + 1, inset);
  NoteBox box;
  // Four columns are kept for the two sides and one blank on each side.
  box.lines = wrap_words(n.label, std::min(sat_sub(avail, 4), layout.wrap_width));
  const std::uint64_t natural = widest_line(box.lines) + 4;
  const std::uint64_t x1 = layout.lifeline_columns[n.first_participant];
  const std::uint64_t x2 = layout.lifeline_columns[n.second_participant];
  std::uint64_t w = 0, start = 0;
  switch (n.position) {
    case NotePosition::Over:
      // A note over two participants reaches at least one column beyond each lifeline. For
      // example, x1 = 10, x2 = 20 and natural 8 give w = max(8, 13) = 13 and start = 15 - 6 = 9,
      // so the box spans 9 to 21.
      w = std::min(std::max(natural, (x1 > x2 ? x1 - x2 : x2 - x1) + 3), avail);
      start = sat_sub((x1 + x2) / 2, w / 2);
      break;
    case NotePosition::LeftOf:
      w = std::min(natural, avail);
      // A note left of a participant ends one column before its lifeline, while one right of it
      // starts one column after.
      start = sat_sub(x1, w);
      break;
    case NotePosition::RightOf:
      w = std::min(natural, avail);
      start = x1 + 1;
      break;
  }
  // A box narrower than three columns is drawn two wide, corners only.
  if (w < 3) w = 2;
  // The box is pushed back inside the insets. When it is wider than the space, it starts at the
  // inset and the end is cut at the right edge.
  box.start = std::clamp(start, inset, std::max(sat_sub(right_edge + 1, w), inset));
  box.end = std::min(right_edge, box.start + w - 1);
  return box;
}

// Whether some note's box would stand over the lifeline of a participant
// outside those it names (and those between them), so that it reads as a
// note over the wrong participant.
bool covers_unnamed_lifeline(const SequenceDiagram& diagram, const SequenceLayout& layout) {
  // Participants between the two a note names count as named, so a spanning note may cover their
  // lifelines.
  for (const auto& item : diagram.items) {
    const auto* n = std::get_if<Note>(&item);
    if (!n) continue;
    const NoteBox box = place_note(*n, layout);
    const std::uint64_t lo = std::min(n->first_participant, n->second_participant);
    const std::uint64_t hi = std::max(n->first_participant, n->second_participant);
    for (std::uint64_t p = 0; p < layout.lifeline_columns.size(); ++p) {
      const std::uint64_t x = layout.lifeline_columns[p];
      if ((p < lo || p > hi) && x >= box.start && x <= box.end) return true;
    }
  }
  return false;
}

// The layout of the widest wrap from `lower`'s up to `upper` that `accepted`
// takes, given that it takes `lower`.
template <class Accept>
SequenceLayout widest_wrap(const SequenceDiagram& diagram, SequenceLayout lower, std::uint64_t upper,
                           std::uint64_t width, Accept accepted) {
  // This is a binary search that relies on wider wraps fitting no better than narrower ones. The
  // middle rounds up so that `low = middle` always moves. For example, low 5 and upper 20 give
  // middle 13.
  for (std::uint64_t low = lower.wrap_width; low < upper;) {
    std::uint64_t middle = low + (upper - low + 1) / 2;
    auto wider = layout_sequence(diagram, middle, lower.frame_inset, width);
    if (wider && accepted(*wider)) {
      lower = std::move(*wider);
      low = middle;
    } else {
      // Both a failed layout and a rejected layout narrow the search from above.
      upper = middle - 1;
    }
  }
  return lower;
}

// The painter walks the diagram's items in order, appending rows to the canvas. It keeps a stack
// of open block frames and a running message count.
class Painter {
 public:
  Painter(SequenceCanvas& canvas, const SequenceLayout& layout)
      : c_(canvas), l_(layout), s_(canvas.palette) {}

  void item(const SequenceItem& it) {
    if (const auto* b = std::get_if<BlockStart>(&it)) {
      // A frame's column is its nesting depth, so each nested frame stands one column inside its
      // parent on both sides.
      std::uint64_t col = frames_.size();
      std::size_t row = draw_frame_line(c_, l_.lifeline_columns, col, U'╭', U'╮', b->keyword, b->label);
      frames_.push_back({col, row});
    } else if (const auto* dv = std::get_if<Divider>(&it)) {
      // A divider outside any block is not drawn.
      if (!frames_.empty())
        draw_frame_line(c_, l_.lifeline_columns, frames_.back().column, U'├', U'┤', dv->keyword, dv->label);
    } else if (std::holds_alternative<BlockEnd>(it)) {
      close_frame();
    } else if (const auto* a = std::get_if<Activation>(&it)) {
      // Activations are counted, so nested activate calls need as many deactivates. A deactivate
      // at zero is ignored.
      auto& count = c_.activations[a->participant];
      if (a->activate)
        ++count;
      else if (count > 0)
        --count;
    } else if (const auto* n = std::get_if<Note>(&it)) {
      note(*n);
    } else if (const auto* m = std::get_if<Message>(&it)) {
      // layout_sequence pushes one wrapped label per Message in this same item order, so the
      // running count indexes them.
      message(*m, l_.wrapped_labels[messages_++]);
    }
  }

 private:
  struct OpenFrame {
    std::uint64_t column;
    std::size_t row;
  };

  // Every new row starts with the lifelines, and whatever is drawn on it then overwrites them.
  CanvasRow& new_row() { return c_.rows[push_lifeline_row(c_, l_)]; }

  // A block end with no open frame is ignored.
  void close_frame() {
    if (frames_.empty()) return;
    OpenFrame f = frames_.back();
    frames_.pop_back();
    std::size_t end = draw_frame_line(c_, l_.lifeline_columns, f.column, U'╰', U'╯', {}, {});
    // The right wall mirrors draw_frame_line's right end, width - column - 1.
    std::uint64_t right = sat_sub(c_.width, f.column + 1);
    // The walls are filled in only on empty cells of the rows between the frame's top and bottom.
    // This includes any wrapped keyword rows under the top line, and cells already drawn are kept.
    for (std::size_t r = f.row + 1; r < end; ++r) {
      auto& row = c_.rows[r];
      for (std::uint64_t x : {f.column, right})
        if (x < row.cells.size() && row.cells[x].code_point == kEmptyCell) put_cell(row, x, U'│', s_.muted);
    }
  }

  // The note takes a top row, one row per wrapped line and a bottom row, all over fresh lifeline
  // rows.
  void note(const Note& n) {
    const NoteBox box = place_note(n, l_);
    const std::uint64_t start = box.start, end = box.end;
    {
      auto& top = new_row();
      put_run(top, start, end, U'─', s_.muted);
      put_cell(top, start, U'┌', s_.muted);
      put_cell(top, end, U'┐', s_.muted);
    }
    for (const auto& line : box.lines) {
      auto& row = new_row();
      put_run(row, start, end, U' ', {});  // blanks hide the lifelines behind the note
      // The sides go on last: a word wider than a squeezed note loses its end
      // under the side (and the picture gives way to the listing) instead of
      // breaking the box open.
      put_text(row, start + 2, line, s_.text);
      put_cell(row, start, U'│', s_.muted);
      put_cell(row, end, U'│', s_.muted);
    }
    auto& bottom = new_row();
    put_run(bottom, start, end, U'─', s_.muted);
    put_cell(bottom, start, U'└', s_.muted);
    put_cell(bottom, end, U'┘', s_.muted);
  }

  void message(const Message& m, const std::vector<std::string>& lines) {
    const char32_t line_glyph = m.dotted ? U'┄' : U'─';
    const tui::Style head_style = m.head == ArrowHead::Crossed ? s_.caution : s_.muted;
    // A self-message is drawn as a loop three columns to the right of the lifeline, with its label
    // beside the loop above it.
    if (m.from == m.to) {
      const std::uint64_t x = l_.lifeline_columns[m.from];
      for (const auto& line : lines) put_text(new_row(), x + 2, line, s_.text);
      // The activation is raised before the loop rows are pushed, so those rows already show the
      // heavy lifeline.
      if (m.mark == ActivationMark::Activate) ++c_.activations[m.from];
      std::size_t a = push_lifeline_row(c_, l_);
      std::size_t b = push_lifeline_row(c_, l_);
      // The loop's far corner is clipped to the canvas's last column.
      const std::uint64_t r = std::min(sat_sub(c_.width, 1), x + 3);
      put_cell(c_.rows[a], x, U'├', s_.muted);
      if (r > 0) put_run(c_.rows[a], x + 1, r - 1, line_glyph, s_.muted);
      put_cell(c_.rows[a], r, U'┐', s_.muted);
      put_cell(c_.rows[b], x, head_pointing(m.head, false), head_style);
      if (r > 0) put_run(c_.rows[b], x + 1, r - 1, line_glyph, s_.muted);
      put_cell(c_.rows[b], r, U'┘', s_.muted);
      // The deactivation comes after drawing, so the loop itself still shows the activation.
      if (m.mark == ActivationMark::Deactivate && c_.activations[m.from] > 0) --c_.activations[m.from];
      return;
    }
    const std::uint64_t xs = l_.lifeline_columns[m.from], xr = l_.lifeline_columns[m.to];
    const std::uint64_t a = std::min(xs, xr), b = std::max(xs, xr);
    const std::uint64_t inner = sat_sub(b, a + 1);
    for (const auto& line : lines) {
      std::uint64_t lw = display_width(line);
      // Each label line is centred between the two lifelines but never runs past the canvas. For
      // example, a = 5, b = 25 and width 7 give inner 19 and col = 6 + 6 = 12.
      std::uint64_t col = std::min(sat_sub(c_.width, lw), a + 1 + sat_sub(inner, lw) / 2);
      put_text(new_row(), col, line, s_.text);
    }
    // The target's activation is raised before the arrow row, so the arrow meets a heavy lifeline.
    // The sender's is lowered only after it.
    if (m.mark == ActivationMark::Activate) ++c_.activations[m.to];
    auto& row = new_row();
    if (b > 0) put_run(row, a + 1, b - 1, line_glyph, s_.muted);
    const bool rightwards = xr > xs;
    if (rightwards) {
      // A two-way arrow gets a second head at the sender's end pointing back toward the sender.
      // That head is drawn in the muted style.
      put_cell(row, a, m.both_ends ? head_pointing(m.head, false) : U'├', s_.muted);
      put_cell(row, b, head_pointing(m.head, true), head_style);
    } else {
      put_cell(row, b, m.both_ends ? head_pointing(m.head, true) : U'┤', s_.muted);
      put_cell(row, a, head_pointing(m.head, false), head_style);
    }
    if (m.mark == ActivationMark::Deactivate && c_.activations[m.from] > 0) --c_.activations[m.from];
  }

  SequenceCanvas& c_;
  const SequenceLayout& l_;
  Styles s_;
  std::vector<OpenFrame> frames_;
  std::size_t messages_ = 0;
};

}  // namespace

// Lifelines are heavy while their participant's activation count is above zero. `activations` must
// hold one entry per participant.
std::size_t push_lifeline_row(SequenceCanvas& canvas, const SequenceLayout& layout) {
  tui::Style muted = tui::fg(canvas.palette.entry(2));
  CanvasRow row(canvas.width);
  for (std::size_t p = 0; p < layout.lifeline_columns.size(); ++p)
    put_cell(row, layout.lifeline_columns[p], canvas.activations[p] > 0 ? U'┃' : U'│', muted);
  canvas.rows.push_back(std::move(row));
  return canvas.rows.size() - 1;
}

void draw_participant_boxes(SequenceCanvas& canvas, const std::vector<std::string>& labels,
                            const SequenceLayout& layout, bool top) {
  tui::Style muted = tui::fg(canvas.palette.entry(2));
  tui::Style text = tui::fg(canvas.palette.entry(1));
  CanvasRow first(canvas.width), middle(canvas.width), last(canvas.width);
  for (std::size_t p = 0; p < labels.size(); ++p) {
    const std::uint64_t x = layout.lifeline_columns[p], h = layout.half_widths[p];
    // A box runs from x - h to x + h, with the label two columns in. For example, a label of width
    // 5 gives h = 4, and at x = 10 the box spans 6 to 14 with the label on 8 to 12.
    const std::uint64_t l = sat_sub(x, h), r = x + h;
    put_run(first, l, r, U'─', muted);
    put_cell(first, l, U'┌', muted);
    put_cell(first, r, U'┐', muted);
    put_cell(middle, l, U'│', muted);
    put_cell(middle, r, U'│', muted);
    put_text(middle, l + 2, labels[p], text);
    put_run(last, l, r, U'─', muted);
    put_cell(last, l, U'└', muted);
    put_cell(last, r, U'┘', muted);
    // The lifeline joins the bottom edge of the top boxes and the top edge of the bottom boxes.
    put_cell(top ? last : first, x, top ? U'┬' : U'┴', muted);
  }
  canvas.rows.push_back(std::move(first));
  canvas.rows.push_back(std::move(middle));
  canvas.rows.push_back(std::move(last));
  // Only the top boxes get a lifeline row after them, so that the first item starts below a
  // lifeline.
  if (top) push_lifeline_row(canvas, layout);
}

std::size_t draw_frame_line(SequenceCanvas& canvas, const std::vector<std::uint64_t>& lifelines,
                            std::uint64_t column, char32_t left, char32_t right,
                            std::string_view keyword, std::string_view label) {
  Styles s(canvas.palette);
  CanvasRow row(canvas.width);
  // The frame line spans column to width - column - 1, so a frame at depth d is inset d columns on
  // both sides.
  const std::uint64_t r = sat_sub(canvas.width, column + 1);
  put_run(row, column, r, U'─', s.muted);
  put_cell(row, column, left, s.muted);
  put_cell(row, r, right, s.muted);
  for (auto x : lifelines)
    if (x > column && x < r) put_cell(row, x, U'┼', s.muted);
  // Four columns are kept for the corner, a rule column and padding. For example, column 0 on
  // width 40 gives r = 39 and room 35.
  const std::uint64_t room = sat_sub(r, column + 4);
  const std::uint64_t kw = display_width(keyword);
  // The keyword and label sit inline as " keyword" then " label " after two columns of rule, but
  // only when both widths together stay below the room.
  if (!keyword.empty() && kw + display_width(label) < room) {
    put_text(row, column + 2, " " + std::string(keyword), s.keyword);
    if (!label.empty())
      put_text(row, column + kw + 3, " " + std::string(label) + " ", s.text);
    else
      put_text(row, column + kw + 3, " ", s.muted);
    canvas.rows.push_back(std::move(row));
    return canvas.rows.size() - 1;
  }
  // When the text does not fit inline, the frame line stays bare and the text is wrapped onto rows
  // below it. The returned index is still the frame line's, so close_frame's walls also run beside
  // these rows.
  canvas.rows.push_back(std::move(row));
  const std::size_t index = canvas.rows.size() - 1;
  if (!keyword.empty()) {
    std::string text(keyword);
    if (!label.empty()) text += " " + std::string(label);
    for (const auto& line : wrap_words(text, std::max<std::uint64_t>(room, 1))) {
      CanvasRow under(canvas.width);
      put_text(under, column + 2, line, s.keyword);
      canvas.rows.push_back(std::move(under));
    }
  }
  return index;
}

namespace {

// A shown word, and the same without its trailing ':' and ',' characters.
void note_shown(std::unordered_set<std::string>& shown, std::string_view word) {
  // Empty pieces, such as those next to adjacent line glyphs, are not recorded.
  if (word.empty()) return;
  shown.emplace(word);
  std::string_view bare = word;
  while (!bare.empty() && (bare.back() == ':' || bare.back() == ',')) bare.remove_suffix(1);
  // For example, "Alice:" records both "Alice:" and "Alice". A word made only of ':' and ','
  // records just itself.
  if (!bare.empty() && bare.size() != word.size()) shown.emplace(bare);
}

bool is_box_drawing(char32_t c) { return c >= 0x2500 && c <= 0x257F; }

}  // namespace

bool all_words_shown(const std::vector<tui::Line>& rows, const std::vector<std::string>& required) {
  if (required.empty()) return true;
  std::unordered_set<std::string> shown;
  for (const auto& row : rows) {
    std::string text = row.text();
    for (auto word : split_words(text)) {
      note_shown(shown, word);
      // A label that touches a lifeline or a frame wall is still shown whole:
      // the pieces between the picture's line glyphs count as words too.
      std::size_t piece = 0;
      // Each box-drawing character ends one piece. For example, "│Bob│" yields "", "Bob" and "",
      // so "Bob" counts as shown.
      for (std::size_t i = 0; i < word.size();) {
        std::size_t at = i;
        if (is_box_drawing(tui::next_scalar(word, i))) {
          note_shown(shown, word.substr(piece, at - piece));
          piece = i;
        }
      }
      if (piece > 0) note_shown(shown, word.substr(piece));
    }
  }
  return std::all_of(required.begin(), required.end(),
                     [&](const std::string& w) { return shown.contains(w); });
}

std::optional<std::vector<tui::Line>> draw_sequence_diagram(const SequenceDiagram& diagram,
                                                            const std::vector<std::string>& required,
                                                            std::uint64_t width,
                                                            const MarkdownPalette& palette) {
  // Without participants there is nothing to lay out, and the caller falls back.
  if (diagram.participants.empty()) return std::nullopt;
  std::uint64_t depth = 0, deepest = 0;
  bool any_block = false;
  std::uint64_t narrowest = 1, widest_label = 0;
  for (const auto& it : diagram.items) {
    if (std::holds_alternative<BlockStart>(it)) {
      any_block = true;
      // This tracks the deepest block nesting; an unmatched end cannot take the depth below zero.
      deepest = std::max(deepest, ++depth);
    } else if (std::holds_alternative<BlockEnd>(it)) {
      depth = sat_sub(depth, 1);
    }
    std::string label;
    if (const auto* m = std::get_if<Message>(&it))
      label = numbered_label(*m);
    else if (const auto* n = std::get_if<Note>(&it))
      label = n->label;
    else
      continue;
    // `narrowest` is the widest single word of any label, and at least 1, because no wrap can go
    // below it without splitting a word.
    for (auto w : split_words(label)) narrowest = std::max<std::uint64_t>(narrowest, display_width(w));
    widest_label = std::max<std::uint64_t>(widest_label, display_width(label));
  }
  // The inset leaves one column per nesting level plus one, so that content stands clear of the
  // innermost frame wall.
  const std::uint64_t inset = any_block ? deepest + 1 : 0;
  widest_label = std::max(widest_label, narrowest);

  // If even the narrowest wrap does not fit, no wider wrap will, so the block is not drawn.
  auto narrow = layout_sequence(diagram, narrowest, inset, width);
  if (!narrow) return std::nullopt;
  // With a filter that accepts any layout, this finds the widest wrap that fits at all, in wide or
  // compact mode.
  auto layout = widest_wrap(diagram, *narrow, widest_label, width, [](const SequenceLayout&) { return true; });
  if (layout.compact && covers_unnamed_lifeline(diagram, layout)) {
    // A note squeezed over another participant's lifeline reads as a note
    // over that participant: rather wrap narrower with room for the notes
    // (where no note can stand over a lifeline it does not name), else list
    // the diagram.
    if (narrow->compact) return std::nullopt;
    // A non-compact layout exists at the narrowest wrap, so the search below the compact wrap
    // found first has a starting point that the filter already accepts.
    layout = widest_wrap(diagram, *narrow, layout.wrap_width - 1, width,
                         [](const SequenceLayout& l) { return !l.compact; });
  }

  // Activations start at zero per participant, and the canvas is as wide as the layout.
  SequenceCanvas canvas{{}, std::vector<std::uint64_t>(diagram.participants.size(), 0), palette,
                        layout.total_width};
  Styles s(palette);
  if (diagram.title) {
    for (const auto& line : wrap_words(*diagram.title, width)) {
      CanvasRow row(width);
      // Title lines wrap to the pane width but are centred on the picture's width.
      put_text(row, sat_sub(layout.total_width, display_width(line)) / 2, line, s.title);
      canvas.rows.push_back(std::move(row));
    }
  }
  draw_participant_boxes(canvas, diagram.participants, layout, true);
  Painter painter(canvas, layout);
  for (const auto& it : diagram.items) {
    painter.item(it);
    // The row limit is checked after every item, so a long diagram stops early instead of being
    // painted in full.
    if (canvas.rows.size() > kMaxPictureRows) return std::nullopt;
  }
  draw_participant_boxes(canvas, diagram.participants, layout, false);
  if (canvas.rows.size() > kMaxPictureRows) return std::nullopt;

  std::vector<tui::Line> rows;
  rows.reserve(canvas.rows.size());
  for (const auto& row : canvas.rows) rows.push_back(canvas_row_to_spans(row));
  // A label cut off by the canvas or by a squeezed note loses words, and then the listing is used
  // instead.
  if (!all_words_shown(rows, required)) return std::nullopt;
  return rows;
}

}  // namespace nolva::panes::viewer::mermaid::seq
