// The files view's side of the pane interface apart from drawing: keys by
// mode, the hub's scroll keys, the mouse, pastes, the title, the Esc hint,
// the footer, and whether typing goes to the pane.
#include <algorithm>
#include <fmt/format.h>

#include "panes/key_chords.hpp"
#include "panes/viewer/viewer.hpp"

namespace nolva::panes::viewer {

namespace fs = std::filesystem;
using pty::KeyCode;
using pty::KeyModifiers;

namespace {


// Folds a scroll result into a key outcome. Only an actual move counts as handled, so a scroll key
// at an edge, or a key that is not a scroll key at all, is passed on as ignored.
KeyOutcome of(ScrollMove m) { return m == ScrollMove::Moved ? KeyOutcome::Handled : KeyOutcome::Ignored; }

// The find state can outlive its box: closing the box keeps the query and matches, so both the
// state and its open flag are checked.
bool find_box_open(const ViewerPane& p) { return p.find && p.find->box_open; }

// Each scroll moves the point that find searches from to the new top row, so the next query starts
// matching from what is shown.
void note_scroll(ViewerPane& p) {
  if (p.find) p.find->search_from = p.page_scroll.top;
}

// Runs after every change to the query, with find set: matches are found again over the page's
// lines and gutter, the current one becomes the first from the search point, and the page is asked
// to jump to it.
void retype(ViewerPane& p) {
  auto& f = *p.find;
  recompute_find_matches(f, p.page_lines, p.gutter_width, p.gutter_rows);
  f.current = first_match_from(f);
  f.jump_pending = true;
}

// Wraps both ways over n matches; n must not be zero, which each caller checks first. Example:
// with 3 matches, back from 0 gives (0 + 3 - 1) % 3 = 2, and forward from 2 gives 0.
void step_match(FindInPage& f, bool forward) {
  auto n = f.matches.size();
  f.current = forward ? (f.current + 1) % n : (f.current + n - 1) % n;
  f.jump_pending = true;
}

// The first line of a paste without control characters.
std::string one_line(std::string_view text) {
  // Everything from the first CR or LF on is cut before any scalar is looked at.
  text = text.substr(0, text.find_first_of("\r\n"));
  std::string kept;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = i;
    // next_scalar moves i past one scalar, so a control character is skipped by continuing.
    char32_t c = tui::next_scalar(text, i);
    if (tui::is_control(c)) continue;
    // A kept scalar is copied as its own bytes, from at up to the new i.
    kept.append(text.substr(at, i - at));
  }
  return kept;
}

KeyOutcome find_box_key(ViewerPane& p, const pty::KeyEvent& k) {
  auto& f = *p.find;
  bool has_matches = !f.matches.empty();
  switch (k.code) {
    case KeyCode::Backspace:
      // Backspace on an empty query ends find altogether, matches included.
      if (f.query.empty()) {
        p.find.reset();
      } else {
        // Walks back over UTF-8 continuation bytes (10xxxxxx), then drops the lead byte, so one
        // whole character goes. Example: "né" is 6E C3 A9; i stops at 2 on C3, and resize(1)
        // leaves "n".
        std::size_t i = f.query.size();
        while (i > 0 && (static_cast<unsigned char>(f.query[i - 1]) & 0xC0) == 0x80) --i;
        f.query.resize(i > 0 ? i - 1 : 0);
        retype(p);
      }
      return KeyOutcome::Handled;
    case KeyCode::Enter:
    // Enter and Esc both close the box but park the query rather than drop it.
    case KeyCode::Esc:
      f.box_open = false;
      park_find_query(p);
      return KeyOutcome::Handled;
    case KeyCode::Down:
    case KeyCode::Tab:
      if (!has_matches) return KeyOutcome::Ignored;
      step_match(f, true);
      return KeyOutcome::Handled;
    case KeyCode::Up:
    case KeyCode::BackTab:
      if (!has_matches) return KeyOutcome::Ignored;
      step_match(f, false);
      return KeyOutcome::Handled;
    case KeyCode::Home:
    case KeyCode::End:
    case KeyCode::PageUp:
    case KeyCode::PageDown: {
      // The paging keys scroll the page under the open box.
      auto moved = scroll_by_key(p.page_scroll, k);
      if (moved != ScrollMove::Moved) return KeyOutcome::Ignored;
      note_scroll(p);
      return KeyOutcome::Handled;
    }
    case KeyCode::Char: break;
    default: return KeyOutcome::Ignored;
  }
  bool c = ctrl(k), a = alt(k);
  // Ctrl+n and ctrl+p step through matches like Down and Up; ctrl+d and ctrl+u scroll the page.
  if (c && !a && (k.ch == 'n' || k.ch == 'p')) {
    if (!has_matches) return KeyOutcome::Ignored;
    step_match(f, k.ch == 'n');
    return KeyOutcome::Handled;
  }
  if (c && !a && (k.ch == 'd' || k.ch == 'u')) return scroll_page_in_find(p, k);
  // A character is typed into the query only with both ctrl and alt or with neither; ctrl or alt
  // alone is left to others.
  if (c != a) return KeyOutcome::Ignored;
  tui::append_utf8(f.query, k.ch);
  retype(p);
  return KeyOutcome::Handled;
}

KeyOutcome page_key(ViewerPane& p, const pty::KeyEvent& k, bool prompt_shown) {
  // Scroll keys are tried first; only NotAScrollKey falls through to the keys below.
  auto moved = scroll_by_key(p.page_scroll, k);
  if (moved != ScrollMove::NotAScrollKey) {
    if (moved == ScrollMove::Moved) note_scroll(p);
    return of(moved);
  }
  auto facts = edit_facts(p);
  switch (k.code) {
    case KeyCode::Tab: return open_next_markdown(p, true);
    case KeyCode::BackTab: return open_next_markdown(p, false);
    // Enter and r both look at the file again and restart the walk.
    case KeyCode::Enter:
      look_again(p);
      restart_walk(p);
      return KeyOutcome::Handled;
    case KeyCode::Esc:
      if (!p.find) return KeyOutcome::Ignored;
      p.find.reset();
      return KeyOutcome::Handled;
    case KeyCode::F:
      // F6 asks as ? does, about nothing in particular.
      if (k.fn != 6 || !plain(k)) return KeyOutcome::Ignored;
      p.ask_request = AskAbout{std::nullopt};
      return KeyOutcome::Handled;
    case KeyCode::Char: break;
    default: return KeyOutcome::Ignored;
  }
  bool c = ctrl(k), a = alt(k);
  char32_t ch = k.ch;
  // Ctrl+s saves only while an edit exists; every other ctrl chord is refused on the next line.
  if (c && !a && (ch == 's' || ch == 'S')) return facts.exists ? save(p) : KeyOutcome::Ignored;
  if (c) return KeyOutcome::Ignored;
  // This switch takes alt as well as plain keys, except ? which refuses alt itself; the switch
  // below needs a plain key.
  switch (ch) {
    case '/': open_find_box(p); return KeyOutcome::Handled;
    case 't': return toggle_source_view(p);
    case 'r':
      look_again(p);
      restart_walk(p);
      return KeyOutcome::Handled;
    case 'N':
    case 'n':
      if (!p.find || p.find->matches.empty()) return KeyOutcome::Ignored;
      step_match(*p.find, ch == 'n');
      return KeyOutcome::Handled;
    case '?':
      if (a) return KeyOutcome::Ignored;
      p.ask_request = AskAbout{shown_path(p)};
      return KeyOutcome::Handled;
    default: break;
  }
  if (!plain(k)) return KeyOutcome::Ignored;
  switch (ch) {
    // f opens grep from the page with an empty phrase, ready for typing.
    case 'f':
      p.mode = ViewerMode::GrepFromPage;
      p.grep.typing = true;
      p.grep.phrase.clear();
      return KeyOutcome::Handled;
    case 'o': return open_outline(p);
    case 'e': return open_edit_session(p);
    case 'x':
      // x needs an edit; discard_edit is told whether the discard prompt was showing when this key
      // came, as taken in handle_key.
      if (!facts.exists) return KeyOutcome::Ignored;
      discard_edit(p, prompt_shown);
      return KeyOutcome::Handled;
    default: return KeyOutcome::Ignored;
  }
}

KeyOutcome outline_key(ViewerPane& p, const pty::KeyEvent& k) {
  // List keys come first, bounded by the number of headings.
  switch (p.outline_cursor.apply_key(p.page_headings.size(), k)) {
    case ListKeyResult::Moved: return KeyOutcome::Handled;
    case ListKeyResult::Unchanged: return KeyOutcome::Ignored;
    case ListKeyResult::NotAListKey: break;
  }
  if (k.code == KeyCode::Esc || (is_char(k, 'o') && !ctrl(k))) {
    p.mode = ViewerMode::Page;
    return KeyOutcome::Handled;
  }
  if (k.code == KeyCode::Enter && p.outline_cursor.selected < p.page_headings.size()) {
    std::uint64_t row = p.page_headings[p.outline_cursor.selected].line;
    auto& s = p.page_scroll;
    std::uint64_t h = std::max<std::size_t>(s.height, 1);
    if (row < s.top || row >= s.top + h) s.top = std::min<std::uint64_t>(row, s.max_top());
    p.mode = ViewerMode::Page;
    return KeyOutcome::Handled;
  }
  return KeyOutcome::Ignored;
}

// Wheel: 3 rows up or down on a list view; true when it moved.
bool wheel_list(ListCursor& c, std::uint64_t rows, bool up) {
  // Example: 10 rows in a view of 8 give max_top 2; a wheel down from top 1 goes to min(4, 2) = 2,
  // and the next one returns false.
  std::uint64_t max_top = c.len > c.height ? c.len - c.height : 0;
  (void)rows;
  std::uint64_t top = up ? (c.top > 3 ? c.top - 3 : 0) : std::min(c.top + 3, max_top);
  if (top == c.top) return false;
  c.top = top;
  return true;
}

// A press on row `row` of a list: selects it when it is a row and not the
// selected one; true when the selection changed.
bool press_list(ListCursor& c, std::uint64_t rows, std::uint64_t row) {
  // The row is counted from the top of the view, so the index adds top; a press below the last row
  // or on the selected one changes nothing.
  std::uint64_t index = c.top + row;
  if (index >= rows || index == c.selected) return false;
  c.selected = index;
  c.moved = true;
  c.bring_into_view();
  return true;
}

bool wheel_page(ViewerPane& p, bool up) {
  auto& s = p.page_scroll;
  // The same three-row step as a list, bounded by the page's max_top; note_scroll then moves the
  // find search point with it.
  std::size_t top = up ? (s.top > 3 ? s.top - 3 : 0) : std::min(s.top + 3, s.max_top());
  if (top == s.top) return false;
  s.top = top;
  note_scroll(p);
  return true;
}

std::string find_hint(const ViewerPane& p) {
  const auto* doc = std::get_if<TextDocument>(&p.document);
  if (!doc) return {};
  // The hint that ends the find status: t for source while Markdown or a text with docs is shown
  // rendered, else widen.
  if ((doc->kind == DocumentKind::Markdown || doc->has_docs) && !p.show_source) return " · t for source";
  return " · widen if a wrap split it";
}

std::string find_part(const ViewerPane& p) {
  auto hint = find_hint(p);
  if (p.find) {
    // The moved note shows only for a find seeded from a grep hit whose line no longer holds that
    // occurrence.
    std::string note = p.find->seeded && p.grep_hit_moved ? std::string(kHitMovedNote) : std::string();
    return fmt::format(" · {}{}", find_status(*p.find, hint), note);
  }
  // A parked query, with no find open, shows as not matched.
  if (p.parked_query) return fmt::format(" · /{} · no match{}", p.parked_query->query, hint);
  return {};
}

}  // namespace

