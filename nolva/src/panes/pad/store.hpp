// The scratch pad's record and its file: where a workspace's pad lives, the
// one read of it, what the file looked like when read, and the atomic save
// that never writes over a file changed on disk meanwhile. Keys, drawing and
// when to save are the pane's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "disk/kept_note.hpp"
#include "editor/editor.hpp"
#include "sync/clock.hpp"

namespace nolva::panes::pad {

inline constexpr std::uint64_t kPadLimit = 65536;
// Saved this long after the last unsaved edit, or this long after the first
// while edits go on.
inline constexpr sync::Duration kPadSaveDelay = std::chrono::seconds(2);
inline constexpr sync::Duration kSteadyTypingDelay = std::chrono::seconds(10);
// A failed save is tried again this long after, so a notice goes soon after
// its cause without a try on every turn.
inline constexpr sync::Duration kRetryDelay = std::chrono::seconds(2);

// What the pad remembers of its file.
struct PadStamp {
  enum class Kind : std::uint8_t { Absent, Present, Unknown };
  Kind kind = Kind::Absent;
  std::uint64_t modified = 0;  // nanoseconds, as the file system reports them
  std::uint64_t size = 0;
  friend bool operator==(const PadStamp&, const PadStamp&) = default;
};

// A missing file is Absent; any other failure Unknown.
PadStamp pad_file_stamp(const std::filesystem::path& path);

// profile / "scratch" / "{workspace key}.md"; none without a profile folder.
std::optional<std::filesystem::path> pad_file_path(const std::optional<std::filesystem::path>& profile,
                                                   const std::filesystem::path& workspace_dir);

editor::BufferConfig pad_buffer_config();

struct PadStore {
  editor::Editor editor{pad_buffer_config(), ""};
  std::optional<std::filesystem::path> path;
  std::optional<std::string> notice;  // the outcome of the last save that went wrong
  PadStamp stamp;
  std::optional<sync::Instant> unsaved_since;
  std::optional<sync::Instant> unsaved_first;  // the first unsaved edit; set with `unsaved_since`
  std::uint64_t version = 0;  // goes up with every change of the text
  bool loaded = false;
  bool cut = false;         // the file held more than the pad: saving is off
  bool unreadable = false;  // the file is there and could not be read: saving is off
  // After a failed save: not before this instant again, unless asked to.
  std::optional<sync::Instant> retry_at;
  // Where the text of a pad that could not be saved was kept.
  std::optional<std::filesystem::path> kept_copy;
};

// Reads nothing from disk.
PadStore new_pad_store(std::optional<std::filesystem::path> path);

// Fills the editor from the file, the first time only.
void load_pad_text(PadStore& pad);

// Saves when allowed; true when the notice appeared, changed or went away.
// A failure sets the next try `kRetryDelay` after `now`.
bool save_pad(PadStore& pad, sync::Instant now);

// Whether the timed save is due: two seconds after the last unsaved edit, or
// ten after the first while edits go on, and not before the next try of a
// failed save.
bool pad_save_due(const PadStore& pad, sync::Instant now);

// What runs that are gone left beside the pad's file: its temporaries
// (pad_temp_name's names, the user's own, no process of their id running).
// One whose text is not the file's is kept in `drafts` as a pad that goes
// away unsaved is (it may have been cut short, so it never replaces the
// file), then each is removed; one that cannot be kept stays.
void sweep_pad_leftovers(const PadStore& pad, const std::optional<std::filesystem::path>& drafts,
                         const std::filesystem::path& workspace_dir, const sync::Clock& clock);

// For a pad whose text is still unsaved when it goes away (quit, workspace
// closed): the text is written as a recovery copy in `drafts`. None when
// nothing needed keeping or it was kept (`kept_copy` then names it); else the
// reason it could not be.
std::optional<std::string> keep_unsaved_text(PadStore& pad, const std::optional<std::filesystem::path>& drafts,
                                             const std::filesystem::path& workspace_dir, const sync::Clock& clock);

// Where the unsaved pad text went at its keeping; none when all is saved.
std::optional<disk::KeptNote> pad_kept_note(const PadStore& pad);
// What a pad that goes away unsaved tells the quit warning; none when saved.
std::optional<std::string> pad_quit_warning(const PadStore& pad);

}  // namespace nolva::panes::pad
