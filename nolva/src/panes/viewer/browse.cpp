// The file list: keys of its three states (naming, find, listing), the
// listing and find cursors, drawing and status.
#include "panes/viewer/browse.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <variant>

#include "disk/new_file.hpp"
#include "disk/utf8.hpp"
#include "panes/key_chords.hpp"
#include "panes/viewer/markdown_palette.hpp"
#include "platform/path_text.hpp"
#include "text.hpp"
#include "text/scroll.hpp"

namespace nolva::panes::viewer {

namespace {

namespace fs = std::filesystem;
using pty::KeyCode;
using pty::KeyModifiers;
using ListKind = ListOutcome::Kind;
using disk::ListingKind;

// Least time between two accepted r presses; a press sooner than 250 ms after the last accepted
// one is ignored.
constexpr auto kRescanPause = std::chrono::milliseconds(250);

// Texts draw_file_list shows in place of rows; the chain of conditions there picks one by state.
constexpr std::string_view kOnlyParent = "Nothing else here that is not ignored. a to name a new file.";
constexpr std::string_view kEmptyFolder =
    "Nothing here that is not ignored. a to name a new file, Backspace to go up, r to look again.";
constexpr std::string_view kEmptyWhileNaming = "Nothing here that is not ignored.";
constexpr std::string_view kNoFileMatches = "No file matches. Backspace to widen it, Esc to go back to the list.";
constexpr std::string_view kStillWalkingFind = "Still walking the repository. The find will fill in a moment.";
constexpr std::string_view kStillReading = "Still reading the ignore rules. The list will fill in a moment.";

// A Char key with exactly that character and without Control (by ctrl); Alt and Shift do not stop
// it.
bool plain_char(const pty::KeyEvent& k, char32_t c) { return k.code == KeyCode::Char && k.ch == c && !ctrl(k); }

// Whether `path` equals `base` or lies inside it, component by component.
bool under(const fs::path& base, const fs::path& path) {
  // Each of base's components must match path's at the same position, and path may go on further:
  // base /r against /r/src is true, while against /x the second component differs.
  auto b = base.begin(), p = path.begin();
  for (; b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // a trailing separator
    if (p == path.end() || *b != *p) return false;
  }
  return true;
}

// The cursor on screen: find's while a query is open, else the listing's.
ListCursor& shown_cursor(BrowseState& s) { return s.query ? s.find_cursor : s.list_cursor; }

// The preview and refusal belong to the name, so they go when naming ends.
void close_naming(BrowseState& s) {
  s.new_name.reset();
  s.preview.reset();
  s.refusal.reset();
}

// Only an existing file or a name that creates folders gets a preview; a plain new file in an
// existing folder gets none.
void update_new_file_preview(BrowseState& s) {
  s.refusal.reset();
  s.preview.reset();
  auto verdict = disk::check_new_file_name(s.root, s.dir, *s.new_name);
  if (std::holds_alternative<disk::NewFileCheck::Exists>(verdict.result)) {
    s.preview = "there already: opens it";
  } else if (auto* create = std::get_if<disk::NewFileCheck::Create>(&verdict.result); create && create->new_dirs) {
    s.preview = fmt::format("creates {}", *create->new_dirs);
  }
  // A refusal waits for Enter: the files view shows it then.
}

// Ranks the walked files for the query; keeps `kept` selected when it still
// matches, else selects the best match.
void recompute_matches(BrowseState& s, const std::optional<std::string>& kept) {
  // Outside find there is nothing to rank.
  if (!s.query) return;
  const auto& files = *s.walk_files;
  s.matches = find_matches(*s.query, files);
  auto& c = s.find_cursor;
  // The kept file is looked up by its walked text; when it no longer matches, selection falls to
  // the best match at 0.
  std::optional<std::size_t> at;
  if (kept) {
    for (std::size_t i = 0; i < s.matches.size(); ++i) {
      if (files[s.matches[i]] == *kept) {
        at = i;
        break;
      }
    }
  }
  c.selected = at.value_or(0);
  // The top is reset only when the first row is selected; otherwise bring_into_view adjusts it.
  if (c.selected == 0) c.top = 0;
  c.moved = true;
  c.bring_into_view();
}

// Hands find's top, len and height back to the listing cursor, so the list reopens scrolled where
// find was; the listing's own selection is not touched. False when find was not open.
bool leave_find(BrowseState& s) {
  if (!s.query) return false;
  s.list_cursor.top = s.find_cursor.top;
  s.list_cursor.len = s.find_cursor.len;
  s.list_cursor.height = s.find_cursor.height;
  s.query.reset();
  s.matches.clear();
  return true;
}

// The copied top may hide the listing's selection, so it is brought into view again.
void close_find_and_naming(BrowseState& s) {
  close_naming(s);
  if (leave_find(s)) {
    s.list_cursor.moved = true;
    s.list_cursor.bring_into_view();
  }
}

// Stops at root, and at the top of the file system, where parent_path is empty or the path itself.
// The folder just left is passed to show_directory to be selected, so the cursor lands on it.
ListOutcome go_up(BrowseState& s) {
  if (s.dir == s.root) return ListOutcome::of(ListKind::Ignored);
  fs::path parent = s.dir.parent_path();
  if (parent.empty() || parent == s.dir) return ListOutcome::of(ListKind::Ignored);
  fs::path old = s.dir;
  show_directory(s, parent, old);
  return ListOutcome::of(ListKind::Handled);
}

ListOutcome rescan_key(BrowseState& s) {
  auto now = s.clock->now();
  // The first press always passes, since last_rescan starts empty.
  if (s.last_rescan && now - *s.last_rescan < kRescanPause) return ListOutcome::of(ListKind::Ignored);
  s.last_rescan = now;
  ListOutcome out = ListOutcome::of(ListKind::Rescan);
  // `changed` tells the caller whether the rows differ from what was shown.
  out.changed = relist_directory(s);
  return out;
}

// Backspace on an empty name closes naming, as Esc does. Enter does not close it here: it hands
// the folder and the name to the caller as NewFile.
ListOutcome naming_key(BrowseState& s, const pty::KeyEvent& key) {
  switch (key.code) {
    case KeyCode::Backspace:
      if (!s.new_name->empty()) {
        pop_char(*s.new_name);
        update_new_file_preview(s);
        return ListOutcome::of(ListKind::Handled);
      }
      close_naming(s);
      return ListOutcome::of(ListKind::Handled);
    case KeyCode::Esc: close_naming(s); return ListOutcome::of(ListKind::Handled);
    case KeyCode::Enter: return ListOutcome{ListKind::NewFile, false, s.dir, *s.new_name};
    case KeyCode::Char:
      // Control or Alt chords are not typed into the name.
      if (lone_ctrl_or_alt(key)) return ListOutcome::of(ListKind::Ignored);
      tui::append_utf8(*s.new_name, key.ch);
      update_new_file_preview(s);
      return ListOutcome::of(ListKind::Handled);
    default: return ListOutcome::of(ListKind::Ignored);
  }
}

// The cursor's move and select calls give true when nothing changed, which maps to Ignored.
ListOutcome list_moved(bool unchanged) { return ListOutcome::of(unchanged ? ListKind::Ignored : ListKind::Handled); }

ListOutcome open_match(BrowseState& s) {
  auto& c = s.find_cursor;
  const auto& files = *s.walk_files;
  // Both indices are checked, the selection against the matches and the match against the walked
  // files, before either is used.
  if (c.selected >= s.matches.size() || s.matches[c.selected] >= files.size())
    return ListOutcome::of(ListKind::Ignored);
  fs::path full = s.root / platform::path_from_utf8(files[s.matches[c.selected]]);
  s.opened = full;
  leave_find(s);
  fs::path parent = full.parent_path();
  // Leaves find and shows the file's folder with the file selected; a walked name with no folder
  // lies in root.
  show_directory(s, parent.empty() ? s.root : parent, full);
  return ListOutcome{ListKind::Open, false, full, {}};
}

ListOutcome find_key(BrowseState& s, const pty::KeyEvent& key) {
  auto n = std::uint64_t(s.matches.size());
  auto& c = s.find_cursor;
  // A page is the height less one and a half page is half the height, each at least 1: a height of
  // 10 gives 9 and 5, a height of 0 or 1 gives 1 for both.
  std::uint64_t page = std::max<std::uint64_t>(c.height > 0 ? c.height - 1 : 0, 1);
  std::uint64_t half = std::max<std::uint64_t>(c.height / 2, 1);
  switch (key.code) {
    case KeyCode::Backspace:
      // Backspace on an empty query closes find and puts the listing back in view.
      if (s.query->empty()) {
        close_find_and_naming(s);
      } else {
        pop_char(*s.query);
        recompute_matches(s, std::nullopt);
      }
      return ListOutcome::of(ListKind::Handled);
    case KeyCode::Enter: return open_match(s);
    case KeyCode::Up:
    case KeyCode::BackTab: return list_moved(c.move_by(n, -1));
    case KeyCode::Down:
    case KeyCode::Tab: return list_moved(c.move_by(n, 1));
    case KeyCode::Home: return list_moved(c.select(n, 0));
    // UINT64_MAX asks for the last match.
    case KeyCode::End: return list_moved(c.select(n, UINT64_MAX));
    case KeyCode::PageUp: return list_moved(c.move_by(n, -as_delta(page)));
    case KeyCode::PageDown: return list_moved(c.move_by(n, as_delta(page)));
    case KeyCode::Esc:
      if (leave_find(s)) s.list_cursor.reveal();
      return ListOutcome::of(ListKind::Handled);
    case KeyCode::Char: break;
    default: return ListOutcome::of(ListKind::Ignored);
  }
  // Control with d, u, n or p moves the cursor; any other Control letter falls to the check below
  // and is ignored.
  if (exactly_ctrl(key)) {
    switch (key.ch) {
      case 'd': return list_moved(c.move_by(n, as_delta(half)));
      case 'u': return list_moved(c.move_by(n, -as_delta(half)));
      case 'n': return list_moved(c.move_by(n, 1));
      case 'p': return list_moved(c.move_by(n, -1));
      default: break;
    }
  }
  if (lone_ctrl_or_alt(key)) return ListOutcome::of(ListKind::Ignored);
  // Every typed character re-ranks and drops the old selection for the best match.
  tui::append_utf8(*s.query, key.ch);  // push_query_char
  recompute_matches(s, std::nullopt);
  return ListOutcome::of(ListKind::Handled);
}

ListOutcome listing_key(BrowseState& s, const pty::KeyEvent& key) {
  // Movement keys are settled by apply_key first; only keys it does not know reach the checks
  // below.
  switch (s.list_cursor.apply_key(s.listing.size(), key)) {
    case ListKeyResult::Moved: return ListOutcome::of(ListKind::Handled);
    case ListKeyResult::Unchanged: return ListOutcome::of(ListKind::Ignored);
    case ListKeyResult::NotAListKey: break;
  }
  if (key.code == KeyCode::Backspace) return go_up(s);
  if (key.code == KeyCode::Enter) {
    if (s.list_cursor.selected >= s.listing.size()) return ListOutcome::of(ListKind::Ignored);
    const auto& row = s.listing[s.list_cursor.selected];
    switch (row.kind) {
      case ListingKind::ParentEntry: return go_up(s);
      case ListingKind::DirectoryEntry: {
        fs::path folder = row.full_path;
        show_directory(s, folder, std::nullopt);
        return ListOutcome::of(ListKind::Handled);
      }
      // Opening a file leaves the folder shown as it is.
      case ListingKind::FileEntry:
        s.opened = row.full_path;
        return ListOutcome{ListKind::Open, false, row.full_path, {}};
    }
    return ListOutcome::of(ListKind::Ignored);
  }
  if (plain_char(key, '-')) return go_up(s);
  if (plain_char(key, '/')) {
    s.query = std::string();
    s.matches.clear();
    // Find starts on its first row but takes the listing's top, len and height, so the view does
    // not jump.
    s.find_cursor = ListCursor{0, s.list_cursor.top, s.list_cursor.len, s.list_cursor.height, false};
    recompute_matches(s, std::nullopt);
    return ListOutcome::of(ListKind::Handled);
  }
  if (plain_char(key, 'a')) {
    s.new_name = std::string();
    s.preview.reset();
    s.refusal.reset();
    return ListOutcome::of(ListKind::Handled);
  }
  if (plain_char(key, 'r')) return rescan_key(s);
  return ListOutcome::of(ListKind::Ignored);
}

// Keeps text only up to the first CR or LF and drops control scalars: "ab\tc\nx" gives "abc".
std::string first_line_without_controls(std::string_view text) {
  text = text.substr(0, text.find_first_of("\r\n"));
  std::string kept;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = tui::next_scalar(text, i);
    if (!tui::is_control(c)) tui::append_utf8(kept, c);
  }
  return kept;
}

// Only kind, label and full path are compared.
bool same_rows(const std::vector<disk::ListingEntry>& a, const std::vector<disk::ListingEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].label != b[i].label || a[i].full_path != b[i].full_path) return false;
  }
  return true;
}