bool occurrence_on_line(std::string_view text, std::string_view phrase, std::uint64_t ordinal, std::uint64_t line) {
  std::u32string q = decode_chars(phrase);
  if (q.empty() || line == 0) return false;
  bool fold = ignores_case(q);
  std::uint64_t seen = 0;
  std::uint64_t number = 1;
  std::size_t start = 0;
  // The <= makes the empty text after a final newline a line too; start passes the size only after
  // the last line.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::u32string t = decode_chars(text.substr(start, end - start));
    std::uint64_t here = 0;
    std::size_t pos = 0;
    while (pos + q.size() <= t.size()) {
      if (match_at(q, t, pos, fold)) {
        ++here;
        pos += q.size();
      } else {
        ++pos;
      }
    }
    if (number == line) return here > 0 && ordinal >= seen && ordinal < seen + here;
    seen += here;
    // Once the count passes ordinal, the occurrence lay on an earlier line, so later lines are not
    // scanned.
    if (seen > ordinal) return false;
    ++number;
    start = end + 1;
  }
  return false;
}

void open_find_box(ViewerPane& p) {
  // A typed find starts searching at the top row shown, and replaces any parked query or moved-hit
  // note.
  p.find = FindInPage::typed(p.page_scroll.top);
  p.parked_query.reset();
  p.grep_hit_moved = false;
}

