// The files view's edit of one file: the text with its undo history, the
// identity of the file version it was typed on, what is known of changes on
// disk and of its recovery copy. Saving is save.hpp, changes on disk and the
// notice lines disk_change.hpp, recovery copies while it runs keep.hpp; the
// pane that holds a session and its keys are the files view's.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "disk/open.hpp"
#include "disk/recovery.hpp"
#include "editor/editor.hpp"
#include "panes/viewer/edit/latest_copy.hpp"
#include "panes/viewer/highlight.hpp"
#include "sync/clock.hpp"

namespace nolva::panes::viewer {

enum class ChangeWarning : std::uint8_t { ReadBySave = 0, SinceOpened = 1, SinceTyped = 2 };

// What is known of the file on disk while it differs from what was read or
// written last.
struct DiskChange {
  disk::DiskBytes seen;  // Unknown until a refused save reads it
  bool armed = false;    // the refusal was drawn in full: the next save writes over `seen`
  ChangeWarning warning = ChangeWarning::ReadBySave;
  friend bool operator==(const DiskChange&, const DiskChange&) = default;
};

struct EditMessage {
  enum class Kind : std::uint8_t { SaveFailed, SavedWithWarning, Resumed, ReadAgain };
  Kind kind = Kind::SaveFailed;
  std::string text;  // the failure or warning, or the age of a resumed copy
  friend bool operator==(const EditMessage&, const EditMessage&) = default;
};

enum class DiscardPrompt : std::uint8_t { Asked = 0, Shown = 1, Off = 2 };

inline constexpr std::uint64_t kEditTabWidth = 2;
inline constexpr std::uint64_t kEditByteLimit = 524288;

struct EditSession {
  // View
  editor::EditView view;
  std::uint64_t top_line = 0;
  std::uint16_t notice_rows = 0;
  std::uint16_t gutter_cols = 0;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> cursor_cell;
  // Text
  editor::Editor editor;
  Syntax syntax = nullptr;
  // File identity
  std::filesystem::path path;       // as the files view names it
  std::filesystem::path disk_path;  // canonical, the target of the last save
  std::filesystem::path copy_key;   // the recovery copy is filed under it
  std::optional<disk::Bytes> read_bytes;  // none while the file is not on disk
  std::optional<disk::BaseIdentity> base;
  disk::LineEnding line_ending = disk::LineEnding::Lf;
  bool bom = false;
  std::optional<std::filesystem::path> previous_document;
  // Disk and results
  std::optional<DiskChange> disk_change;
  std::optional<std::string> cannot_edit;
  std::optional<EditMessage> message;
  // Recovery
  std::optional<std::string> recovery_problem;  // while set, no copy is written or removed
  std::optional<std::string> recovery_error;
  std::optional<sync::Instant> unsaved_since;  // the latest change not yet in a copy
  std::optional<sync::Instant> unkept_since;   // the first such change; set with `unsaved_since`
  bool has_recovery_copy = false;
  disk::CopyWriter writer;                    // who this window writes its copies as
  std::optional<disk::CopyClaim> copy_claim;  // the copy it wrote or took up; set with has_recovery_copy
  std::shared_ptr<LatestCopy> latest_copy = std::make_shared<LatestCopy>();  // shared with the end's keeper
  // Where its text went at an end when the recovery copy's name was another's
  // (or an unreadable copy's), and the identity of that text.
  std::optional<std::filesystem::path> kept_copy;
  disk::BaseIdentity kept_text;
  // A folder where a temporary of this file's save could not be removed:
  // later saves write the file in place rather than leave more.
  std::optional<std::filesystem::path> names_kept_in;
  // Modes
  bool editing = true;
  bool insert_refused = false;
  DiscardPrompt discard_prompt = DiscardPrompt::Off;
  std::optional<std::uint64_t> page_top_on_leave;

  explicit EditSession(editor::Editor e) : editor(std::move(e)) {}
};

// What a session is built from: an opened file, or a new one.
struct EditStart {
  std::optional<disk::BaseIdentity> base;
  editor::BufferConfig config;
  std::filesystem::path given_path;
  std::filesystem::path canonical;
  std::string text;
  std::optional<disk::Bytes> bytes;
  disk::LineEnding line_ending = disk::LineEnding::Lf;
  bool bom = false;
};

// The session holds text that is not saved: its undo history's current
// version differs from the saved one.
bool holds_unsaved(const EditSession& session);

// `path` relative to `root` when the root's components begin it, else whole.
std::string edited_name(const std::filesystem::path& path, const std::filesystem::path& root);

// Tabs when a non-empty line begins with a tab.
editor::TabMode tab_mode_of(std::string_view text);

editor::BufferConfig edit_buffer_config(editor::TabMode tab_mode, disk::LineEnding line_ending, bool bom);

// The start of a session for a file opened for editing.
EditStart start_from_opened(disk::OpenedText opened);

// A new editor for a start's text and settings: highlighting by size.
editor::Editor editor_for(const editor::BufferConfig& config, std::string_view text);

// The notice of a session without a drafts folder, naming the variables the
// folder is made from on this system.
std::string no_drafts_folder_notice();

// Builds a session; a recovery copy of the file in `drafts` is resumed as
// one undoable step, unless another nolva that still runs wrote it.
EditSession new_edit_session(EditStart start, const std::optional<std::filesystem::path>& drafts,
                             const sync::Clock& clock = sync::SteadyClock::instance(),
                             const disk::CopyWriter& writer = disk::this_writer());

// The notice of a session that left another running window's copy alone.
std::string other_window_copy_text(const std::filesystem::path& edited, const std::filesystem::path& copy,
                                   std::uint32_t pid);

// The session now holds (or no longer holds) a recovery copy.
void claim_recovery_copy(EditSession& session, disk::CopyClaim claim);
void drop_recovery_copy_claim(EditSession& session);

// Removes the session's recovery copy only while the copy on disk is the one
// it wrote or took up: another window's copy stays. The claim goes unless
// the removal failed, whose sentence comes back. A copy kept under a name of
// its own goes too.
std::optional<std::string> remove_own_recovery_copy(EditSession& session, const std::filesystem::path& drafts);

// "a moment ago", "N minutes ago", "N hours ago", "N days ago"; "an earlier
// session" without a time. `now_unix_ms` is the wall clock.
std::string recovery_copy_age(std::optional<std::chrono::sys_seconds> saved, std::uint64_t now_unix_ms);

// The notice of a resumed copy; one undo goes back to the file on disk, or
// to nothing when the file was never saved.
std::string resumed_text(std::string_view age, bool on_disk = true);

// What a key or paste of the edit view did to the session: the recovery
// timer, the limit notice, the messages a change makes stale. A change that
// brings the text back to the saved version removes the recovery copy, so a
// later session never resumes text the user took back.
void note_edit_outcome(EditSession& session, editor::EditorKeyOutcome outcome,
                       const std::optional<std::filesystem::path>& drafts, sync::Instant now);

}  // namespace nolva::panes::viewer
