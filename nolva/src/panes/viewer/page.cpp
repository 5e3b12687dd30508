// The files view's page: built once per width and document state into
// styled rows (help, unreadable file, rendered markdown, or numbered source
// with rendered doc comments), and drawn with find matches for every mode.
#include <algorithm>
#include <fmt/format.h>

#include "panes/viewer/docs/numbered_rows.hpp"
#include "panes/viewer/highlight.hpp"
#include "panes/viewer/markdown_palette.hpp"
#include "panes/viewer/viewer.hpp"
#include "platform/files.hpp"
#include "text.hpp"

namespace nolva::panes::viewer {

namespace fs = std::filesystem;

namespace {

// The size named in the note under a truncated document; size_text shows these 512 * 1024 bytes as
// "512.0 KB".
constexpr std::uint64_t kDisplayLimit = 512 * 1024;

tui::Style muted_style(bool light) { return tui::fg(markdown_palette(light).muted); }

// Wraps `text` to `width` with split_lines and moves the resulting rows onto the end of `rows`,
// after whatever the caller added before.
void add_wrapped(std::vector<tui::Line>& rows, std::string_view text, std::size_t width, const tui::Style& style) {
  auto lines = split_lines(text, width, style);
  rows.insert(rows.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

// The page shown while no document is open: an introduction, a note when the watcher did not
// start, then the key list, with blank rows between paragraphs.
std::vector<tui::Line> help_rows(const ViewerPane& pane, std::size_t width) {
  std::vector<tui::Line> rows;
  auto m = muted_style(pane.light);
  add_wrapped(rows,
              "Nothing open yet. This pane follows the markdown written under this directory, and renders "
              "whatever it is pointed at.",
              width, m);
  rows.emplace_back();
  if (!pane.watcher_running) {
    add_wrapped(rows,
                "The file watcher could not start here, so changes will not be noticed on their own. Press r to "
                "look again.",
                width, m);
    rows.emplace_back();
  }
  // Aligned columns: cut by characters so their spaces stay.
  for (auto t : {"F1, B  the file list", "Tab    next file", "r      look again", "j k    scroll"}) {
    // A narrow width may cut a key line into several rows, and all of them are kept.
    auto cut = wrap_chars({tui::Span(t, m)}, width, {}, {});
    rows.insert(rows.end(), cut.begin(), cut.end());
  }
  return rows;
}

// The page for a file that failed to read: its name in bold, the error's description and the keys
// to go on, with blank rows between them.
std::vector<tui::Line> unreadable_rows(const ViewerPane& pane, const ReadFailed& failed, std::size_t width) {
  std::vector<tui::Line> rows;
  const auto& pal = markdown_palette(pane.light);
  auto name = display_name(pane.root, failed.path);
  // Only the first row of the cut name is kept, so a long name shows as one row cut at the width.
  rows.push_back(wrap_chars({tui::Span(name, tui::fg(pal.inline_code).add(tui::Modifier::Bold))}, width, {}, {})
                     .front());
  rows.emplace_back();
  add_wrapped(rows, failed.error.describe(), width, muted_style(pane.light));
  rows.emplace_back();
  add_wrapped(rows, "r to retry · Tab for the next markdown file · F1, G for git", width, muted_style(pane.light));
  return rows;
}

// Decimal digits of n, with 0 counted as one digit: 9 gives 1, 10 gives 2 and 1234 gives 4.
std::size_t digit_count(std::uint64_t n) {
  std::size_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

std::size_t line_width(const tui::Line& line) { return spans_width(line.spans); }

// A numbered source page as source_rows returns it: its rows, the outline headings with their page
// rows, the first row of each source line, and the gutter's columns including its separating
// column (0 with no gutter).
struct SourcePage {
  StyledRows rows;
  std::vector<HeadingMark> headings;
  std::vector<std::uint64_t> line_rows;
  std::uint64_t gutter_width = 0;
};

// Numbers every source line. When source is not shown, each doc comment block that has text is
// replaced by its markdown rendering if that fits beside the gutter and indent. The builder
// records in mark_rows the row where each outline entry's line lands, and those rows become the
// page's headings.
SourcePage source_rows(ViewerPane& pane, const TextDocument& doc, std::size_t width) {
  auto syntax = syntax_for_path(doc.path, doc.text);
  docs::PageBuilder b;
  std::size_t line_count = 0;
  // Until its highlighting is done, a text stands plain.
  std::shared_ptr<const HighlightedText> done;
  if (highlights_text(doc.text, syntax)) done = pane.highlights.find(doc.text, syntax, pane.light);
  if (done) {
    b.source_lines = *done;
    line_count = b.source_lines.size();
  } else {
    // Plain lines are read from the text as they are numbered: a list of
    // them would cost an allocation a line, freed again as the page grows.
    b.plain.emplace(doc.text);
    // Newlines plus one: a text ending in a newline counts an empty last line, and an empty text
    // counts one line.
    line_count = std::size_t(std::ranges::count(doc.text, '\n')) + 1;
  }
  b.gutter.light = pane.light;
  // Below 30 columns there is no gutter; otherwise it has at least 3 digits, so 57 lines give 3
  // and 12345 lines give 5.
  b.gutter.width = width >= 30 ? std::uint16_t(std::max<std::size_t>(3, digit_count(line_count))) : 0;
  b.wrap_width = width;
  for (const auto& e : doc.outline) b.marks.push_back(e.line);
  // One slot per outline mark, for the builder to fill with the row its line lands on; a slot left
  // empty gives no heading below.
  b.mark_rows.assign(b.marks.size(), std::nullopt);
  // The columns a gutter takes, its digits plus one separating column: a gutter of 3 takes 4.
  std::size_t gutter_cell = b.gutter.width == 0 ? 0 : b.gutter.width + 1u;
  // A line takes a row or more, mostly of a gutter span and a text span.
  b.rows.reserve(doc.text.size() + line_count * gutter_cell, 2 * line_count, line_count);
  b.line_rows.reserve(line_count);

  // The first source line not yet on the page. Blocks are taken in the order given, the plain
  // lines before each one are numbered first, and the checks below clip a block that begins before
  // the cursor.
  std::size_t cursor = 0;
  if (!pane.show_source) {
    for (const auto& block : doc.docs) {
      // Bounds are clamped to the line count, so a block past the end of the text is shortened or
      // adds nothing.
      std::size_t start = std::min<std::uint64_t>(block.start_line, line_count);
      std::size_t end = std::min<std::uint64_t>(block.end_line, line_count);
      if (start > cursor) {
        numbered_source_lines(b, cursor, start);
        cursor = start;
      }
      // A block lying wholly before the cursor, or an empty one, adds nothing.
      if (end <= cursor) continue;
      // A block without text keeps its source lines, numbered.
      if (!block.text) {
        numbered_source_lines(b, cursor, end);
        cursor = end;
        continue;
      }
      // The rendering gets what is left after the gutter and the block's indent: width 80, gutter
      // 5 and indent 4 leave 71 columns.
      bool fits = block.indent + gutter_cell < width;
      RenderedMarkdown rendered;
      if (fits) {
        std::size_t room = width - block.indent - gutter_cell;
        rendered = render_markdown(*block.text, room, pane.light);
        for (const auto& r : rendered.lines) {
          // A rendered row wider than the room sends the whole block back to its numbered source
          // lines rather than being cut.
          if (line_width(r) > room) {
            fits = false;
            break;
          }
        }
      }
      if (!fits) {
        numbered_source_lines(b, cursor, end);
        cursor = end;
        continue;
      }
      // Every line of the block starts at the block's first row.
      while (b.line_rows.size() < end) b.line_rows.push_back(b.rows.size());
      // The gutter shows the block's first and last lines of text, clamped inside the block's own
      // lines.
      std::uint64_t first = std::clamp<std::uint64_t>(block.first_text_line, start, end - 1);
      std::uint64_t last = std::clamp<std::uint64_t>(block.last_text_line, start, end - 1);
      // An empty rendering still takes one row, so the block's lines have a row to point at.
      std::size_t n = std::max<std::size_t>(rendered.lines.size(), 1);
      for (std::size_t i = 0; i < n; ++i) {
        std::vector<tui::Span> spans;
        if (i == 0) {
          spans = docs::gutter_number(b.gutter, first + 1);
        } else if (i + 1 == n && last > first) {
          spans = docs::gutter_number(b.gutter, last + 1);
        } else {
          spans = docs::gutter_blank(b.gutter);
        }
        // The indent is kept as spaces, so the rendering lines up with the code around it.
        if (block.indent > 0) spans.emplace_back(std::string(block.indent, ' '));
        if (i < rendered.lines.size()) {
          for (auto& s : rendered.lines[i].spans) spans.push_back(std::move(s));
        }
        b.rows.push_spans(spans);
      }
      cursor = end;
    }
  }
  // The lines after the last block, or every line when source is shown or there are no blocks.
  if (cursor < line_count) numbered_source_lines(b, cursor, line_count);

  SourcePage page;
  // Outline entries and mark slots are paired by index, and an entry whose slot got no row is left
  // out.
  for (std::size_t i = 0; i < doc.outline.size() && i < b.mark_rows.size(); ++i) {
    if (b.mark_rows[i]) {
      page.headings.push_back(HeadingMark{doc.outline[i].text, *b.mark_rows[i], doc.outline[i].depth});
    }
  }
  page.rows = std::move(b.rows);
  page.line_rows = std::move(b.line_rows);
  page.gutter_width = b.gutter.width == 0 ? 0 : b.gutter.width + 1u;
  return page;
}

// A find rebuilt from a parked query, aiming again at the same occurrence.
FindInPage seeded(const ParkedQuery& q) { return FindInPage::seeded_with(q.query, q.wanted); }

// Where a page's pieces begin, in rows: a source page's lines, or a rendered
// page's headings after its start; a page without either is one piece.
// The same document laid out for another width has the same pieces.
std::vector<std::uint64_t> piece_rows(const ViewerPane& pane) {
  if (!pane.line_rows.empty()) return pane.line_rows;
  std::vector<std::uint64_t> rows{0};
  // A heading's `line` here is its row on the page, as source_rows stores it.
  for (const auto& h : pane.page_headings) rows.push_back(h.line);
  return rows;
}

// The top row of a page as its place in the document: the piece on top,
// and how far into that piece's rows the top stands.
struct PagePlace {
  // The index of the top's piece among piece_rows' starts.
  std::size_t piece = 0;
  std::uint64_t offset = 0;
  // The piece's rows when the place was taken, so the offset can be scaled to the piece's new
  // size.
  std::uint64_t rows = 0;
  // How many pieces the page had; top_for_place uses it to tell a page with the same pieces from
  // another one.
  std::size_t pieces = 0;
};

// Rows from piece i's start to the next piece's start, or to `total` for the last piece; 0 when
// the next start is not after it, as for the lines of one doc block. With starts {0, 4, 4, 9} and
// total 12, piece 1 has 0 rows, piece 2 has 5 and piece 3 has 3.
std::uint64_t rows_of_piece(const std::vector<std::uint64_t>& starts, std::size_t i, std::uint64_t total) {
  const std::uint64_t end = i + 1 < starts.size() ? starts[i + 1] : total;
  return end > starts[i] ? end - starts[i] : 0;
}

PagePlace place_of_top(const ViewerPane& pane, std::uint64_t top) {
  const auto starts = piece_rows(pane);
  // The last piece that begins at or above the top: of a doc block's lines,
  // which all begin at its first row, the one whose rows follow.
  const auto after = std::upper_bound(starts.begin(), starts.end(), top);
  // A top above every start falls to piece 0, and std::min below keeps its offset from going
  // negative. Top 6 with starts {0, 4, 4, 9} gives piece 2 at offset 2.
  const std::size_t i = after == starts.begin() ? 0 : std::size_t(after - starts.begin()) - 1;
  return PagePlace{i, top - std::min(top, starts[i]), rows_of_piece(starts, i, pane.page_lines.size()), starts.size()};
}

// The top row that shows `place` on the page as now built; none when the
// page holds other pieces (another document, or another kind of page).
std::optional<std::uint64_t> top_for_place(const ViewerPane& pane, const PagePlace& place) {
  const auto starts = piece_rows(pane);
  if (starts.size() != place.pieces) return std::nullopt;
  const std::uint64_t rows = rows_of_piece(starts, place.piece, pane.page_lines.size());
  // A wrapped line or a section keeps the same share of itself above the top.
  std::uint64_t into = place.rows == 0 ? 0 : place.offset * rows / place.rows;
  // The share is capped at the piece's last row: 3 of 10 rows above the top, with the piece now 20
  // rows, gives 6. A piece that now has no rows puts its own start on top.
  if (rows > 0) into = std::min(into, rows - 1);
  return starts[place.piece] + into;
}

}  // namespace

// Below 1024 bytes the count is shown whole; above that it is divided by 1024 up to three times
// and shown with one decimal. 1536 gives "1.5 KB" and 3 * 1024 * 1024 gives "3.0 MB"; there is no
// unit past GB.
std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  double v = double(bytes) / 1024.0;
  const char* unit = "KB";
  if (v >= 1024.0) {
    v /= 1024.0;
    unit = "MB";
    if (v >= 1024.0) {
      v /= 1024.0;
      unit = "GB";
    }
  }
  return fmt::format("{:.1f} {}", v, unit);
}

// Returns at once unless the page is dirty or the width changed. Otherwise it builds the rows for
// the document's state, stores rows, headings, line rows and gutter in the pane, puts back the
// kept place and recomputes find matches. A parked query becomes the active find when it matches
// on the new page.
void build_page(ViewerPane& pane, std::uint64_t width) {
  if (!pane.page_dirty && width == pane.page_width) return;
  // The same page at another width keeps the line or heading on top, not
  // the row number: rows move as the text wraps anew.
  std::optional<PagePlace> kept;
  // A place is kept only from a clean page of nonzero width; a dirty page may hold another
  // document, where the place means nothing.
  if (!pane.page_dirty && pane.page_width != 0 && width != 0) kept = place_of_top(pane, pane.page_scroll.top);
  // start_page and finish_page bracket the build for the highlight cache, which the row builders
  // consult in between.
  pane.highlights.start_page();
  StyledRows rows;
  std::vector<HeadingMark> headings;
  std::vector<std::uint64_t> line_rows;
  std::uint64_t gutter_width = 0;
  std::uint64_t gutter_rows = 0;
  // A width of 0 leaves the page empty.
  if (width > 0) {
    if (std::holds_alternative<std::monostate>(pane.document)) {
      rows.append(help_rows(pane, width));
    } else if (const auto* failed = std::get_if<ReadFailed>(&pane.document)) {
      rows.append(unreadable_rows(pane, *failed, width));
    } else {
      const auto& doc = std::get<TextDocument>(pane.document);
      if (doc.kind == DocumentKind::Markdown && !pane.show_source) {
        auto r = render_markdown_rows(doc.text, width, pane.light, &pane.highlights);
        rows = std::move(r.rows);
        headings = std::move(r.headings);
      } else {
        auto page = source_rows(pane, doc, width);
        rows = std::move(page.rows);
        headings = std::move(page.headings);
        line_rows = std::move(page.line_rows);
        gutter_width = page.gutter_width;
      }
      // Rows counted before the truncation note: only these carry a gutter, so the note is
      // searched from its first column.
      gutter_rows = rows.size();
      if (doc.truncated) {
        // The note begins with an empty row, which sets it apart from the text.
        std::vector<tui::Line> note(1);
        add_wrapped(note, fmt::format("— stopped at {} of {} —", size_text(kDisplayLimit), size_text(doc.size)),
                    width, muted_style(pane.light));
        rows.append(note);
      }
    }
  }
  pane.highlights.finish_page();
  pane.page_lines = std::move(rows);
  pane.page_headings = std::move(headings);
  pane.line_rows = std::move(line_rows);
  pane.gutter_width = gutter_width;
  // With no gutter, gutter_rows is 0 and find searches every row whole.
  pane.gutter_rows = gutter_width == 0 ? 0 : gutter_rows;
  pane.page_width = width;
  pane.page_dirty = false;
  // When the rebuilt page holds other pieces, the top stays as it was.
  if (kept)
    if (auto top = top_for_place(pane, *kept)) pane.page_scroll.top = *top;
  // Matches are recomputed for an unchanged query as well, because rows and columns moved.
  if (pane.find) recompute_find_matches(*pane.find, pane.page_lines, pane.gutter_width, pane.gutter_rows);
  park_find_query(pane);
  // Without an active find, a parked query comes back only when it has a match on this page;
  // otherwise it stays parked.
  if (!pane.find && pane.parked_query && std::holds_alternative<TextDocument>(pane.document)) {
    auto candidate = seeded(*pane.parked_query);
    recompute_find_matches(candidate, pane.page_lines, pane.gutter_width, pane.gutter_rows);
    if (!candidate.matches.empty()) {
      pane.find = std::move(candidate);
      pane.parked_query.reset();
    }
  }
}

// Grep and list modes draw their own views. Outline mode builds the page so its headings exist,
// fits the page scroll and the outline cursor, and draws the list. Page mode may first open a
// followed file, then draws either the edit view or the notices and the page, scrolling to a
// pending find jump.
void ViewerPane::render(tui::Frame& frame, tui::Rect area) {
  if (area.width == 0 || area.height == 0) return;
  auto& buf = frame.buffer;
  const auto& pal = markdown_palette(light);
  buf.set_style(area, tui::fg(pal.text).bg_(pal.background));
  switch (mode) {
    case ViewerMode::GrepFromPage:
    case ViewerMode::GrepFromList: draw_grep(grep, area, buf); return;
    case ViewerMode::List: draw_file_list(browse, area, buf); return;
    case ViewerMode::Outline: {
      // From 24 columns one column is kept for the scrollbar; narrower areas use every column and
      // get no scrollbar.
      build_page(*this, area.width >= 24 ? area.width - 1u : area.width);
      page_scroll.len = page_lines.size();
      page_scroll.height = area.height;
      page_scroll.top = std::min(page_scroll.top, page_scroll.max_top());
      outline_cursor.fit_view(page_headings.size(), area.height);
      draw_outline(outline_cursor.top, outline_cursor.selected, buf, area, page_headings, light, no_color);
      return;
    }
    case ViewerMode::Page: break;
  }
  auto facts = edit_facts(*this);
  if (!facts.exists && !(find && find->box_open)) {
    // A followed file waits while edit_facts reports an existing file or a find box is open;
    // std::exchange clears it, so it is opened once.
    if (auto follow = std::exchange(follow_file, std::nullopt)) {
      open_document(*this, std::move(*follow));
      changed = true;
    }
  }
  if (facts.exists && facts.editing) {
    draw_edit_view(*this, buf, area);
    return;
  }
  tui::Rect rest = edit_notices(*this, buf, area);
  if (rest.width == 0 || rest.height == 0) return;
  std::uint64_t width = rest.width >= 24 ? rest.width - 1u : rest.width;
  build_page(*this, width);
  page_scroll.len = page_lines.size();
  page_scroll.height = rest.height;
  page_scroll.top = std::min(page_scroll.top, page_scroll.max_top());
  // The jump is taken once, since std::exchange clears the flag, and only for a valid current
  // match; a match already in view does not scroll.
  if (find && std::exchange(find->jump_pending, false) && find->current < find->matches.size()) {
    std::uint64_t row = find->matches[find->current].row;
    std::uint64_t h = std::max<std::size_t>(page_scroll.height, 1);
    if (row < page_scroll.top || row >= page_scroll.top + h) {
      // This centres the match: height 20 and row 55 give top 45, then max_top caps it, and a row
      // in the first half screen gives top 0.
      std::size_t top = row > page_scroll.height / 2 ? row - page_scroll.height / 2 : 0;
      top = std::min(top, page_scroll.max_top());
      if (top != page_scroll.top) {
        page_scroll.top = top;
        changed = true;
      }
    }
  }
  std::size_t end = std::min(page_scroll.len, page_scroll.top + page_scroll.height);
  for (std::size_t r = page_scroll.top; r < end; ++r) {
    // A copy of the row, so highlighting leaves the built page as it is.
    tui::Line line = page_lines[r];
    if (find) {
      bool has_current = find->current < find->matches.size();
      // Every match on this row is highlighted, the current one in its own style.
      for (std::size_t i = 0; i < find->matches.size(); ++i) {
        const auto& m = find->matches[i];
        if (m.row != r) continue;
        bool current = has_current && i == find->current;
        highlight_range(line, m.start, m.length, find_match_style(light, current, no_color));
      }
    }
    buf.set_line(rest.x, std::uint16_t(rest.y + (r - page_scroll.top)), line, std::uint16_t(width));
  }
  // The scrollbar is drawn only when rows overflow and its column was kept free.
  if (page_scroll.len > page_scroll.height && rest.width >= 24) draw_scrollbar(page_scroll, buf, rest);
}

// Only a markdown document or one with doc comments has a second view; other documents ignore the
// key. The page is rebuilt at once at the same width, and the top keeps its share of the scroll
// range.
KeyOutcome toggle_source_view(ViewerPane& pane) {
  const auto* doc = std::get_if<TextDocument>(&pane.document);
  if (!doc || !(doc->kind == DocumentKind::Markdown || doc->has_docs)) return KeyOutcome::Ignored;
  ScrollState old = pane.page_scroll;
  // Going to source, a parked query becomes the active find again at its occurrence, so the
  // rebuild below searches the source rows for it.
  if (!pane.show_source && pane.parked_query) {
    pane.find = seeded(*pane.parked_query);
    pane.parked_query.reset();
  }
  pane.show_source = !pane.show_source;
  pane.page_dirty = true;
  build_page(pane, pane.page_width);
  pane.page_scroll.len = pane.page_lines.size();
  std::size_t old_range = old.max_top();
  std::size_t new_range = pane.page_scroll.max_top();
  if (old_range == 0) {
    pane.page_scroll.top = 0;
  } else {
    // The 128-bit product keeps top times range from overflowing: top 50 of range 100 with a new
    // range of 300 gives 150.
    unsigned __int128 product = (unsigned __int128)old.top * new_range;
    std::size_t top = std::size_t(product / old_range);
    pane.page_scroll.top = std::min(top, new_range);
  }
  return KeyOutcome::Handled;
}

// Cycles through the markdown files, wrapping at both ends; with nothing open, it starts at the
// first file whichever the direction. When refuse_leaving_unsaved returns false, nothing opens and
// the key still counts as handled.
KeyOutcome open_next_markdown(ViewerPane& pane, bool forward) {
  if (pane.markdown_files.empty()) return KeyOutcome::Ignored;
  if (!refuse_leaving_unsaved(pane)) return KeyOutcome::Handled;
  std::size_t n = pane.markdown_files.size();
  std::size_t i = 0;
  if (!std::holds_alternative<std::monostate>(pane.document)) {
    std::size_t at = pane.markdown_index % n;
    // Five files at index 0 going back opens index 4; adding n before subtracting keeps the
    // unsigned value from wrapping.
    i = forward ? (at + 1) % n : (at + n - 1) % n;
  }
  pane.markdown_index = i;
  open_document(pane, pane.markdown_files[i]);
  return KeyOutcome::Handled;
}

// A page that fits shows "all", the last top shows "end", and anything else a percentage rounded
// down: top 33 of range 200 gives 16%.
std::string scroll_position_text(const ScrollState& state) {
  std::size_t range = state.max_top();
  if (range == 0) return "all";
  if (state.top >= range) return "end";
  return fmt::format("{}%", state.top * 100 / range);
}

// The canonical path when it resolves. Otherwise it takes the nearest ancestor that resolves and
// appends the remaining names, as for a file not made yet. A path with no parent or no filename
// that does not resolve gives none.
std::optional<fs::path> resolve_new_path(const fs::path& path) {
  if (auto c = platform::canonical_path(path)) return *c;
  if (!path.has_parent_path() || !path.has_filename() || path.parent_path() == path) return std::nullopt;
  auto parent = resolve_new_path(path.parent_path());
  if (!parent) return std::nullopt;
  return *parent / path.filename();
}

}  // namespace nolva::panes::viewer