KeyOutcome open_outline(ViewerPane& p) {
  // No headings, no outline. Otherwise the last heading, in list order, whose line is at or above
  // the top row is selected.
  if (p.page_headings.empty()) return KeyOutcome::Ignored;
  std::uint64_t selected = 0;
  for (std::size_t i = 0; i < p.page_headings.size(); ++i) {
    if (p.page_headings[i].line <= p.page_scroll.top) selected = i;
  }
  p.outline_cursor = ListCursor{selected, 0, 0, std::max<std::uint64_t>(p.page_scroll.height, 1), true};
  // An open find box is closed and its query parked, so the outline takes the keys.
  if (p.find) {
    p.find->box_open = false;
    park_find_query(p);
  }
  p.mode = ViewerMode::Outline;
  return KeyOutcome::Handled;
}

KeyOutcome handle_grep_outcome(ViewerPane& p, const GrepOutcome& o) {
  switch (o.kind) {
    case GrepOutcome::Kind::Ignored: return KeyOutcome::Ignored;
    case GrepOutcome::Kind::Handled: return KeyOutcome::Handled;
    case GrepOutcome::Kind::Leave: p.mode = grep_origin(p.mode); return KeyOutcome::Handled;
    case GrepOutcome::Kind::OpenHit: break;
  }
  // A hit that fails to open still counts as handled and leaves the mode as it was.
  if (!open_document(p, o.path)) return KeyOutcome::Handled;
  if (const auto* doc = std::get_if<TextDocument>(&p.document)) {
    p.parked_query.reset();
    p.find = FindInPage::seeded_with(o.phrase, o.ordinal);
    p.grep_hit_moved = o.line != 0 && !occurrence_on_line(doc->text, o.phrase, o.ordinal, o.line);
  } else {
    // A document that is not text has no find; the phrase is parked so the title can show it.
    p.parked_query = ParkedQuery{o.phrase, o.ordinal};
    p.grep_hit_moved = false;
  }
  p.mode = ViewerMode::Page;
  // The page is built again at once only when it already has a width.
  if (p.page_width != 0) build_page(p, p.page_width);
  return KeyOutcome::Handled;
}

