// The files view's record and the operations the app calls: construction,
// the tick, opening a document or the file list, following a changed
// markdown file, moving to another root and looking again.
#include "panes/viewer/viewer.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <memory>

#include "disk/recovery.hpp"
#include "disk/utf8.hpp"
#include "panes/viewer/docs.hpp"
#include "panes/viewer/outline.hpp"
#include "platform/path_text.hpp"

namespace nolva::panes::viewer {

namespace fs = std::filesystem;

namespace {

// Byte-equal, else equal by components.
bool same_document_path(const fs::path& a, const fs::path& b) {
  // The byte comparison settles the common case; the second compares element by element, so a
  // doubled separator counts as one, but it folds no case, resolves no "..", and never touches the
  // disk.
  return a.native() == b.native() || a == b;
}

void start_walk(ViewerPane& pane) {
  // Assigning here replaces whatever receiver was held; tick polls this receiver and hands its
  // result to take_walk.
  pane.walk_result = disk::spawn_walk_worker(pane.root);
  // take_walk subtracts this from the end time to get walk_took, which paces the next walk.
  pane.walk_started = pane.clock->now();
  // Cleared at the start, so a file change reported while this walk runs sets it again and earns
  // one more paced walk.
  pane.walk_wanted = false;
}

// The walk in flight delivered: the file list, find and grep take its files;
// a later walk of the same root lists the folder shown again too.
void take_walk(ViewerPane& pane, disk::RepoWalk walk) {
  const sync::Instant now = pane.clock->now();
  pane.walk_ended = now;
  // Example: a walk that took 1 s holds the next back max(2 s, 4 × 1 s) = 4 s after it ended; one
  // that took 200 ms holds it back for the 2 s floor.
  if (pane.walk_started) pane.walk_took = now - *pane.walk_started;
  // Read before set_grep_walk, so it is true only when an earlier walk already delivered to this
  // grep state; the first walk for a root does not relist.
  const bool again = pane.grep.walk_ready;
  // One shared, immutable list serves both the file list and grep without a copy for each.
  auto files = std::make_shared<const std::vector<std::string>>(std::move(walk.files));
  set_walk_files(pane.browse, files, walk.capped);
  set_grep_walk(pane.grep, files, walk.capped);
  if (again && pane.browse.revealed) relist_directory(pane.browse);
  pane.markdown_files = std::move(walk.recent_markdown);
  // The next and previous markdown file go on from the one shown.
  pane.markdown_index = 0;
  // If the shown file is not in the new list, the index stays 0.
  if (auto shown = shown_path(pane)) {
    auto at = std::ranges::find_if(pane.markdown_files, [&](const fs::path& p) { return same_document_path(p, *shown); });
    if (at != pane.markdown_files.end()) pane.markdown_index = std::uint64_t(at - pane.markdown_files.begin());
  }
  // With nothing open, the first listed markdown file becomes the followed one, which
  // waits_to_be_seen then reports.
  if (std::holds_alternative<std::monostate>(pane.document) && !pane.markdown_files.empty()) {
    pane.follow_file = pane.markdown_files.front();
  }
}

}  // namespace

ViewerPane new_viewer_pane(fs::path root, const sync::Clock& clock) {
  ViewerPane pane;
  // Only the address is kept, so the clock must outlive the pane.
  pane.clock = &clock;
  pane.highlight_clock = &clock;
  pane.browse = new_browse_state(root);
  pane.grep = spawn_grep_worker(root);
  pane.drafts = disk::drafts_dir();
  // Moved only after new_browse_state and spawn_grep_worker have read it.
  pane.root = std::move(root);
  // The first walk starts at once, whether or not the view is on screen.
  start_walk(pane);
  return pane;
}

std::optional<fs::path> shown_path(const ViewerPane& pane) {
  if (const auto* t = std::get_if<TextDocument>(&pane.document)) return t->path;
  if (const auto* f = std::get_if<ReadFailed>(&pane.document)) return f->path;
  return std::nullopt;
}

std::string display_name(const fs::path& root, const fs::path& path) {
  auto rel = path.lexically_relative(root);
  // Example: root /r with path /r/a/b.md gives "a/b.md"; /x gives rel "../x", and /r itself gives
  // ".", so both show whole, as does any path when root is empty.
  bool under = !root.empty() && !rel.empty() && rel != fs::path(".") && *rel.begin() != "..";
  // A relative path is shown as given even when it lexically lies under the root.
  if (path.is_relative()) under = false;
  const fs::path& shown = under ? rel : path;
  return disk::decode_utf8_lossy(platform::path_to_utf8(shown));
}

bool ViewerPane::tick() {
  // Reads and clears the flag that other operations set, so each change is reported once.
  bool any = std::exchange(changed, false);
  if (highlights.take_arrived()) {
    // Arrived colours mean the page must be built again, not only redrawn.
    page_dirty = true;
    any = true;
  }
  if (edit && edit->editor.layout.take_highlight_pending()) any = true;
  // poll_grep runs first and so on every tick; its progress needs a redraw only while grep is on
  // screen.
  if (poll_grep(grep) && is_grep(mode)) any = true;
  if (take_waiting_listing(browse)) any = true;
  if (walk_result) {
    if (auto walk = walk_result->try_recv()) {
      // Reset before take_walk so that later start_walk and restart_walk calls see no walk in
      // flight.
      walk_result.reset();
      take_walk(*this, std::move(*walk));
      any = true;
    }
  }
  // walk_took is zero before any walk has ended, so the floor alone applies then.
  if (walk_wanted && !walk_result && shows_walk(*this) &&
      (!walk_ended || clock->now() - *walk_ended >= std::max(kWalkPaceFloor, kWalkPaceMultiple * walk_took)))
    start_walk(*this);
  // A search made on an older list of files is asked again once it is shown.
  if (grep.walk_newer && on_screen && is_grep(mode)) {
    // Runs at most once per newer list if search_again clears walk_newer; it waits until grep is
    // actually shown.
    search_again(grep);
    any = true;
  }
  // Polled every tick so the pause before a recovery copy is measured against the clock.
  if (keep_paused_recovery_copy(*this)) any = true;
  return any;
}

void ViewerPane::set_watching(bool on) {
  // exchange returns the old value, so the page is marked stale only on a real change.
  if (std::exchange(watcher_running, on) != on) page_dirty = true;
}

void ViewerPane::set_theme(Theme theme) {
  bool l = theme == Theme::Light;
  // An unchanged theme returns early and spares a rebuild of the page.
  if (light == l) return;
  light = l;
  // The grep and list states draw themselves, so they keep their own copy of the flag.
  grep.light = l;
  browse.light = l;
  page_dirty = true;
}

void ViewerPane::set_no_color(bool on) {
  no_color = on;
  grep.no_color = on;
  browse.no_color = on;
}

bool open_document(ViewerPane& pane, fs::path path) {
  // When the unsaved text stops it, nothing in the pane changes and false goes back to the caller.
  if (!refuse_leaving_unsaved(pane)) return false;
  drop_edit_session(pane);
  // An explicit open ends any following of a changed file.
  pane.follow_file.reset();
  if (pane.mode == ViewerMode::Outline) pane.mode = ViewerMode::Page;
  auto shown = shown_path(pane);
  // Reopening the shown file, as look_again does, keeps the scroll, the find and the markdown
  // position.
  if (!(shown && same_document_path(*shown, path))) {
    pane.page_scroll.top = 0;
    pane.find.reset();
    pane.parked_query.reset();
    // The first equal entry wins; a path not in the list leaves the index where it was.
    for (std::size_t i = 0; i < pane.markdown_files.size(); ++i) {
      if (same_document_path(pane.markdown_files[i], path)) {
        pane.markdown_index = i;
        break;
      }
    }
  }
  // The offer is rebuilt for each open, so a previous file's offer never lingers.
  pane.recovery_offer.reset();
  // What gone runs left in drafts first (once a run): a copy a killed save
  // left in its temporary may be this file's latest text.
  if (pane.drafts) disk::sweep_drafts(*pane.drafts);
  if (auto copy = existing_recovery_copy(pane, path)) {
    // The writer is derived from the resolved path when resolve_new_path gives one, the same key
    // used for the kept-aside copies below.
    const auto writer = disk::recovery_copy_writer(*pane.drafts, resolve_new_path(path).value_or(path));
    if (disk::writer_state(writer, pane.copy_writer) == disk::WriterState::Running) {
      // Another window that still runs keeps it: e would not take it up.
      pane.recovery_offer = fmt::format(fmt::runtime(kOtherWindowsCopy), display_name(pane.root, path));
    } else {
      std::optional<std::chrono::system_clock::time_point> when;
      std::error_code ec;
      auto t = fs::last_write_time(*copy, ec);
      // On an error `when` stays empty and recovery_copy_age receives no time.
      if (!ec)
        when = std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(t));
      pane.recovery_offer = fmt::format(fmt::runtime(kRecoveryOffer), display_name(pane.root, path),
                                        recovery_copy_age(when));
    }
  }
  // Other text of the file that the sweep kept under names of their own
  // (a gone run's, beside a newer copy) is named where the copy is offered.
  if (pane.drafts) {
    std::string kept;
    for (const auto& p : disk::copies_kept_aside(*pane.drafts, resolve_new_path(path).value_or(path)))
      kept += (kept.empty() ? "" : ", ") + platform::path_to_utf8(p);
    if (!kept.empty()) {
      std::string note = fmt::format(fmt::runtime(kKeptAside), display_name(pane.root, path), kept);
      // The note follows any offer after a space, or stands alone when there is none.
      pane.recovery_offer = pane.recovery_offer ? *pane.recovery_offer + " " + note : std::move(note);
    }
  }
  auto read = disk::read_for_display(path);
  if (!read) {
    // A failed read still records the path, so shown_path and look_again work for it.
    pane.document = ReadFailed{std::move(path), read.error()};
  } else {
    pane.document = build_document(std::move(path), std::move(read->text), read->truncated, read->size);
  }
  pane.page_dirty = true;
  return true;
}

