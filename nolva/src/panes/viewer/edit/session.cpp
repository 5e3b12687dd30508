/*
 * Builds the edit session for one file and keeps its recovery-copy state in step with the text.
 * The opened file's text and bytes set the buffer settings: tab mode, line-ending width and BOM
 * size. The editor is built on the file's own text, then the drafts folder is swept and searched
 * for a recovery copy of the canonical path. That copy is resumed as one undoable edit, left alone
 * when a running window wrote it, or removed when it adds nothing. The claim, the
 * has_recovery_copy flag and the shared latest_copy are only changed together, through
 * claim_recovery_copy and drop_recovery_copy_claim. note_edit_outcome is called after each key or
 * paste and removes the copy once the text is back at its saved version.
 */
#include "panes/viewer/edit/session.hpp"

#include <fmt/format.h>

#include <variant>

#include "disk/utf8.hpp"
#include "paths.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/path_text.hpp"

namespace nolva::panes::viewer {

namespace fs = std::filesystem;
using editor::EditorKeyOutcome;

// A clean undo history means the current version is the saved one, so a resumed copy, which is
// applied as an edit, counts as unsaved.
bool holds_unsaved(const EditSession& session) { return !session.editor.undo.is_clean(); }

std::string edited_name(const fs::path& path, const fs::path& root) {
  // Example: root "/repo/" iterates as "/", "repo" and an empty last part; the empty part is
  // skipped, so two components of "/repo/src/a.cpp" are dropped and "src/a.cpp" is left.
  if (!root.empty() && path_starts_with(root, path)) {
    // Take as many leading components off as the root has.
    auto it = path.begin();
    for (auto r = root.begin(); r != root.end() && it != path.end(); ++r) {
      if (r->empty()) continue;  // a trailing separator
      ++it;
    }
    fs::path rest;
    for (; it != path.end(); ++it)
      if (!it->empty()) rest /= *it;
    // When path equals root, nothing is left and the whole path is returned instead.
    if (!rest.empty()) return disk::decode_utf8_lossy(platform::path_to_utf8(rest));
  }
  return disk::decode_utf8_lossy(platform::path_to_utf8(path));
}

// Looks only at the first byte of each line and stops at the first tab: "a\n\tb" gives Tabs, while
// "a\tb" and empty text give Spaces.
editor::TabMode tab_mode_of(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    if (text[start] == '\t') return editor::TabMode::Tabs;
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return editor::TabMode::Spaces;
}

editor::BufferConfig edit_buffer_config(editor::TabMode tab_mode, disk::LineEnding line_ending, bool bom) {
  // A line ending counts as 2 bytes for CRLF and 1 otherwise, and a BOM as the 3 bytes of the
  // UTF-8 mark.
  return editor::BufferConfig{tab_mode, kEditTabWidth, kEditByteLimit,
                              line_ending == disk::LineEnding::Crlf ? 2u : 1u, bom ? 3u : 0u};
}

EditStart start_from_opened(disk::OpenedText opened) {
  EditStart start;
  // The base identity and the tab mode are taken from opened.bytes and opened.text before those
  // are moved out below; reordering these lines would read moved-from values.
  start.base = disk::base_identity_of(opened.bytes);
  start.config = edit_buffer_config(tab_mode_of(opened.text), opened.line_ending, opened.bom);
  start.given_path = std::move(opened.given_path);
  start.canonical = std::move(opened.path);
  start.text = std::move(opened.text);
  start.bytes = std::move(opened.bytes);
  start.line_ending = opened.line_ending;
  start.bom = opened.bom;
  return start;
}

editor::Editor editor_for(const editor::BufferConfig& config, std::string_view text) {
  return editor::Editor(config, text);
}

std::string other_window_copy_text(const fs::path& edited, const fs::path& copy, std::uint32_t pid) {
  return fmt::format(
      "Unsaved text of {} that another nolva window, still open as process {}, keeps in {} was not taken up here: it "
      "stays that window's. While it is there this window keeps no recovery copy of its own, so save to keep what "
      "you type.",
      platform::path_to_utf8(edited), pid, platform::path_to_utf8(copy));
}

// latest_copy is a shared pointer, so setting it here lets whatever else holds the same LatestCopy
// see the new claim.
void claim_recovery_copy(EditSession& session, disk::CopyClaim claim) {
  session.copy_claim = std::move(claim);
  session.has_recovery_copy = true;
  session.latest_copy->set(session.copy_claim);
}

void drop_recovery_copy_claim(EditSession& session) {
  session.copy_claim.reset();
  session.has_recovery_copy = false;
  session.latest_copy->set(std::nullopt);
}

std::optional<std::string> remove_own_recovery_copy(EditSession& session, const fs::path& drafts) {
  // What an end kept under a name of its own is out of date as well.
  if (auto kept = std::exchange(session.kept_copy, std::nullopt)) (void)platform::remove_file(*kept);
  // With no claim there is nothing on disk to check, but the flags are still cleared so that they
  // agree.
  if (!session.copy_claim) {
    drop_recovery_copy_claim(session);
    return std::nullopt;
  }
  // The copy is read again here, so a copy another window has taken over since the claim was made
  // is never removed.
  const disk::RecoveryRead found = disk::read_recovery_copy(drafts, session.copy_key);
  const auto* copy = std::get_if<disk::RecoveryCopy>(&found.result);
  // Gone already, or another window's by now: nothing of ours to remove.
  if (!copy || disk::claim_of(*copy) != *session.copy_claim) {
    drop_recovery_copy_claim(session);
    return std::nullopt;
  }
  // On failure the claim stays, so has_recovery_copy remains true and a later call can try again.
  if (auto failed = disk::remove_recovery_copy(drafts, session.copy_key)) return failed;
  drop_recovery_copy_claim(session);
  return std::nullopt;
}

std::string no_drafts_folder_notice() {
  return fmt::format(
      "nolva has nowhere in your profile to keep recovery copies: nothing absolute is set for {}. Unsaved text will "
      "be lost if nolva is closed, so save as you go.",
      platform::profile_dir_variables());
}

EditSession new_edit_session(EditStart start, const std::optional<fs::path>& drafts, const sync::Clock& clock,
                             const disk::CopyWriter& writer) {
  // The editor starts from the file's text, so a resumed copy applied below is one undo step away
  // from it.
  EditSession session(editor_for(start.config, start.text));
  session.writer = writer;
  session.syntax = syntax_for_path(start.given_path, start.text);
  session.path = std::move(start.given_path);
  session.disk_path = start.canonical;
  // The canonical path is both the target of saves and the key the recovery copy is filed under.
  session.copy_key = std::move(start.canonical);
  session.read_bytes = std::move(start.bytes);
  session.base = start.base;
  session.line_ending = start.line_ending;
  session.bom = start.bom;

  // Without a drafts folder recovery_problem is set, and while it is set no copy is written or
  // removed.
  if (!drafts) {
    session.recovery_problem = no_drafts_folder_notice();
    return session;
  }
  // What gone runs left there first: a copy a save cut short holds may be
  // this file's latest text.
  disk::sweep_drafts(*drafts, writer);
  disk::RecoveryRead found = disk::read_recovery_copy(*drafts, session.copy_key);
  // An unreadable copy sets recovery_problem, so that copy is never overwritten or removed; an
  // unusable folder only sets recovery_error.
  if (auto* bad = std::get_if<disk::RecoveryRead::Unreadable>(&found.result)) {
    session.recovery_problem = bad->message;
  } else if (auto* unusable = std::get_if<disk::RecoveryRead::FolderUnusable>(&found.result)) {
    // Tried again as the text is kept: a folder put right meanwhile works.
    session.recovery_error = unusable->message;
  } else if (auto* copy = std::get_if<disk::RecoveryCopy>(&found.result)) {
    // Another window that still runs is keeping its own text there: neither
    // resumed nor removed here.
    if (disk::writer_state(copy->writer, writer) == disk::WriterState::Running) {
      // The session returns without a claim, so its own copies are neither written over that one
      // nor able to remove it.
      session.recovery_error = other_window_copy_text(session.copy_key, disk::recovery_copy_path(*drafts, session.copy_key),
                                                      copy->writer->pid);
      return session;
    }
    switch (editor::replace_all_as_edit(session.editor, copy->text)) {
      case EditorKeyOutcome::Edited:
        // The age uses the clock's wall time in milliseconds against the copy's saved seconds.
        session.message = EditMessage{EditMessage::Kind::Resumed, recovery_copy_age(copy->saved, clock.unix_millis())};
        claim_recovery_copy(session, disk::claim_of(*copy));
        // The copy was typed on a different version of the file, so the session takes the copy's
        // base and records a SinceTyped change whose disk bytes are still unknown.
        if (copy->base != session.base) {
          session.disk_change = DiskChange{{}, false, ChangeWarning::SinceTyped};
          session.base = copy->base;
        }
        break;
      // No claim is taken, so the copy stays on disk untouched.
      case EditorKeyOutcome::TooLarge:
        session.recovery_problem = fmt::format(
            "nolva found a recovery copy of {} that is larger than it will edit. It has been left where it is.",
            platform::path_to_utf8(session.path));
        break;
      // Any other outcome means the copy matches the text. The claim is taken first so that
      // remove_own_recovery_copy's comparison matches the copy just read.
      default:
        // The copy says what the file says: nothing to keep.
        claim_recovery_copy(session, disk::claim_of(*copy));
        (void)remove_own_recovery_copy(session, *drafts);
        // Dropped again because a failed removal keeps the claim, and this session must not hold
        // on to a copy that adds nothing.
        drop_recovery_copy_claim(session);
        break;
    }
  }
  return session;
}

std::string recovery_copy_age(std::optional<std::chrono::sys_seconds> saved, std::uint64_t now_unix_ms) {
  if (!saved) return "an earlier session";
  // A saved time later than now, such as after a clock change, is clamped to an age of 0 seconds.
  const std::int64_t now = std::int64_t(now_unix_ms / 1000);
  const std::int64_t then = saved->time_since_epoch().count();
  const std::int64_t d = now > then ? now - then : 0;
  if (d < 90) return "a moment ago";
  // Ages are rounded to the nearest unit, and each band starts at 2: d=90 gives (120)/60 = 2
  // minutes, d=5400 gives 2 hours, and d=129600 gives 2 days.
  if (d < 5400) return fmt::format("{} minutes ago", (d + 30) / 60);
  if (d < 129600) return fmt::format("{} hours ago", (d + 1800) / 3600);
  return fmt::format("{} days ago", (d + 43200) / 86400);
}

std::string resumed_text(std::string_view age, bool on_disk) {
  if (!on_disk)
    return fmt::format("Recovered unsaved text from {}. The file is not on disk yet: one undo goes back to it empty, "
                       "and the first save makes it.",
                       age);
  return fmt::format("Recovered unsaved text from {}. One undo goes back to the file as it is on disk.", age);
}

void note_edit_outcome(EditSession& session, EditorKeyOutcome outcome, const std::optional<fs::path>& drafts,
                       sync::Instant now) {
  switch (outcome) {
    case EditorKeyOutcome::Edited:
      session.insert_refused = false;
      // A resumed or re-read notice goes stale on the first edit; save failures and warnings stay.
      if (session.message && (session.message->kind == EditMessage::Kind::Resumed ||
                              session.message->kind == EditMessage::Kind::ReadAgain))
        session.message.reset();
      session.view.follow_caret = true;
      if (holds_unsaved(session)) {
        // unkept_since is set only on the first unsaved change after a clean state, while
        // unsaved_since moves on with every edit.
        if (!session.unsaved_since) session.unkept_since = now;
        session.unsaved_since = now;
      } else {
        // Back at the saved text: nothing is left to keep, and an old copy
        // would offer the user text they took back.
        session.unsaved_since.reset();
        if (auto kept = std::exchange(session.kept_copy, std::nullopt)) (void)platform::remove_file(*kept);
        // A copy is removed only when one is claimed, a drafts folder exists and no recovery
        // problem forbids touching copies.
        if (session.has_recovery_copy && drafts && !session.recovery_problem) {
          if (auto failed = remove_own_recovery_copy(session, *drafts))
            session.recovery_error = std::move(failed);
          else
            session.recovery_error.reset();
        }
      }
      break;
    case EditorKeyOutcome::TooLarge:
      // The refusal flag stays until the next successful edit clears it.
      session.insert_refused = true;
      break;
    case EditorKeyOutcome::CaretMoved:
      session.view.follow_caret = true;
      break;
    default:
      break;
  }
}

}  // namespace nolva::panes::viewer
