/*
 * The viewer pane's edit operations. They open an edit session over the shown document or a new
 * file, send keys, clicks and pastes to the editor, save, discard, leave the editor back to the
 * page and draw the edit view. They share the pane's optional `edit` session with its `document`,
 * `mode` and page scroll state. A session is built by `open_edit_session` or `start_new_file` and
 * put in place by `install`. Every change goes through `note_edit_outcome`, so that
 * `keep_paused_recovery_copy` can later write the copy that is due. `leave_editor` maps the
 * session's top line back onto page rows, and the next `open_edit_session` reads that mapping
 * again.
 */
#include "panes/viewer/edit/operations.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "disk/new_file.hpp"
#include "disk/recovery.hpp"
#include "panes/viewer/edit/disk_change.hpp"
#include "panes/viewer/edit/keep.hpp"
#include "panes/viewer/edit/save.hpp"
#include "paths.hpp"
#include "platform/files.hpp"
#include "platform/path_text.hpp"
#include "text/scroll.hpp"

namespace nolva::panes::viewer {

namespace fs = std::filesystem;
using editor::EditorKeyOutcome;
using pty::KeyCode;
using pty::KeyModifiers;

namespace {

// The single clock read for edit outcomes and for deciding whether a recovery copy is due.
sync::Instant now() { return sync::SteadyClock::instance().now(); }

// The product is clamped to UINT64_MAX instead of wrapping, so proportional scroll maps stay
// ordered for huge values: 2^33 times 2^32 gives UINT64_MAX, not 0.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

// The text line at the top of the page, where the edit view opens.
std::uint64_t line_at_page_top(const ViewerPane& pane, std::uint64_t buffer_lines) {
  // For an empty buffer the last index is 0, so the closing min never underflows.
  const std::uint64_t last = buffer_lines == 0 ? 0 : buffer_lines - 1;
  const std::uint64_t top = pane.page_scroll.top;
  std::uint64_t line = 0;
  // `line_rows` holds the page row of each text line in ascending order. The last row at or above
  // `top` is found, then the first line on that row. With {0,0,2,5} and top 3, the row is 2 and
  // the line is 2; with top 1, the row is 0 and the line is 0.
  if (!pane.line_rows.empty()) {
    auto after = std::upper_bound(pane.line_rows.begin(), pane.line_rows.end(), top);
    if (after != pane.line_rows.begin()) {
      const std::uint64_t row = *(after - 1);
      line = std::uint64_t(std::lower_bound(pane.line_rows.begin(), pane.line_rows.end(), row) - pane.line_rows.begin());
    }
  } else {
    const std::uint64_t rows = pane.page_lines.size();
    const std::uint64_t height = pane.page_scroll.height;
    if (rows > height) line = saturating_mul(top, buffer_lines) / (rows - height);
  }
  return std::min(line, last);
}

// The goal column is reset with the caret, so the first up or down move keeps column 0. `top_line`
// is set as well, so `leave_editor` can map back even before the view is drawn.
void place_caret_at_line(EditSession& s, std::uint64_t line) {
  s.editor.buffer.set_caret(line, 0);
  s.editor.buffer.set_goal_column(0);
  s.view.scroll_to_line = line;
  s.top_line = line;
}

// Any earlier session is replaced. The pane's last save report and recovery offer are cleared
// along with it.
void install(ViewerPane& pane, EditSession session) {
  pane.edit.emplace(std::move(session));
  pane.last_save.reset();
  pane.recovery_offer.reset();
}

std::string name_of(const ViewerPane& pane, const fs::path& path) { return display_name(pane.root, path); }

// A page width of 0 means the page has not been laid out yet, so there are no rows to rebuild or
// map.
bool page_is_built(const ViewerPane& pane) { return pane.page_width != 0; }

// The nearest folder of `path` that exists, from its parent upwards.
std::optional<fs::path> nearest_existing_folder(const fs::path& path) {
  // The walk starts at the parent and climbs until a directory is found. It gives none once the
  // root (whose parent is itself) or the top of a relative path is reached without one.
  fs::path dir = path.parent_path();
  for (;;) {
    auto attrs = platform::file_attributes(dir, true);
    if (attrs && attrs->kind == platform::FileKind::Directory) return dir;
    if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
    dir = dir.parent_path();
  }
}

// A refused leave leaves the pane as it was, apart from the name entry, which is closed either
// way. A session with nothing unsaved is dropped to make room.
KeyOutcome start_new_file(ViewerPane& pane, const fs::path& path) {
  pane.browse.new_name.reset();
  pane.browse.refusal.reset();
  if (!refuse_leaving_unsaved(pane)) return KeyOutcome::Handled;
  if (pane.edit && !holds_unsaved(*pane.edit)) pane.edit.reset();
  // When the path cannot be resolved, the given path serves as the canonical one.
  const fs::path canonical = resolve_new_path(path).value_or(path);
  std::optional<disk::LineEnding> ending;
  // The line ending follows files next to the new one, then files in the workspace root, and is LF
  // when neither gives one.
  if (auto dir = nearest_existing_folder(path)) ending = disk::neighbour_line_ending(*dir);
  if (!ending) ending = disk::neighbour_line_ending(pane.root);
  const disk::LineEnding line_ending = ending.value_or(disk::LineEnding::Lf);

  EditStart start;
  start.config = edit_buffer_config(editor::TabMode::Spaces, line_ending, false);
  start.given_path = path;
  start.canonical = canonical;
  start.line_ending = line_ending;
  EditSession session = new_edit_session(std::move(start), pane.drafts, sync::SteadyClock::instance(), pane.copy_writer);
  // The previously shown document is recorded, so a discard of this never-saved file can go back
  // to it.
  session.previous_document = shown_path(pane);
  session.editor.undo.break_run();
  place_caret_at_line(session, 0);
  install(pane, std::move(session));
  pane.mode = ViewerMode::Page;
  return KeyOutcome::Handled;
}

}  // namespace

// Without a session, default facts are returned with `exists` false.
EditFacts edit_facts(const ViewerPane& pane) {
  if (!pane.edit) return {};
  const EditSession& s = *pane.edit;
  EditFacts facts;
  facts.exists = true;
  facts.editing = s.editing;
  facts.unsaved = holds_unsaved(s);
  facts.is_new = !s.read_bytes.has_value();
  facts.disk_change = s.disk_change.has_value();
  // Saving again overwrites only when the warning came from a save's own read and the disk state
  // is known. A vanished save folder cancels it below.
  facts.again_overwrites = s.disk_change && s.disk_change->warning == ChangeWarning::ReadBySave &&
                           s.disk_change->seen.state != disk::DiskBytes::State::Unknown;
  facts.folder_gone = save_folder_gone(s);
  if (facts.folder_gone) facts.again_overwrites = false;
  facts.cannot_edit = s.cannot_edit.has_value();
  facts.discard_prompt_on = s.discard_prompt != DiscardPrompt::Off;
  facts.path = s.path;
  facts.view_scroll = s.view.view_scroll;
  return facts;
}

// True means nothing is unsaved and leaving may go on; otherwise the notice names the file and
// false is returned.
bool refuse_leaving_unsaved(ViewerPane& pane) {
  auto name = pane.unsaved_file_name();
  if (!name) return true;
  pane.notice = fmt::format(fmt::runtime(kUnsavedNotice), *name);
  return false;
}

// The session is moved out before the pane's copy is reset, so its path and text stay readable. A
// never-read file just closes. An unchanged disk shows the buffer's text; a changed disk reopens
// the file.
void close_if_saved(ViewerPane& pane) {
  if (!pane.edit || holds_unsaved(*pane.edit)) return;
  EditSession session = std::move(*pane.edit);
  pane.edit.reset();
  if (!session.read_bytes) return;
  if (!session.disk_change)
    show_text_in_page(pane, session.path, session.editor.buffer.text());
  else
    open_document(pane, session.path);
}

void drop_edit_session(ViewerPane& pane) { pane.edit.reset(); }

KeyOutcome apply_list_outcome(ViewerPane& pane, const ListOutcome& outcome) {
  switch (outcome.kind) {
    case ListOutcome::Kind::Ignored: return KeyOutcome::Ignored;
    case ListOutcome::Kind::Handled: return KeyOutcome::Handled;
    case ListOutcome::Kind::Rescan:
      restart_walk(pane);
      // A rescan counts as handled only when the list changed.
      return outcome.changed ? KeyOutcome::Handled : KeyOutcome::Ignored;
    case ListOutcome::Kind::Open:
      open_document(pane, outcome.path);
      pane.mode = ViewerMode::Page;
      return KeyOutcome::Handled;
    case ListOutcome::Kind::NewFile: break;
  }
  disk::NewFileCheck check = disk::check_new_file_name(pane.root, outcome.path, outcome.name);
  if (auto* refused = std::get_if<disk::NewFileCheck::Refused>(&check.result)) {
    // A refusal is shown only while the name entry is still open.
    if (pane.browse.new_name) pane.browse.refusal = refused->message;
    return KeyOutcome::Handled;
  }
  if (auto* exists = std::get_if<disk::NewFileCheck::Exists>(&check.result)) {
    // The name is done with: the list comes back without it.
    pane.browse.new_name.reset();
    pane.browse.preview.reset();
    pane.browse.refusal.reset();
    if (open_document(pane, exists->path)) {
      pane.mode = ViewerMode::Page;
      // The page is built for the new document first, so `open_edit_session` places the caret from
      // its rows rather than the old ones.
      if (page_is_built(pane)) build_page(pane, pane.page_width);
      open_edit_session(pane);
    }
    return KeyOutcome::Handled;
  }
  return start_new_file(pane, std::get<disk::NewFileCheck::Create>(check.result).path);
}

// Only a regular file at the recovery path counts. There is none without a drafts folder or when
// the path cannot be resolved.
std::optional<fs::path> existing_recovery_copy(const ViewerPane& pane, const fs::path& path) {
  if (!pane.drafts) return std::nullopt;
  auto resolved = resolve_new_path(path);
  if (!resolved) return std::nullopt;
  fs::path copy = disk::recovery_copy_path(*pane.drafts, *resolved);
  auto attrs = platform::file_attributes(copy, true);
  if (!attrs || attrs->kind != platform::FileKind::Regular) return std::nullopt;
  return copy;
}

std::string recovery_copy_age(std::optional<std::chrono::system_clock::time_point> saved) {
  std::optional<std::chrono::sys_seconds> seconds;
  // The save time is floored to whole seconds before it is compared with the clock's Unix
  // milliseconds.
  if (saved) seconds = std::chrono::floor<std::chrono::seconds>(*saved);
  return recovery_copy_age(seconds, sync::SteadyClock::instance().unix_millis());
}

// The prompt is always turned off. The result is true only when it had been Shown; Asked gives
// false.
bool take_discard_prompt(ViewerPane& pane) {
  if (!pane.edit) return false;
  return std::exchange(pane.edit->discard_prompt, DiscardPrompt::Off) == DiscardPrompt::Shown;
}

KeyOutcome open_edit_session(ViewerPane& pane) {
  if (pane.edit) {
    EditSession& s = *pane.edit;
    // The line is worked out before `editing` changes, from the page as it stands now.
    const std::uint64_t line = line_at_page_top(pane, s.editor.buffer.lines().size());
    s.editing = true;
    // If the page has not scrolled since the editor was left, the caret stays where it was and the
    // view follows it. Otherwise the caret moves to the line now at the page top, after an undo
    // break.
    if (s.page_top_on_leave == pane.page_scroll.top) {
      s.view.follow_caret = true;
      return KeyOutcome::Handled;
    }
    s.editor.undo.break_run();
    place_caret_at_line(s, line);
    return KeyOutcome::Handled;
  }
  auto path = shown_path(pane);
  if (!path) return KeyOutcome::Ignored;
  auto opened = disk::open_for_edit(*path, pane.root);
  // A refusal leaves no session. The notice says why and, when one exists, where an earlier
  // session's recovery copy lies.
  if (!opened) {
    std::string text = fmt::format("{} is read-only here. {}", name_of(pane, *path), opened.error().describe());
    if (auto copy = existing_recovery_copy(pane, *path))
      text += fmt::format(" Unsaved text for it from an earlier session is in {}.", platform::path_to_utf8(*copy));
    pane.edit_notice = std::move(text);
    return KeyOutcome::Handled;
  }
  EditSession session = new_edit_session(start_from_opened(std::move(*opened)), pane.drafts, sync::SteadyClock::instance(),
                                           pane.copy_writer);
  place_caret_at_line(session, line_at_page_top(pane, session.editor.buffer.lines().size()));
  install(pane, std::move(session));
  return KeyOutcome::Handled;
}

KeyOutcome discard_edit(ViewerPane& pane, bool confirmed) {
  if (!pane.edit) return KeyOutcome::Ignored;
  // An unconfirmed discard only marks the prompt as Asked.
  if (!confirmed) {
    pane.edit->discard_prompt = DiscardPrompt::Asked;
    return KeyOutcome::Handled;
  }
  EditSession session = std::move(*pane.edit);
  pane.edit.reset();
  // The session's own recovery copy is removed only when no recovery problem was recorded. A
  // failed removal becomes the notice.
  if (!session.recovery_problem && pane.drafts)
    if (auto failed = remove_own_recovery_copy(session, *pane.drafts)) pane.edit_notice = std::move(failed);
  // A file that was read is reopened from disk. A new file goes back to the document shown before
  // it, or to none, and the list is shown.
  if (session.read_bytes) {
    open_document(pane, session.path);
  } else {
    if (session.previous_document)
      open_document(pane, *session.previous_document);
    else
      pane.document = std::monostate{};
    pane.page_dirty = true;
    pane.mode = ViewerMode::List;
  }
  return KeyOutcome::Handled;
}

KeyOutcome save(ViewerPane& pane) {
  if (!pane.edit) return KeyOutcome::Ignored;
  SaveReport report = save_session(*pane.edit, pane.root, pane.drafts);
  if (report.status == SaveReport::Status::Ignored) return KeyOutcome::Ignored;
  // Failed or refused saves are still handled, but the pane keeps its state.
  if (report.status != SaveReport::Status::Saved) return KeyOutcome::Handled;
  pane.last_save = std::move(report.last_save);
  // A save made from the page closes the session. Its warning and removal failure are joined with
  // a space into one notice.
  if (!pane.edit->editing) {
    close_if_saved(pane);
    std::string notice;
    for (const auto* part : {&report.warning, &report.removal_failure})
      if (*part) notice += (notice.empty() ? "" : " ") + **part;
    if (!notice.empty()) pane.edit_notice = std::move(notice);
  }
  // A newly created file is added to the listing and the walk.
  if (report.created) {
    relist_directory(pane.browse);
    restart_walk(pane);
  }
  return KeyOutcome::Handled;
}

void leave_editor(ViewerPane& pane) {
  if (!pane.edit) return;
  EditSession& s = *pane.edit;
  // A new file with nothing typed leaves no trace: the session is dropped and the list is shown.
  if (!s.read_bytes && !holds_unsaved(s)) {
    pane.edit.reset();
    pane.mode = ViewerMode::List;
    return;
  }
  s.editing = false;
  s.cursor_cell.reset();
  // The top line and view scroll are copied first, because `close_if_saved` may destroy the
  // session.
  const std::uint64_t top_line = s.top_line;
  const ScrollState view_scroll = s.view.view_scroll;
  if (!holds_unsaved(s))
    close_if_saved(pane);
  else
    show_text_in_page(pane, s.path, s.editor.buffer.text());
  if (page_is_built(pane)) {
    build_page(pane, pane.page_width);
    pane.page_scroll.len = pane.page_lines.size();
    const std::uint64_t largest = pane.page_scroll.max_top();
    std::uint64_t top = 0;
    if (!pane.line_rows.empty()) {
      // A top line past the mapped lines goes to the last page position.
      top = top_line < pane.line_rows.size() ? pane.line_rows[top_line] : largest;
    } else if (view_scroll.len > view_scroll.height) {
      // By proportion: view top 30 of length 130 and height 30, with a largest page top of 200,
      // gives 30*200/100 = 60.
      top = saturating_mul(view_scroll.top, largest) / (view_scroll.len - view_scroll.height);
    }
    pane.page_scroll.top = std::min(top, largest);
  }
  // Recorded only when the session survives. The next `open_edit_session` compares it with the
  // page top.
  if (pane.edit) pane.edit->page_top_on_leave = pane.page_scroll.top;
}

void show_text_in_page(ViewerPane& pane, const fs::path& path, std::string text) {
  // The same path with the same text is left as it is, so the page is not rebuilt needlessly.
  if (auto* doc = std::get_if<TextDocument>(&pane.document); doc && same_path(doc->path, path) && doc->text == text)
    return;
  const std::uint64_t size = text.size();
  pane.document = build_document(path, std::move(text), false, size);
  pane.page_dirty = true;
}

KeyOutcome edit_view_key(ViewerPane& pane, const pty::KeyEvent& key) {
  if (!pane.edit) return KeyOutcome::Ignored;
  EditSession& s = *pane.edit;
  const EditorKeyOutcome outcome = editor::handle_editor_key(s.editor, key);
  switch (outcome) {
    // Edits, refused oversize edits and caret moves are all noted with the current time. That time
    // feeds the recovery copy timing.
    case EditorKeyOutcome::Edited:
    case EditorKeyOutcome::TooLarge:
    case EditorKeyOutcome::CaretMoved:
      note_edit_outcome(s, outcome, pane.drafts, now());
      return KeyOutcome::Handled;
    case EditorKeyOutcome::NothingDone: return KeyOutcome::Ignored;
    case EditorKeyOutcome::NotEditorKey: break;
  }
  const bool ctrl = has(key.modifiers, KeyModifiers::Control);
  const bool alt = has(key.modifiers, KeyModifiers::Alt);
  if (key.code == KeyCode::PageUp || key.code == KeyCode::PageDown)
    return scroll_by_key(s.view.view_scroll, key) == ScrollMove::Moved ? KeyOutcome::Handled : KeyOutcome::Ignored;
  // Ctrl+S saves in either letter case, but not with Alt.
  if (key.code == KeyCode::Char && ctrl && !alt && (key.ch == 's' || key.ch == 'S')) return save(pane);
  if (key.code == KeyCode::Esc && !ctrl && !alt) {
    leave_editor(pane);
    return KeyOutcome::Handled;
  }
  return KeyOutcome::Ignored;
}

KeyOutcome edit_view_mouse(ViewerPane& pane, const pty::MouseEvent& mouse) {
  if (!pane.edit) return KeyOutcome::Ignored;
  EditSession& s = *pane.edit;
  ScrollState& scroll = s.view.view_scroll;
  switch (mouse.kind) {
    case pty::MouseEventKind::ScrollUp:
    case pty::MouseEventKind::ScrollDown: {
      const std::size_t before = scroll.top;
      // The wheel moves three rows, clamped to 0 and to the largest top. It counts as handled only
      // when the view moved.
      scroll.top = mouse.kind == pty::MouseEventKind::ScrollUp ? (scroll.top > 3 ? scroll.top - 3 : 0)
                                                              : std::min(scroll.top + 3, scroll.max_top());
      return scroll.top != before ? KeyOutcome::Handled : KeyOutcome::Ignored;
    }
    case pty::MouseEventKind::Down: {
      // Clicks on the notice rows are ignored.
      if (mouse.button != pty::MouseButton::Left || mouse.row < s.notice_rows) return KeyOutcome::Ignored;
      // Clicks in the gutter land on column 0. The row is counted from below the notices.
      const std::uint64_t column = mouse.column > s.gutter_cols ? mouse.column - s.gutter_cols : 0;
      if (editor::caret_from_screen(s.view, s.editor, mouse.row - s.notice_rows, column) !=
          editor::CaretPlacement::Moved)
        return KeyOutcome::Ignored;
      s.view.follow_caret = true;
      return KeyOutcome::Handled;
    }
    default: return KeyOutcome::Ignored;
  }
}

KeyOutcome edit_view_scroll_key(ViewerPane& pane, const pty::KeyEvent& key) {
  if (!pane.edit) return KeyOutcome::Ignored;
  return scroll_by_key(pane.edit->view.view_scroll, key) == ScrollMove::Moved ? KeyOutcome::Handled
                                                                               : KeyOutcome::Ignored;
}

KeyOutcome edit_view_paste(ViewerPane& pane, std::string_view text) {
  // An empty paste does nothing. Any other paste is noted and counts as handled, whatever the
  // editor did with it.
  if (!pane.edit || text.empty()) return KeyOutcome::Ignored;
  EditSession& s = *pane.edit;
  const EditorKeyOutcome outcome = editor::paste_as_edit(s.editor, text);
  note_edit_outcome(s, outcome, pane.drafts, now());
  return KeyOutcome::Handled;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> edit_caret(const ViewerPane& pane) {
  if (!pane.edit) return std::nullopt;
  return pane.edit->cursor_cell;
}

tui::Rect edit_notices(ViewerPane& pane, tui::Buffer& buf, tui::Rect area) {
  return draw_edit_notices(pane.edit ? &*pane.edit : nullptr, pane.edit_notice, pane.recovery_offer, pane.root,
                           pane.light, buf, area);
}

void draw_edit_view(ViewerPane& pane, tui::Buffer& buf, tui::Rect area) {
  if (!pane.edit) return;
  const tui::Rect rest = edit_notices(pane, buf, area);
  EditSession& s = *pane.edit;
  s.cursor_cell.reset();
  // At 24 or more columns, one column is set aside for the scrollbar.
  const std::uint16_t text_width = rest.width >= 24 ? std::uint16_t(rest.width - 1) : rest.width;
  std::uint16_t digits = 0;
  // The gutter shows line numbers only from 30 text columns up. It takes the digit count of the
  // line total, at least 3, plus one space: 12345 lines give 5 digits and a gutter of 6.
  if (text_width >= 30) {
    digits = 1;
    for (std::uint64_t n = s.editor.buffer.lines().size(); n >= 10; n /= 10) ++digits;
    digits = std::max<std::uint16_t>(digits, 3);
  }
  const std::uint16_t gutter = digits == 0 ? 0 : std::uint16_t(digits + 1);
  // With no rows, or a gutter as wide as the text, nothing is drawn, and the cursor stays cleared.
  if (rest.height == 0 || gutter >= text_width) return;
  s.gutter_cols = gutter;
  editor::Editor& ed = s.editor;
  if (pane.highlight_clock) ed.layout.set_clock(*pane.highlight_clock);
  ed.layout.relayout(ed.buffer.lines(), ed.edit_count, text_width - gutter, s.syntax, pane.light ? 1 : 0,
                     ed.highlight);
  std::vector<editor::VisibleRow> visible = editor::scroll_caret_into_view(s.view, ed, rest.height);
  // The first visible line becomes `top_line`, which `leave_editor` uses.
  if (!visible.empty()) s.top_line = visible.front().line;
  const std::vector<tui::Line> rows = editor::edit_view_lines(visible, docs::GutterStyle{digits, pane.light});
  for (std::uint16_t i = 0; i < rest.height && i < rows.size(); ++i)
    buf.set_line(rest.x, std::uint16_t(rest.y + i), rows[i], text_width);
  draw_scrollbar(s.view.view_scroll, buf, rest);
  // The caret cell is shifted past the gutter and the notice rows, and each coordinate is clamped
  // to 0xFFFF.
  if (s.view.caret_cell)
    s.cursor_cell = std::pair{std::uint16_t(std::min<std::uint64_t>(s.view.caret_cell->first + gutter, 0xFFFF)),
                              std::uint16_t(std::min<std::uint64_t>(s.view.caret_cell->second + (rest.y - area.y), 0xFFFF))};
}

// Nothing is written until a copy is due. True only when the write changed the recovery notice,
// meaning the pane needs drawing.
bool keep_paused_recovery_copy(ViewerPane& pane) {
  if (!pane.edit || !recovery_copy_due(*pane.edit, now())) return false;
  return keep_recovery_copy(*pane.edit, pane.drafts, pane.root);
}

int on_file_changed(ViewerPane& pane, const fs::path& changed) {
  return on_file_changed(pane.edit, pane.last_save, changed, pane.root);
}

// False when there is no session.
bool reconcile_with_disk(ViewerPane& pane) { return pane.edit && reconcile_with_disk(*pane.edit, pane.root); }

void ViewerPane::age_confirmation() {
  // The discard prompt is aged by the view's own key handling, which reads
  // it before turning it off; nothing to do for other input.
}

std::optional<fs::path> ViewerPane::unsaved_path() const {
  if (!edit || !holds_unsaved(*edit)) return std::nullopt;
  return edit->path;
}

std::optional<std::string> ViewerPane::unsaved_file_name() const {
  if (!edit || !holds_unsaved(*edit)) return std::nullopt;
  return display_name(root, edit->path);
}

std::optional<std::string> ViewerPane::quit_warning() const {
  if (!edit) return std::nullopt;
  return viewer::quit_warning(*edit, drafts, root);
}

std::optional<disk::KeptNote> ViewerPane::kept_note() const {
  if (!edit) return std::nullopt;
  return viewer::kept_note(*edit, drafts, root);
}

void ViewerPane::keep_unsaved_on_quit() {
  if (edit) keep_on_quit(*edit, drafts, root);
}

// This goes through the same path as an end, `keep_on_quit`, without checking whether a copy is
// due.
void ViewerPane::keep_due_recovery_copy() { keep_unsaved_on_quit(); }

}  // namespace nolva::panes::viewer