// Serves ctrl+d and ctrl+u from the find box; only a real move counts, and it moves the search
// point.
KeyOutcome scroll_page_in_find(ViewerPane& p, const pty::KeyEvent& k) {
  if (scroll_by_key(p.page_scroll, k) != ScrollMove::Moved) return KeyOutcome::Ignored;
  note_scroll(p);
  return KeyOutcome::Handled;
}

PaneResult<KeyOutcome> ViewerPane::handle_key(const pty::KeyEvent& k) {
  clear_notices();
  auto facts = edit_facts(*this);
  // Taking the prompt before the key is handled ends it for every key; prompt_shown tells page_key
  // whether this key came while it showed.
  bool prompt_shown = facts.exists && take_discard_prompt(*this);
  // Every key ends the discard prompt; one that does nothing else still owes
  // a frame without it, or the screen offers a discard the next x only asks.
  if (facts.exists && facts.discard_prompt_on) changed = true;
  // In page mode an edit view takes every key before the modes are looked at.
  if (mode == ViewerMode::Page && facts.exists && facts.editing) return edit_view_key(*this, k);
  switch (mode) {
    case ViewerMode::List:
      // f starts grep only while the list takes no typing for a query or a new name; otherwise it
      // goes to browse_key like any character.
      if (is_char(k, 'f') && plain(k) && !browse.query && !browse.new_name) {
        mode = ViewerMode::GrepFromList;
        grep.typing = true;
        grep.phrase.clear();
        return KeyOutcome::Handled;
      }
      return apply_list_outcome(*this, browse_key(browse, k));
    case ViewerMode::Outline: return outline_key(*this, k);
    case ViewerMode::GrepFromPage:
    case ViewerMode::GrepFromList: return handle_grep_outcome(*this, grep_key(grep, k));
    case ViewerMode::Page: break;
  }
  if (find_box_open(*this)) return find_box_key(*this, k);
  return page_key(*this, k, prompt_shown);
}