// Parent rows are muted, folders in the accent colour, and files take the default style.
tui::Line entry_row(const BrowseState& s, const disk::ListingEntry& e) {
  const auto& palette = markdown_palette(s.light);
  tui::Style style;
  if (e.kind == ListingKind::ParentEntry) style = tui::fg(palette.muted);
  if (e.kind == ListingKind::DirectoryEntry) style = tui::fg(palette.accent);
  return tui::Line({tui::Span(" "), tui::Span(e.label, style)});
}

// The file name comes first, then its folder in the muted colour: "src/a/b.cpp" is drawn as "
// b.cpp  src/a/".
tui::Line match_row(const BrowseState& s, const std::string& raw) {
  // A walked name keeps its bytes; it is shown with U+FFFD where they are not UTF-8.
  const std::string path = disk::decode_utf8_lossy(raw);
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return tui::Line({tui::Span(" "), tui::Span(path)});
  return tui::Line({tui::Span(" "), tui::Span(path.substr(slash + 1)),
                    tui::Span(fmt::format("  {}/", path.substr(0, slash)), tui::fg(markdown_palette(s.light).muted))});
}

// The selected row is padded with spaces to the width, so its highlight spans the whole row.
tui::Line file_row(const BrowseState& s, std::size_t i, std::size_t width) {
  tui::Line line = s.query ? match_row(s, (*s.walk_files)[s.matches[i]]) : entry_row(s, s.listing[i]);
  line = fit_line(std::move(line), width);
  const ListCursor& c = s.query ? s.find_cursor : s.list_cursor;
  if (i == c.selected) {
    const auto& palette = markdown_palette(s.light);
    std::size_t w = spans_width(line.spans);
    if (w < width) line.spans.emplace_back(std::string(width - w, ' '));
    style_selected_row(line, tui::fg(palette.text).bg_(palette.code_background), s.no_color);
  }
  return line;
}

