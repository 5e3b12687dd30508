// The grep view: keys of the phrase box and the hit list, the worker link,
// drawing and status.
#include "panes/viewer/grep.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "disk/utf8.hpp"
#include "panes/key_chords.hpp"
#include "panes/viewer/markdown_palette.hpp"
#include "panes/viewer/search.hpp"
#include "platform/path_text.hpp"
#include "text.hpp"
#include "text/scroll.hpp"

namespace nolva::panes::viewer {

namespace {

using pty::KeyCode;
using pty::KeyModifiers;
using GrepKind = GrepOutcome::Kind;

constexpr std::string_view kWorkerStopped =
    "The search worker stopped. Nothing was read, so this is not an answer about what is under this directory.";
constexpr std::string_view kStillWalkingSearch =
    "Still walking the repository. The search will run as soon as the walk is done.";
constexpr std::string_view kReading = "Reading the files. Matches appear as they are found.";
constexpr std::string_view kTypeAPhrase =
    "Type a phrase and press Enter. Every file under this directory is read, so this one waits for the whole "
    "phrase rather than running on each key.";
constexpr std::string_view kNoFileContains =
    "No file under this directory contains that. Backspace to widen it, Esc to go back.";

// Example: 1 gives "1 file", while 0 or 3 gives "0 files" or "3 files".
std::string plural(std::uint64_t n, std::string_view word) {
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

// Cursor moves report whether nothing changed; an unchanged cursor is passed on as Ignored.
GrepOutcome hits_moved(bool unchanged) { return GrepOutcome::of(unchanged ? GrepKind::Ignored : GrepKind::Handled); }

// The moves of the hit list while the phrase box is open.
std::optional<GrepOutcome> typing_move(GrepState& s, const pty::KeyEvent& key) {
  auto n = std::uint64_t(s.hits.size());
  auto& c = s.cursor;
  // A page keeps one row of overlap and moves at least one row even at a height of 0 or 1. A
  // height of 10 gives a page of 9 and a half page of 5.
  std::uint64_t page = std::max<std::uint64_t>(c.height > 0 ? c.height - 1 : 0, 1);
  std::uint64_t half = std::max<std::uint64_t>(c.height / 2, 1);
  switch (key.code) {
    case KeyCode::Up:
    case KeyCode::BackTab: return hits_moved(c.move_by(n, -1));
    case KeyCode::Down:
    case KeyCode::Tab: return hits_moved(c.move_by(n, 1));
    case KeyCode::Home: {
      bool unchanged = c.select(n, 0);
      // Home also scrolls to the very top, but only when the selection actually moved.
      if (!unchanged) c.top = 0;
      return hits_moved(unchanged);
    }
    case KeyCode::End: return hits_moved(c.select(n, UINT64_MAX));
    case KeyCode::PageUp: return hits_moved(c.move_by(n, -as_delta(page)));
    case KeyCode::PageDown: return hits_moved(c.move_by(n, as_delta(page)));
    case KeyCode::Char:
      // Only exact Ctrl chords move the list; any other character goes on to be typed into the
      // phrase.
      if (!exactly_ctrl(key)) return std::nullopt;
      switch (key.ch) {
        case 'd': return hits_moved(c.move_by(n, as_delta(half)));
        case 'u': return hits_moved(c.move_by(n, -as_delta(half)));
        case 'n': return hits_moved(c.move_by(n, 1));
        case 'p': return hits_moved(c.move_by(n, -1));
        default: return std::nullopt;
      }
    default: return std::nullopt;
  }
}

GrepOutcome typing_key(GrepState& s, const pty::KeyEvent& key) {
  switch (key.code) {
    case KeyCode::Backspace:
      if (!s.phrase.empty()) {
        pop_char(s.phrase);
        return GrepOutcome::of(GrepKind::Handled);
      }
      // Backspace on an empty phrase acts as Esc.
      [[fallthrough]];
    case KeyCode::Esc:
      s.typing = false;
      // The box closes on the last searched phrase; with none searched yet, the whole grep view is
      // left.
      s.phrase = s.searched.value_or("");
      return GrepOutcome::of(s.searched ? GrepKind::Handled : GrepKind::Leave);
    case KeyCode::Enter:
      if (s.phrase.empty()) return GrepOutcome::of(GrepKind::Ignored);
      s.typing = false;
      // Every count of the last answer and the cursor are reset before the search starts.
      // Resetting answered_files makes search_again run a full search rather than only the added
      // files.
      s.searched = s.phrase;
      s.hits.clear();
      s.files_cut = 0;
      s.truncated_hits = 0;
      s.unsearched = 0;
      s.cut = false;
      s.cursor.selected = 0;
      s.cursor.top = 0;
      s.answered_files.reset();
      start_search(s);
      return GrepOutcome::of(GrepKind::Handled);
    default: break;
  }
  // Ctrl chords such as Ctrl-N are tried as list moves before any character is typed.
  if (auto m = typing_move(s, key)) return *m;
  if (key.code != KeyCode::Char) return GrepOutcome::of(GrepKind::Ignored);
  if (lone_ctrl_or_alt(key)) return GrepOutcome::of(GrepKind::Ignored);
  tui::append_utf8(s.phrase, key.ch);
  return GrepOutcome::of(GrepKind::Handled);
}

GrepOutcome results_key(GrepState& s, const pty::KeyEvent& key) {
  switch (s.cursor.apply_key(s.hits.size(), key)) {
    case ListKeyResult::Moved: return GrepOutcome::of(GrepKind::Handled);
    case ListKeyResult::Unchanged: return GrepOutcome::of(GrepKind::Ignored);
    case ListKeyResult::NotAListKey: break;
  }
  if (key.code == KeyCode::Enter) {
    if (s.cursor.selected >= s.hits.size()) return GrepOutcome::of(GrepKind::Ignored);
    const GrepHit& hit = s.hits[s.cursor.selected];
    // The hit's stored path is relative to the grep root, so it is joined to the root to open it.
    return GrepOutcome{GrepKind::OpenHit, s.root / platform::path_from_utf8(hit.path), s.searched.value_or(""), hit.ordinal, hit.line};
  }
  if (key.code == KeyCode::Esc) return GrepOutcome::of(GrepKind::Leave);
  // The box reopens empty, but searched stays, so Esc brings the last phrase back.
  if (key.code == KeyCode::Char && !ctrl(key) && (key.ch == '/' || key.ch == 'f')) {
    s.typing = true;
    s.phrase.clear();
    return GrepOutcome::of(GrepKind::Handled);
  }
  return GrepOutcome::of(GrepKind::Ignored);
}

}  // namespace

GrepState spawn_grep_worker(const std::filesystem::path& root) {
  GrepState s;
  s.root = root;
  // Requests go to the worker and batches come back on two unbounded channels. The worker also
  // gets live_generation so it can tell which request is current.
  auto [request_tx, request_rx] = sync::unbounded<GrepRequest>();
  auto [reply_tx, reply_rx] = sync::unbounded<GrepBatch>();
  s.requests = std::move(request_tx);
  s.replies = std::move(reply_rx);
  try {
    std::thread(grep_worker, std::move(request_rx), std::move(reply_tx), s.live_generation).detach();
  } catch (const std::system_error&) {
    // The channel ends went with the thread that never ran: the first send
    // fails and poll_grep finds the replies closed.
  }
  return s;
}

GrepOutcome grep_key(GrepState& state, const pty::KeyEvent& key) {
  return state.typing ? typing_key(state, key) : results_key(state, key);
}

// Only the text before the first line break is kept: "foo\nbar" adds "foo". Control characters are
// dropped, and a paste with nothing left is ignored.
GrepOutcome paste_into_grep(GrepState& state, std::string_view text) {
  if (!state.typing) return GrepOutcome::of(GrepKind::Ignored);
  text = text.substr(0, text.find_first_of("\r\n"));
  std::string kept;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = tui::next_scalar(text, i);
    if (!tui::is_control(c)) tui::append_utf8(kept, c);
  }
  if (kept.empty()) return GrepOutcome::of(GrepKind::Ignored);
  state.phrase += kept;
  return GrepOutcome::of(GrepKind::Handled);
}

namespace {

// Sends a request for `files` under a new generation.
void send_search(GrepState& state, WalkFiles files) {
  // The generation is increased and published, so poll_grep drops every batch from an earlier
  // request. It needs state.searched to be set, since the request carries it.
  state.walk_newer = false;
  state.fresh_hits.reset();
  state.adding.reset();
  ++state.generation;
  state.live_generation->store(state.generation);
  state.searching = true;
  GrepRequest request{state.root, *state.searched, std::move(files), state.generation};
  // A send fails once the worker is gone; the search is then not marked as running.
  if (!state.requests.send(std::move(request))) state.searching = false;
}

// `fresh` takes the place of the hits, keeping the selected hit selected on
// its row of the view when it is still there, else the same position.
void replace_hits(GrepState& state, std::vector<GrepHit> fresh) {
  ListCursor& c = state.cursor;
  // The selected row on screen is taken before the hits are replaced, so the selection stays on
  // that row.
  const std::uint64_t row = c.view_row();
  std::optional<std::size_t> at;
  if (c.selected < state.hits.size()) {
    const GrepHit& was = state.hits[c.selected];
    auto same = std::ranges::find_if(fresh, [&](const GrepHit& h) {
      return h.path == was.path && h.line == was.line && h.column == was.column;
    });
    if (same != fresh.end()) at = std::size_t(same - fresh.begin());
  }
  state.hits = std::move(fresh);
  const std::uint64_t n = state.hits.size();
  // Without a matching hit the old index is clamped. Example: hit 7 was selected and 5 fresh hits
  // arrive, so hit 4 is selected, or 0 when there are none.
  c.select_on_row(at ? *at : (n == 0 ? 0 : std::min<std::uint64_t>(c.selected, n - 1)), row);
}

// The hits of the added files join those shown, each file's hits in the
// place of the file in the list.
std::vector<GrepHit> join_hits(const GrepState::Addition& addition, std::vector<GrepHit> shown,
                               std::vector<GrepHit> found) {
  // Keyed by copies: the hits move as they are joined and sorted.
  std::unordered_map<std::string, std::size_t> place;
  for (const auto& h : shown) place.emplace(h.path, 0);
  for (const auto& h : found) place.emplace(h.path, 0);
  std::size_t i = 0;
  for (const auto& file : *addition.list) {
    // Each path gets its index in the new file list. A path not in the list keeps 0 and sorts
    // first.
    if (auto it = place.find(file); it != place.end()) it->second = i;
    ++i;
  }
  std::vector<GrepHit> joined = std::move(shown);
  std::move(found.begin(), found.end(), std::back_inserter(joined));
  // The sort is stable, so each file's hits keep their order, and shown hits stay ahead of found
  // ones for the same file. Example: list [a, b, c], shown hits of a and c, and found hits of b
  // give a, b, c.
  std::ranges::stable_sort(joined, {}, [&](const GrepHit& h) { return place.at(h.path); });
  return joined;
}

// Reads only the files added since the answer shown, after dropping the hits
// of files gone; false when that answer would not be the whole one: it was
// cut, a file was not read in full, or a file gone may have had more hits
// than it kept; nor while hits shown are a part answer still coming in.
bool search_added_files(GrepState& state) {
  if (!state.answered_files || state.cut || state.truncated_hits > 0 || state.unsearched > 0) return false;
  // A full search is still streaming hits straight into the shown list.
  if (state.searching && !state.fresh_hits) return false;
  const WalkFiles& list = state.walk_files;
  std::unordered_set<std::string_view> gone(state.answered_files->begin(), state.answered_files->end());
  auto added = std::make_shared<std::vector<std::string>>();
  for (const auto& f : *list)
    if (!gone.erase(f)) added->push_back(f);
  const auto is_gone = [&](const GrepHit& h) { return gone.contains(h.path); };
  // A gone file whose last kept hit sits at the per-file limit may be one of the files counted in
  // files_cut, and that count could not be lowered for it.
  if (state.files_cut > 0 &&
      std::ranges::any_of(state.hits, [&](const GrepHit& h) { return is_gone(h) && h.ordinal + 1 >= kGrepHitsPerFile; }))
    return false;
  if (!gone.empty()) {
    std::vector<GrepHit> kept;
    std::ranges::copy_if(state.hits, std::back_inserter(kept), [&](const GrepHit& h) { return !is_gone(h); });
    replace_hits(state, std::move(kept));
  }
  // With no new files, the pruned hits already answer the new list without a search.
  if (added->empty()) {
    state.walk_newer = false;
    state.answered_files = list;
    return true;
  }
  GrepState::Addition addition{list, {added->begin(), added->end()}};
  // With hits on screen, the new hits gather in fresh_hits and are joined at the end; with none,
  // they come straight into the hits.
  const bool keep = !state.hits.empty();
  send_search(state, std::move(added));
  // A failed send still counts as handled here; poll_grep reports the worker as stopped.
  if (!state.searching) return true;
  if (keep) state.fresh_hits.emplace();
  // The whole list is recorded as asked, and end_search makes it the answered list.
  state.asked_files = list;
  state.adding = std::move(addition);
  return true;
}

// The search in flight ended with `batch`.
void end_search(GrepState& state, const GrepBatch& batch) {
  state.searching = false;
  std::optional<GrepState::Addition> addition = std::exchange(state.adding, std::nullopt);
  std::optional<std::vector<GrepHit>> fresh = std::exchange(state.fresh_hits, std::nullopt);
  if (addition) {
    // With no hits shown, those found came in as they were found.
    std::vector<GrepHit> joined = state.hits;
    if (fresh) {
      // A hit shown of an added file was a stale one.
      std::erase_if(joined, [&](const GrepHit& h) { return addition->added.contains(h.path); });
      joined = join_hits(*addition, std::move(joined), std::move(*fresh));
    }
    if (batch.state == BatchState::Cut || joined.size() >= kGrepHitsInAll) {
      // Past the limit the whole answer is the first hits of all the files.
      send_search(state, state.walk_files);
      state.asked_files = state.walk_files;
      if (!state.hits.empty() && state.searching) state.fresh_hits.emplace();
      return;
    }
    // An addition adds its counts to those of the answer it extends; cut is never set here, since
    // a cut answer was sent as a full search above.
    state.files_cut += batch.files_cut;
    state.truncated_hits += batch.truncated_hits;
    state.unsearched += batch.unsearched;
    replace_hits(state, std::move(joined));
  } else {
    state.files_cut = batch.files_cut;
    state.truncated_hits = batch.truncated_hits;
    state.unsearched = batch.unsearched;
    state.cut = batch.state == BatchState::Cut;
    // Without fresh_hits the hits already came in batch by batch, so there is nothing to replace.
    if (fresh) replace_hits(state, std::move(*fresh));
  }
  state.answered_files = state.asked_files;
}

}  // namespace

void start_search(GrepState& state) {
  // Does nothing until a phrase has been searched; a search is started later, when Enter is
  // pressed.
  if (!state.searched) return;
  state.asked_files = state.walk_files;
  send_search(state, state.walk_files);
}

void set_grep_walk(GrepState& state, WalkFiles files, bool capped) {
  bool was_ready = state.walk_ready;
  // A null list is stored as an empty one, so walk_files is never null afterwards.
  WalkFiles before = std::exchange(state.walk_files, files ? std::move(files) : std::make_shared<const std::vector<std::string>>());
  state.walk_capped = capped;
  state.walk_ready = true;
  if (!state.searched) return;
  // The first walk starts a search that was waiting for it. Later walks that differ only set
  // walk_newer and start nothing themselves.
  if (!was_ready)
    start_search(state);
  else if (!before || *before != *state.walk_files)
    state.walk_newer = true;
}

void search_again(GrepState& state) {
  if (!state.searched) return;
  // The added files are searched alone when the shown answer allows it; otherwise a full search
  // runs and keeps the shown hits until it ends.
  if (search_added_files(state)) return;
  const bool keep = !state.hits.empty();
  start_search(state);
  if (keep && state.searching) state.fresh_hits.emplace();
}

bool poll_grep(GrepState& state) {
  bool changed = false;
  for (;;) {
    sync::RecvError why = sync::RecvError::Empty;
    auto batch = state.replies.try_recv(&why);
    if (!batch) {
      // A closed reply channel is reported once: worker_alive then stays false.
      if (why == sync::RecvError::Disconnected && state.worker_alive) {
        state.searching = false;
        state.fresh_hits.reset();
        state.adding.reset();
        state.worker_alive = false;
        changed = true;
      }
      return changed;
    }
    // Batches of an earlier request are skipped.
    if (batch->generation != state.generation) continue;
    auto& into = state.fresh_hits ? *state.fresh_hits : state.hits;
    // Only hits that show at once count as a change; hits held aside in fresh_hits do not.
    if (!batch->hits.empty() && !state.fresh_hits) changed = true;
    std::move(batch->hits.begin(), batch->hits.end(), std::back_inserter(into));
    // Any state other than More ends the search.
    if (batch->state != BatchState::More) {
      end_search(state, *batch);
      changed = true;
    }
  }
}

std::string_view grep_empty_text(const GrepState& state, std::string& storage) {
  // The checks run in order: a stopped worker, then a walk not yet done, then a search running,
  // then no phrase yet.
  if (!state.worker_alive) return kWorkerStopped;
  if (!state.walk_ready) return kStillWalkingSearch;
  if (state.searching) return kReading;
  if (!state.searched) return kTypeAPhrase;
  // Nothing found is an answer only when every file was read in full.
  std::vector<std::string> gaps;
  if (state.unsearched > 0) gaps.push_back(fmt::format("{} could not be read in full", plural(state.unsearched, "file")));
  if (state.walk_capped) {
    gaps.push_back(fmt::format("the walk stopped after {}", plural(state.walk_files->size(), "file")));
  }
  if (gaps.empty()) return kNoFileContains;
  // The text is written into storage and the returned view points into it, so the caller must keep
  // storage alive while the view is used. Example: "… but 2 files could not be read in full and
  // the walk stopped after 1000 files, …".
  storage = fmt::format(
      "No match in the files that were read, but {}, so this is not an answer about what is under this "
      "directory. Backspace to widen it, Esc to go back.",
      fmt::join(gaps, " and "));
  return storage;
}

tui::Line grep_row(const GrepState& state, std::size_t index, std::size_t width) {
  const auto& palette = markdown_palette(state.light);
  const GrepHit& hit = state.hits[index];
  bool selected = index == state.cursor.selected;

  // The location column takes two fifths of the width, and at least 6 cells; fit_tail keeps the
  // end of a long path.
  std::size_t loc_width = std::max<std::size_t>(width * 2 / 5, 6);
  std::string location =
      fit_tail_to_width(fmt::format("{}:{}", disk::decode_utf8_lossy(hit.path), hit.line), loc_width);
  std::size_t used = 1 + str_width(location);
  // The location is padded to its column plus 2 cells, with at least one space after it.
  std::size_t pad = loc_width + 2 > used ? loc_width + 2 - used : 1;
  std::vector<tui::Span> spans;
  spans.emplace_back(" " + location + std::string(pad, ' '));

  if (loc_width + 2 < width) {
    std::size_t room = width - loc_width - 2;
    std::u32string chars = decode_chars(hit.text);
    std::size_t at = hit.column;
    std::u32string shown;
    if (chars.size() > room) {
      // A long line is cut to a window starting at most 16 characters (or half the room) before
      // the match, and moved back when it would run past the end. Example: room 20, 100
      // characters, column 50 gives back 10 and s 40, so shown is "…" + chars 40 to 59 + "…", and
      // the match starts at 50 − 40 + 1 = 11.
      std::size_t back = std::min<std::size_t>(room / 2, 16);
      std::size_t s = at > back ? at - back : 0;
      s = std::min(s, chars.size() - room);
      if (s > 0) shown += U'\u2026';
      shown += chars.substr(s, room);
      if (s + room < chars.size()) shown += U'\u2026';
      at = at - s + (s > 0 ? 1 : 0);
    } else {
      shown = chars;
    }
    std::size_t start = std::min(at, shown.size());
    // The match is clamped to what is shown, so a match cut off by the window is highlighted only
    // in part.
    std::size_t len = std::min<std::size_t>(hit.length, shown.size() - start);
    auto utf8 = [](std::u32string_view part) {
      std::string out;
      for (char32_t c : part) tui::append_utf8(out, c);
      return out;
    };
    // The selected row's match is underlined on the current-match colour;
    // under NO_COLOR the row is reversed and the underline marks the match.
    tui::Style match = selected
                           ? tui::fg(palette.match_fg).bg_(palette.current_match_bg).add(tui::Modifier::Underlined)
                           : find_match_style(state.light, false, state.no_color);
    // Restyled as the page restyles its matches: a mark stays with its base.
    tui::Line text(utf8(shown));
    highlight_range(text, start, len, match);
    for (auto& span : text.spans) spans.push_back(std::move(span));
  }

  tui::Line line = fit_line(tui::Line(std::move(spans)), width);
  if (selected) {
    std::size_t w = spans_width(line.spans);
    // The selected row is padded to the full width so its highlight covers the whole row.
    if (w < width) line.spans.emplace_back(std::string(width - w, ' '));
    style_selected_row(line, tui::fg(palette.text).bg_(palette.code_background), state.no_color);
  }
  return line;
}

void draw_grep(GrepState& state, tui::Rect area, tui::Buffer& buf) {
  // The cursor is fitted before the empty-area return, so it stays within the hits even when
  // nothing is drawn.
  state.cursor.fit_view(state.hits.size(), area.height);
  if (area.height == 0 || area.width == 0) return;
  // Areas wider than 23 cells leave their last column to the scrollbar.
  std::size_t row_width = area.width > 23 ? area.width - 1 : area.width;
  if (state.hits.empty()) {
    std::string storage;
    buf.set_stringn(area.x, area.y, grep_empty_text(state, storage), area.width,
                    tui::fg(markdown_palette(state.light).muted));
    return;
  }
  std::size_t end = std::min<std::size_t>(state.hits.size(), state.cursor.top + area.height);
  for (std::size_t i = state.cursor.top; i < end; ++i) {
    buf.set_line(area.x, std::uint16_t(area.y + (i - state.cursor.top)), grep_row(state, i, row_width),
                 std::uint16_t(row_width));
  }
  draw_scrollbar(ScrollState{state.cursor.top, state.hits.size(), area.height}, buf, area);
}

std::string grep_status(const GrepState& state) {
  std::string base = fmt::format("all files · /{}", state.phrase);
  // While the typed phrase differs from the one searched, the status only asks for Enter.
  if (state.typing && (!state.searched || *state.searched != state.phrase)) return base + " · enter to search";
  if (!state.typing && !state.searched) return base;
  std::size_t n = state.hits.size();
  if (!state.walk_ready) return base + " · waiting for the walk";
  // Asked again on a newer list, the hits shown are the last whole answer.
  if (state.searching && !state.fresh_hits) return fmt::format("{} · {} so far", base, n);
  // "+" marks an answer that may be missing matches. Example: 3 hits with one file cut give "all
  // files · /foo · 3+ matches · 1 file cut".
  bool more = state.cut || state.files_cut > 0 || state.truncated_hits > 0 || state.walk_capped ||
              state.unsearched > 0;
  // "match" is used only for exactly one hit of a complete answer.
  std::string word = more || n != 1 ? "matches" : "match";
  std::string note;
  if (state.files_cut > 0) note += fmt::format(" · {} cut", plural(state.files_cut, "file"));
  if (state.unsearched > 0) note += fmt::format(" · {} not read in full", plural(state.unsearched, "file"));
  return fmt::format("{} · {}{} {}{}", base, n, more ? "+" : "", word, note);
}

}  // namespace nolva::panes::viewer