PaneResult<KeyOutcome> ViewerPane::scroll_key(const pty::KeyEvent& k) {
  auto facts = edit_facts(*this);
  // Scrolls a list view without moving its selection. The page step is height - 1, at least 1, so
  // one row stays in view: height 10 steps 9. Any other key leaves top as it is and is ignored.
  auto list_view = [&](ListCursor& c) {
    std::uint64_t max_top = c.len > c.height ? c.len - c.height : 0;
    std::uint64_t top = c.top;
    std::uint64_t page = c.height > 1 ? c.height - 1 : 1;
    switch (k.code) {
      case KeyCode::Up: top = top > 0 ? top - 1 : 0; break;
      case KeyCode::Down: top = std::min(top + 1, max_top); break;
      case KeyCode::PageUp: top = top > page ? top - page : 0; break;
      case KeyCode::PageDown: top = std::min(top + page, max_top); break;
      default: break;
    }
    if (top == c.top) return KeyOutcome::Ignored;
    c.top = top;
    return KeyOutcome::Handled;
  };
  if (mode == ViewerMode::Page && facts.exists && facts.editing) return edit_view_scroll_key(*this, k);
  switch (mode) {
    // The list scrolled is the one shown: the matches while a query is on.
    case ViewerMode::List: return list_view(browse.query ? browse.find_cursor : browse.list_cursor);
    case ViewerMode::Outline: return list_view(outline_cursor);
    case ViewerMode::GrepFromPage:
    case ViewerMode::GrepFromList: return list_view(grep.cursor);
    case ViewerMode::Page: break;
  }
  if (find_box_open(*this)) {
    auto moved = scroll_by_key(page_scroll, k);
    if (moved == ScrollMove::Moved) note_scroll(*this);
    return of(moved);
  }
  // Without the find box, the page's own keys serve, scroll keys among them.
  return handle_key(k);
}

PaneResult<KeyOutcome> ViewerPane::handle_mouse(const pty::MouseEvent& m) {
  using pty::MouseEventKind;
  bool wheel = m.kind == MouseEventKind::ScrollUp || m.kind == MouseEventKind::ScrollDown;
  bool up = m.kind == MouseEventKind::ScrollUp;
  // Only a left-button press selects; mouse events other than it and the wheel change nothing.
  bool press = m.kind == MouseEventKind::Down && m.button == pty::MouseButton::Left;
  auto facts = edit_facts(*this);
  if (mode == ViewerMode::Page && facts.exists && facts.editing) return edit_view_mouse(*this, m);
  switch (mode) {
    case ViewerMode::List: {
      auto& c = browse.query ? browse.find_cursor : browse.list_cursor;
      std::uint64_t rows = browse.query ? browse.matches.size() : browse.listing.size();
      bool changed_view = false;
      if (wheel) {
        changed_view = wheel_list(c, rows, up);
      } else if (press) {
        // A refusal notice drawn above the rows takes presses on its rows.
        std::uint64_t skip = 0;
        // Example: a refusal "a\nb" takes 2 rows, so a press on row 2 selects the list's row 0
        // from the top.
        if (browse.new_name && browse.refusal) skip = 1 + std::count(browse.refusal->begin(), browse.refusal->end(), '\n');
        if (m.row < skip) return apply_list_outcome(*this, ListOutcome::of(ListOutcome::Kind::Ignored));
        changed_view = press_list(c, rows, m.row - skip);
      }
      return apply_list_outcome(
          *this, ListOutcome::of(changed_view ? ListOutcome::Kind::Handled : ListOutcome::Kind::Ignored));
    }
    case ViewerMode::Outline: {
      bool moved = wheel ? wheel_list(outline_cursor, page_headings.size(), up)
                         : press && press_list(outline_cursor, page_headings.size(), m.row);
      return moved ? KeyOutcome::Handled : KeyOutcome::Ignored;
    }
    case ViewerMode::GrepFromPage:
    case ViewerMode::GrepFromList: {
      bool moved = wheel ? wheel_list(grep.cursor, grep.hits.size(), up)
                         : press && press_list(grep.cursor, grep.hits.size(), m.row);
      return handle_grep_outcome(*this, GrepOutcome::of(moved ? GrepOutcome::Kind::Handled : GrepOutcome::Kind::Ignored));
    }
    case ViewerMode::Page: break;
  }
  // In the page only the wheel acts; presses are ignored.
  if (wheel) return wheel_page(*this, up) ? KeyOutcome::Handled : KeyOutcome::Ignored;
  return KeyOutcome::Ignored;
}