bool open_file_list(ViewerPane& pane) {
  if (!refuse_leaving_unsaved(pane)) return false;
  // close_if_saved runs only after the unsaved check has passed.
  close_if_saved(pane);
  if (is_grep(pane.mode)) {
    // Example: GrepFromPage (0) | 2 is Page (2); GrepFromList (1) | 2 is List (3).
    pane.mode = grep_origin(pane.mode);
    pane.grep.typing = false;
    // Typing that was never searched is dropped; the box shows the last searched phrase, or
    // nothing.
    pane.grep.phrase = pane.grep.searched.value_or("");
  }
  if (pane.mode != ViewerMode::List) {
    // Entering the list from another mode reveals the shown file's entry; a list already open
    // keeps its place.
    reveal_path(pane.browse, shown_path(pane));
    if (pane.find) {
      pane.find->box_open = false;
      // A closed find with no matches is parked until a page it can run on is shown.
      park_find_query(pane);
    }
    pane.mode = ViewerMode::List;
  }
  return true;
}

bool waits_to_be_seen(const ViewerPane& pane) { return pane.unsaved_file_name() || pane.follow_file; }

void show_what_waits(ViewerPane& pane) {
  // Returns when nothing waits or the page is already shown.
  if (!waits_to_be_seen(pane) || pane.mode == ViewerMode::Page) return;
  if (is_grep(pane.mode)) pane.grep.typing = false;
  pane.mode = ViewerMode::Page;
  pane.page_dirty = true;
}

