// The files view without an edit session: the answers its edit-session
// questions take until panes/viewer/edit/ provides the session, which
// replaces this file. Opening a file from the list and rescanning are whole.
#include <fmt/format.h>

#include "disk/recovery.hpp"
#include "panes/viewer/viewer.hpp"
#include "platform/files.hpp"

namespace nolva::panes::viewer {

// Without a session every fact keeps its default value; with one, it reads the session's state
// without changing it.
EditFacts edit_facts(const ViewerPane& pane) {
  EditFacts f;
  if (!pane.edit) return f;
  const auto& s = *pane.edit;
  f.exists = true;
  f.editing = s.editing;
  f.unsaved = holds_unsaved(s);
  // A session with no read bytes is for a file that is not on disk yet.
  f.is_new = !s.read_bytes;
  f.disk_change = s.disk_change.has_value();
  // This holds only after a refused save has actually read the disk bytes, that is when the
  // warning is ReadBySave and the bytes are no longer Unknown.
  f.again_overwrites = s.disk_change && s.disk_change->warning == ChangeWarning::ReadBySave &&
                       s.disk_change->seen.state != disk::DiskBytes::State::Unknown;
  f.cannot_edit = s.cannot_edit.has_value();
  f.discard_prompt_on = s.discard_prompt != DiscardPrompt::Off;
  f.path = s.path;
  return f;
}

// Returns true when the pane may be left. Otherwise it sets a notice naming the file relative to
// the pane's root and returns false.
bool refuse_leaving_unsaved(ViewerPane& pane) {
  if (!pane.edit || !holds_unsaved(*pane.edit)) return true;
  pane.notice = fmt::format(fmt::runtime(kUnsavedNotice), edited_name(pane.edit->path, pane.root));
  return false;
}

void close_if_saved(ViewerPane& pane) {
  // A session with unsaved text is kept open.
  if (pane.edit && !holds_unsaved(*pane.edit)) pane.edit.reset();
}

void drop_edit_session(ViewerPane& pane) { pane.edit.reset(); }

// No editor here yet: nothing to read again.
bool reconcile_with_disk(ViewerPane&) { return false; }

// Returns 1 when the edited file was read again, 0 when nothing needs doing, and 2 for any other
// file or when the disk no longer holds the last save. The same lambda compares each event path
// with both the named path and the canonical path.
int on_file_changed(ViewerPane& pane, const std::filesystem::path& path) {
  auto same = [](const std::filesystem::path& a, const std::filesystem::path& b) { return a == b; };
  if (pane.edit && (same(path, pane.edit->path) || same(path, pane.edit->disk_path)))
    return reconcile_with_disk(pane) ? 1 : 0;
  if (pane.last_save && (same(path, pane.last_save->path) || same(path, pane.last_save->disk_path))) {
    // The watcher's echo of our own save leaves the disk holding what we wrote.
    auto held = platform::read_file_prefix(pane.last_save->disk_path, pane.last_save->bytes.size() + 1);
    if (held && *held == pane.last_save->bytes) return 0;
    // Cleared so that later events for this path are no longer treated as an echo of the save.
    pane.last_save.reset();
  }
  return 2;
}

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
    case ListOutcome::Kind::NewFile: return KeyOutcome::Handled;
  }
  return KeyOutcome::Ignored;
}

// The path may not exist yet, so it is resolved as a new path before the copy name is built. The
// error_code overload turns a failed check into nullopt instead of an exception.
std::optional<std::filesystem::path> existing_recovery_copy(const ViewerPane& pane, const std::filesystem::path& path) {
  if (!pane.drafts) return std::nullopt;
  auto resolved = resolve_new_path(path);
  if (!resolved) return std::nullopt;
  auto copy = disk::recovery_copy_path(*pane.drafts, *resolved);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(copy, ec)) return std::nullopt;
  return copy;
}

std::string recovery_copy_age(std::optional<std::chrono::system_clock::time_point>) { return "an earlier session"; }

bool take_discard_prompt(ViewerPane&) { return false; }
KeyOutcome open_edit_session(ViewerPane&) { return KeyOutcome::Ignored; }
KeyOutcome discard_edit(ViewerPane&, bool) { return KeyOutcome::Ignored; }
KeyOutcome save(ViewerPane&) { return KeyOutcome::Ignored; }
KeyOutcome edit_view_key(ViewerPane&, const pty::KeyEvent&) { return KeyOutcome::Ignored; }
KeyOutcome edit_view_mouse(ViewerPane&, const pty::MouseEvent&) { return KeyOutcome::Ignored; }
KeyOutcome edit_view_scroll_key(ViewerPane&, const pty::KeyEvent&) { return KeyOutcome::Ignored; }
KeyOutcome edit_view_paste(ViewerPane&, std::string_view) { return KeyOutcome::Ignored; }
std::optional<std::pair<std::uint16_t, std::uint16_t>> edit_caret(const ViewerPane&) { return std::nullopt; }

tui::Rect edit_notices(ViewerPane& pane, tui::Buffer& buf, tui::Rect area) {
  // The recovery offer goes first and the edit notice below it, one bold row each, stopping when
  // no rows remain. The returned area is what is left under them.
  for (const auto* text : {&pane.recovery_offer, &pane.edit_notice}) {
    if (!*text || area.height == 0) continue;
    buf.set_stringn(area.x, area.y, **text, area.width, tui::Style{}.add(tui::Modifier::Bold));
    area.y += 1;
    area.height -= 1;
  }
  return area;
}

void draw_edit_view(ViewerPane&, tui::Buffer&, tui::Rect) {}
bool keep_paused_recovery_copy(ViewerPane&) { return false; }

void ViewerPane::age_confirmation() {}
std::optional<std::filesystem::path> ViewerPane::unsaved_path() const { return std::nullopt; }
std::optional<std::string> ViewerPane::unsaved_file_name() const { return std::nullopt; }
std::optional<std::string> ViewerPane::quit_warning() const { return std::nullopt; }
void ViewerPane::keep_unsaved_on_quit() {}
void ViewerPane::keep_due_recovery_copy() {}

}  // namespace nolva::panes::viewer