PaneResult<KeyOutcome> ViewerPane::paste(std::string_view text) {
  auto facts = edit_facts(*this);
  if (mode == ViewerMode::Page && facts.exists && facts.editing) return edit_view_paste(*this, text);
  switch (mode) {
    case ViewerMode::List: return apply_list_outcome(*this, paste_into_browse(browse, text));
    case ViewerMode::GrepFromPage:
    case ViewerMode::GrepFromList: return handle_grep_outcome(*this, paste_into_grep(grep, text));
    case ViewerMode::Outline: return KeyOutcome::Ignored;
    case ViewerMode::Page: break;
  }
  // A paste reaches the page only through the open find box; it adds the paste's first line, and a
  // paste that leaves nothing is ignored.
  if (!find_box_open(*this)) return KeyOutcome::Ignored;
  auto kept = one_line(text);
  if (kept.empty()) return KeyOutcome::Ignored;
  find->query += kept;
  retype(*this);
  return KeyOutcome::Handled;
}

// True whenever some box or edit takes characters: the find box, a browse query or new name, grep
// typing, or the edit view.
bool ViewerPane::takes_typing() const {
  if (find_box_open(*this)) return true;
  if (mode == ViewerMode::List && (browse.query || browse.new_name)) return true;
  if (is_grep(mode) && grep.typing) return true;
  auto facts = edit_facts(*this);
  return mode == ViewerMode::Page && facts.exists && facts.editing;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> ViewerPane::caret() const {
  auto facts = edit_facts(*this);
  if (mode == ViewerMode::Page && facts.exists && facts.editing) return edit_caret(*this);
  return std::nullopt;
}

std::string ViewerPane::title() const {
  auto facts = edit_facts(*this);
  bool edit_view = mode == ViewerMode::Page && facts.exists && facts.editing;
  std::string mark;
  if (follow_file) {
    bool page_without_edit = mode == ViewerMode::Page && !edit_view;
    // The mark shows while follow_file is on, except on a plain page view with no edit and no open
    // find box.
    if (!page_without_edit || facts.exists || find_box_open(*this)) mark = "◆ ";
  }
  std::string unsaved = facts.exists && facts.unsaved ? "● " : "";
  std::string changed_text = facts.exists && facts.disk_change ? " · ◆ changed on disk" : "";
  std::string is_new = facts.exists && facts.is_new ? " · new" : "";
  if (is_grep(mode)) return mark + grep_status(grep);
  if (mode == ViewerMode::List) return mark + browse_status(browse);
  if (mode == ViewerMode::Outline) {
    std::string label = "files";
    if (const auto* f = std::get_if<ReadFailed>(&document)) {
      label = display_name(root, f->path) + " · unreadable";
    } else if (const auto* t = std::get_if<TextDocument>(&document)) {
      label = unsaved + display_name(root, t->path) + changed_text;
    }
    std::uint64_t count = page_headings.size();
    // The position is selected + 1, held to at most the count, but never below 1.
    std::uint64_t number = std::min<std::uint64_t>(std::max<std::uint64_t>(count, 1), outline_cursor.selected + 1);
    return fmt::format("{}{} · outline · {}/{}", mark, label, number, count);
  }
  if (edit_view) {
    return fmt::format("{}{}{} · editing{}{} · {}", mark, unsaved, display_name(root, facts.path), is_new,
                       changed_text, scroll_position_text(facts.view_scroll));
  }
  // Titles by document: none shows as files, an unreadable one by name, and text with view,
  // changes, find, truncation, position and the heading around the top row.
  if (std::holds_alternative<std::monostate>(document)) return fmt::format("{}files{}", mark, find_part(*this));
  if (const auto* f = std::get_if<ReadFailed>(&document)) {
    return fmt::format("{}{} · unreadable{}", mark, display_name(root, f->path), find_part(*this));
  }
  const auto& doc = std::get<TextDocument>(document);
  std::string view;
  if (doc.kind == DocumentKind::Markdown || doc.has_docs) view = show_source ? " · source" : " · rendered";
  std::string truncated = doc.truncated ? " · truncated" : "";
  std::string crumb;
  if (auto c = outline_breadcrumb(page_headings, page_scroll.top)) crumb = " · " + *c;
  return fmt::format("{}{}{}{}{}{}{} · {}{}", mark, unsaved, display_name(root, doc.path), view, changed_text,
                     find_part(*this), truncated, scroll_position_text(page_scroll), crumb);
}

std::string_view ViewerPane::esc_hint() const {
  auto facts = edit_facts(*this);
  if (mode == ViewerMode::Page && facts.exists && facts.editing) {
    // In the edit view Esc is described by the first that holds: unsaved, new, follow_file.
    if (facts.unsaved) return "esc→done";
    if (facts.is_new) return "esc→list";
    if (follow_file) return "esc→new file";
    return "esc→done";
  }
  switch (mode) {
    case ViewerMode::List:
      if (browse.new_name) return "esc→cancel";
      if (browse.query) return "esc→list";
      return "esc→agent";
    case ViewerMode::GrepFromPage:
    case ViewerMode::GrepFromList:
      if (grep.searched && grep.typing) return "esc→results";
      return mode == ViewerMode::GrepFromList ? "esc→list" : "esc→page";
    case ViewerMode::Outline: return "esc→page";
    case ViewerMode::Page: break;
  }
  // With find state but the box closed, Esc clears it.
  if (!find) return "esc→agent";
  if (find->box_open) {
    if (follow_file) return "esc→new file";
    return find->matches.empty() ? "esc→clear" : "esc→hits";
  }
  return "esc→clear";
}

std::optional<std::string_view> ViewerPane::footer() const {
  auto facts = edit_facts(*this);
  if (!facts.exists || mode != ViewerMode::Page) return std::nullopt;
  if (facts.editing) {
    // While editing, a lost right to edit is named only when nothing is unsaved; after that the
    // save line shows disk changes, a missing folder or an overwrite warning.
    if (facts.cannot_edit && !facts.unsaved) return "◆ no longer editable";
    if (!facts.disk_change) return "ctrl+s save";
    if (facts.folder_gone) return "◆ its folder is gone: ctrl+s fails";
    if (facts.again_overwrites) return "◆ ctrl+s again overwrites";
    return "◆ ctrl+s save";
  }
  // Outside the edit view a footer appears only for unsaved edits, and not while the find box is
  // open.
  if (!facts.unsaved) return std::nullopt;
  if (find_box_open(*this)) return std::nullopt;
  // A pending discard prompt comes before every save state.
  if (facts.discard_prompt_on) return "x again discards";
  if (!facts.disk_change) return "● unsaved · ctrl+s save · e edit · x x discard";
  if (facts.folder_gone) return "● unsaved · ◆ its folder is gone: ctrl+s fails · e edit · x x discard";
  if (facts.again_overwrites) return "● unsaved · ◆ ctrl+s again overwrites · e edit · x x discard";
  return "● unsaved · ◆ ctrl+s save · e edit · x x discard";
}

}  // namespace nolva::panes::viewer