std::size_t row_count(const BrowseState& s) { return s.query ? s.matches.size() : s.listing.size(); }

}  // namespace

// Nothing is listed yet; show_directory or reveal_path fills the rows.
BrowseState new_browse_state(const fs::path& root) {
  BrowseState s;
  s.root = root;
  s.dir = root;
  return s;
}

namespace {

// show_directory's rows and selection, once the listing is there.
void show_listing(BrowseState& s, disk::DirListing listed, const std::optional<fs::path>& select) {
  // The listing cursor's selection is always set, falling back to row 0 when `select` is absent or
  // not listed; the top reset and the view fit go to whichever cursor is shown.
  s.listing = std::move(listed.entries);
  s.capped = listed.capped;
  std::uint64_t row = 0;
  if (select) {
    for (std::size_t i = 0; i < s.listing.size(); ++i) {
      if (s.listing[i].full_path == *select) {
        row = i;
        break;
      }
    }
  }
  s.list_cursor.selected = row;
  ListCursor& c = shown_cursor(s);
  c.top = 0;
  c.moved = true;
  c.bring_into_view();
}

// relist_directory's rule for taking a new listing of the folder shown.
bool relist_with(BrowseState& s, disk::DirListing listed) {
  // Same rows and same cap: nothing moves and false is returned.
  if (same_rows(listed.entries, s.listing) && listed.capped == s.capped) return false;
  std::optional<fs::path> remembered;
  if (s.list_cursor.selected < s.listing.size()) remembered = s.listing[s.list_cursor.selected].full_path;
  s.listing = std::move(listed.entries);
  s.capped = listed.capped;
  std::uint64_t index = s.list_cursor.selected;
  // The previously selected path keeps the selection when it is still listed; otherwise the old
  // index is kept, clamped to the new rows: 7 among 5 rows becomes 4.
  if (remembered) {
    for (std::size_t i = 0; i < s.listing.size(); ++i) {
      if (s.listing[i].full_path == *remembered) {
        index = i;
        break;
      }
    }
  }
  s.list_cursor.selected = s.listing.empty() ? 0 : std::min<std::uint64_t>(index, s.listing.size() - 1);
  ListCursor& c = shown_cursor(s);
  c.moved = true;
  c.bring_into_view();
  return true;
}

}  // namespace