void follow_changed_markdown(ViewerPane& pane, fs::path path) {
  // Duplicates are removed by exact bytes before the path moves to the front, so it appears once
  // and index 0 names it.
  std::erase_if(pane.markdown_files, [&](const fs::path& p) { return p.native() == path.native(); });
  pane.markdown_files.insert(pane.markdown_files.begin(), path);
  pane.markdown_index = 0;
  pane.follow_file = std::move(path);
}

bool set_viewer_root(ViewerPane& pane, fs::path root) {
  if (!refuse_leaving_unsaved(pane)) return false;
  drop_edit_session(pane);
  pane.last_save.reset();
  pane.recovery_offer.reset();
  pane.browse = new_browse_state(root);
  // The fresh states start without the pane's colour settings, so they are copied over.
  pane.browse.light = pane.light;
  pane.browse.no_color = pane.no_color;
  pane.grep = spawn_grep_worker(root);
  pane.grep.light = pane.light;
  pane.grep.no_color = pane.no_color;
  pane.mode = grep_origin(pane.mode);
  // Grep returns to its origin first, so an outline entered from there also ends on the page.
  if (pane.mode == ViewerMode::Outline) pane.mode = ViewerMode::Page;
  pane.parked_query.reset();
  pane.root = std::move(root);
  pane.document = std::monostate{};
  pane.follow_file.reset();
  pane.markdown_files.clear();
  pane.markdown_index = 0;
  pane.page_scroll.top = 0;
  pane.find.reset();
  pane.page_dirty = true;
  // Every per-root field is cleared before the walk, so the new walk's result lands on a clean
  // pane.
  start_walk(pane);
  return true;
}

bool look_again(ViewerPane& pane) {
  auto path = shown_path(pane);
  if (!path) return false;
  // Passing the same path keeps the scroll and the find while the file is read again.
  return open_document(pane, *path);
}

void restart_walk(ViewerPane& pane) {
  // It skips the pacing but never starts a second walk while one is in flight.
  if (!pane.walk_result) start_walk(pane);
}

void walk_again_soon(ViewerPane& pane) { pane.walk_wanted = true; }

bool shows_walk(const ViewerPane& pane) {
  return pane.on_screen && (pane.mode == ViewerMode::List || is_grep(pane.mode));
}

TextDocument build_document(fs::path path, std::string text, bool truncated, std::uint64_t size) {
  TextDocument doc;
  // The docs view and outline are built from the text before it is moved into the document.
  doc.docs = build_docs_view(text, path);
  doc.has_docs = std::any_of(doc.docs.begin(), doc.docs.end(), [](const DocBlock& b) { return b.text.has_value(); });
  doc.outline = build_outline(text, path);
  doc.kind = disk::is_markdown_path(path) ? DocumentKind::Markdown : DocumentKind::OtherText;
  doc.text = std::move(text);
  doc.path = std::move(path);
  doc.size = size;
  doc.truncated = truncated;
  return doc;
}

void park_find_query(ViewerPane& pane) {
  if (pane.find && !pane.find->box_open && pane.find->matches.empty()) {
    // Parked only when the box is closed and has no matches; the query is moved out, and current
    // becomes the wanted occurrence.
    pane.parked_query = ParkedQuery{std::move(pane.find->query), pane.find->current};
    pane.find.reset();
  }
}

}  // namespace nolva::panes::viewer