void show_directory(BrowseState& s, const fs::path& folder, const std::optional<fs::path>& select) {
  // Any earlier wait is dropped first, so a late answer for another folder is not taken.
  s.dir = folder;
  s.waiting.reset();
  // The listing is taken on the spot when list_directory_now can give it; otherwise a worker is
  // started, and its wait keeps `select` for when the answer comes.
  s.unindexed = disk::is_linked_worktree(s.dir);
  auto listed = disk::list_directory_now(s.root, s.dir);
  if (!listed) {
    // Shown empty, with a line that says why, until the worker answers.
    s.waiting = ListingWait{disk::spawn_listing_worker(s.root, s.dir), select, false};
    listed = disk::DirListing{};
  }
  show_listing(s, std::move(*listed), select);
}

bool relist_directory(BrowseState& s) {
  auto listed = disk::list_directory_now(s.root, s.dir);
  if (!listed) {
    // A wait already under way is kept rather than replaced.
    if (!s.waiting) s.waiting = ListingWait{disk::spawn_listing_worker(s.root, s.dir), std::nullopt, true};
    return false;
  }
  if (s.waiting && !s.waiting->relist) {
    // The rules came in before the worker's answer: the folder is shown now.
    auto select = std::move(s.waiting->select);
    s.waiting.reset();
    show_listing(s, std::move(*listed), select);
    return true;
  }
  // Any relist wait is dropped, since this listing replaces its answer.
  s.waiting.reset();
  return relist_with(s, std::move(*listed));
}

// False while the worker has not answered. A relist answer goes through relist_with's comparison;
// a show answer sets the rows and the selection kept with it.
bool take_waiting_listing(BrowseState& s) {
  if (!s.waiting) return false;
  auto listed = s.waiting->listing.try_recv();
  if (!listed) return false;
  ListingWait done = std::move(*s.waiting);
  s.waiting.reset();
  if (done.relist) return relist_with(s, std::move(*listed));
  show_listing(s, std::move(*listed), done.select);
  return true;
}

// Naming comes before find, and find before the listing, so only one state reads a key.
ListOutcome browse_key(BrowseState& state, const pty::KeyEvent& key) {
  if (state.new_name) return naming_key(state, key);
  if (state.query) return find_key(state, key);
  return listing_key(state, key);
}

// Only naming and find take text; what is left after first_line_without_controls is appended, and
// an empty rest is Ignored.
ListOutcome paste_into_browse(BrowseState& state, std::string_view text) {
  if (!state.new_name && !state.query) return ListOutcome::of(ListKind::Ignored);
  std::string kept = first_line_without_controls(text);
  if (kept.empty()) return ListOutcome::of(ListKind::Ignored);
  if (state.new_name) {
    *state.new_name += kept;
    update_new_file_preview(state);
  } else {
    *state.query += kept;
    recompute_matches(state, std::nullopt);
  }
  return ListOutcome::of(ListKind::Handled);
}

void reveal_path(BrowseState& state, const std::optional<fs::path>& path) {
  if (path) {
    // The same path already revealed is not shown again, so the user's place in the list is kept.
    if (state.revealed && state.opened && *state.opened == *path) return;
    state.revealed = true;
    state.opened = *path;
    fs::path parent = path->parent_path();
    // A parent outside root shows root instead, with the path still passed as the selection.
    if (!parent.empty() && under(state.root, parent)) {
      show_directory(state, parent, *path);
    } else {
      show_directory(state, state.root, *path);
    }
    return;
  }
  // With no path, root is shown once; later calls change nothing until a path is revealed.
  if (state.revealed && !state.opened) return;
  state.revealed = true;
  state.opened.reset();
  show_directory(state, state.root, std::nullopt);
}

// The selected file's text and its row in the view are taken before the walk is replaced, since
// the new vector gives its indices new meanings. A null `files` becomes an empty list.
void set_walk_files(BrowseState& state, BrowseFiles files, bool capped) {
  state.walk_capped = capped;
  std::optional<std::string> kept;
  ListCursor& c = state.find_cursor;
  if (state.query && c.selected < state.matches.size() && state.matches[c.selected] < state.walk_files->size()) {
    kept = (*state.walk_files)[state.matches[c.selected]];
  }
  const std::uint64_t was = c.selected;
  const std::uint64_t row = c.view_row();
  state.walk_files = files ? std::move(files) : std::make_shared<const std::vector<std::string>>();
  state.walk_ready = true;
  // Outside find the new walk is only stored.
  if (!state.query) return;
  recompute_matches(state, kept);
  if (!kept) return;
  // A newer walk keeps the user's place: the kept file on the same row of
  // the view, or the same position when it is gone.
  const auto& walked = *state.walk_files;
  const bool found = c.selected < state.matches.size() && walked[state.matches[c.selected]] == *kept;
  const std::uint64_t n = state.matches.size();
  // The kept file stays on the same row of the view when it still matches; otherwise the old
  // position is kept, clamped to the new matches (7 among 3 matches becomes 2), and no match
  // leaves 0.
  c.select_on_row(found ? c.selected : (n == 0 ? 0 : std::min<std::uint64_t>(was, n - 1)), row);
}

// "./" at root, else the folder relative to root with a trailing slash: "src/".
std::string directory_label(const BrowseState& state) {
  std::string rel = disk::relative_path(state.root, state.dir);
  return rel.empty() ? "./" : rel + "/";
}

// While naming, the status shows the name followed by a block character as a caret, then the
// folder and any preview. In find, a capped walk turns the count into a floor: "12+ matches · the
// walk stopped after 5000 files".
std::string browse_status(const BrowseState& state) {
  if (state.new_name) {
    return fmt::format("new file: {}\u258c · in {}{}", *state.new_name, directory_label(state),
                       state.preview ? fmt::format(" · {}", *state.preview) : "");
  }
  if (state.query) {
    // A walk that stopped short leaves files that find never saw: said as
    // grep says it.
    const std::size_t n = state.matches.size();
    if (state.walk_capped) {
      const std::size_t walked = state.walk_files ? state.walk_files->size() : 0;
      return fmt::format("/{} · {}+ matches · the walk stopped after {} file{}", *state.query, n, walked,
                         walked == 1 ? "" : "s");
    }
    return fmt::format("/{} · {} {}", *state.query, n, n == 1 ? "match" : "matches");
  }
  // A folder whose rows wait for its ignore rules is not known to be empty.
  if (state.waiting && !state.waiting->relist)
    return fmt::format("{} · {}reading…", directory_label(state), state.unindexed ? "unindexed · " : "");
  // The parent row is not counted as an item; "+" marks a listing that was capped.
  auto items = std::count_if(state.listing.begin(), state.listing.end(),
                             [](const disk::ListingEntry& e) { return e.kind != ListingKind::ParentEntry; });
  return fmt::format("{} · {}{}{} {}", directory_label(state), state.unindexed ? "unindexed · " : "", items,
                     state.capped ? "+" : "", items == 1 ? "item" : "items");
}

void draw_file_list(BrowseState& state, tui::Rect area, tui::Buffer& buf) {
  const auto& palette = markdown_palette(state.light);
  tui::Rect list = area;
  // The refusal's lines take at most height - 1 rows at the top, so at least one row is left for
  // the list below them.
  if (state.new_name && state.refusal && area.height > 1) {
    std::vector<std::string_view> lines;
    std::string_view rest = *state.refusal;
    for (;;) {
      auto nl = rest.find('\n');
      lines.push_back(rest.substr(0, nl));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    auto shown = std::uint16_t(std::min<std::size_t>(lines.size(), area.height - 1));
    for (std::uint16_t i = 0; i < shown; ++i) {
      buf.set_stringn(area.x, std::uint16_t(area.y + i), lines[i], area.width, tui::fg(palette.caution));
    }
    list.y = std::uint16_t(area.y + shown);
    list.height = std::uint16_t(area.height - shown);
  }
  std::size_t rows = row_count(state);
  ListCursor& c = shown_cursor(state);
  // The view is fitted to the rows before the size check, so the cursor keeps a consistent top
  // even when nothing is drawn.
  c.fit_view(rows, list.height);
  if (list.width == 0 || list.height == 0) return;
  // Wider than 23 columns, the rows give up one column to the scrollbar; narrower, they take the
  // full width.
  std::size_t width = list.width > 23 ? list.width - 1 : list.width;
  tui::Style muted = tui::fg(palette.muted);
  if (rows == 0) {
    std::string capped_text;
    if (state.query && state.walk_ready && state.walk_capped)
      capped_text = fmt::format("No file matches among the {} files walked, but the walk stopped there, so a file "
                                "further on may. Backspace to widen it, Esc to go back to the list.",
                                state.walk_files ? state.walk_files->size() : 0);
    // The first condition that holds picks the text: a capped walk with no match, then find's own
    // text, then a listing still waiting, then naming, then the empty folder.
    std::string_view text = !capped_text.empty() ? std::string_view(capped_text)
                            : state.query      ? (state.walk_ready ? kNoFileMatches : kStillWalkingFind)
                            : state.waiting ? kStillReading
                            : state.new_name ? kEmptyWhileNaming
                                             : kEmptyFolder;
    buf.set_stringn(list.x, list.y, text, list.width, muted);
    return;
  }
  std::size_t end = std::min<std::size_t>(rows, c.top + list.height);
  std::uint16_t y = list.y;
  for (std::size_t i = c.top; i < end; ++i, ++y) {
    buf.set_line(list.x, y, file_row(state, i, width), std::uint16_t(width));
  }
  bool only_parent = state.listing.size() == 1 && state.listing[0].kind == ListingKind::ParentEntry;
  // A folder holding only its parent row gets a note below that row, when there is room for it.
  if (!state.query && !state.new_name && only_parent && y < list.y + list.height) {
    buf.set_stringn(list.x, y, kOnlyParent, width, muted);
  }
  draw_scrollbar(ScrollState{c.top, rows, list.height}, buf, list);
}

}  // namespace nolva::panes::viewer
