// Saving an edit session: refusing once over a change on disk the user has
// not seen, checking that the target is a regular file inside the
// workspace, writing a temporary and putting it in place, retrying briefly
// while another program holds the file, and writing in place a file that
// may be written but not replaced. The pane's part (its notices, the
// file list, the walk) is the files view's; the pieces of an atomic save are
// disk/atomic_save.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "disk/atomic_save.hpp"
#include "disk/open.hpp"
#include "panes/viewer/edit/session.hpp"
#include "platform/files.hpp"

namespace nolva::panes::viewer {

struct SaveError {
  enum class Kind : std::uint8_t {
    ChangedOnDisk = 0,
    ReadOnly = 1,
    PermissionDenied = 2,
    OutsideWorkspace = 3,
    NotRegularFile = 4,
    DanglingLink = 5,
    NoDirectory = 6,
    HeldOpen = 7,
    Other = 8,
    MovedAside = 9,
    TemporaryReplaced = 10,
    NotReplaced = 11,
    NoCopyForInPlace = 12,
    PartlyWritten = 13,
    CannotCreate = 14,
    FolderKeepsNames = 15,
  };
  Kind kind = Kind::Other;
  // Of PermissionDenied, HeldOpen, Other and MovedAside; of NotReplaced,
  // NoCopyForInPlace and CannotCreate the system's refusal to replace or
  // create the file; of PartlyWritten the write's failure.
  platform::SysError error;
  // Of MovedAside: where the new text is; of TemporaryReplaced: the name the
  // temporary had; of PartlyWritten: the recovery copy.
  std::filesystem::path temporary;
  // Of NotReplaced, NoCopyForInPlace, CannotCreate and FolderKeepsNames: the
  // file's directory.
  std::filesystem::path folder;
  // Of NotReplaced: why writing in place failed too.
  platform::SysError in_place_error;
  // Of NoCopyForInPlace: why no copy of the text could be kept.
  std::string cause;

  // The sentence for the user, naming the file by `name`.
  std::string describe(std::string_view name) const;
};

// What the last save wrote, so that the watcher's report of it is known.
struct LastSave {
  std::filesystem::path path;
  std::filesystem::path disk_path;
  disk::Bytes bytes;
};

// The calls that put a temporary in place, the write in place of a file
// that cannot be replaced, and the wait between tries; tests replace them to
// hold a file, deny it or swap the temporary.
struct SaveOps {
  std::function<disk::FileReplaceOutcome(disk::TempFileGuard&, const std::filesystem::path&)> replace;
  std::function<std::expected<void, platform::SysError>(disk::TempFileGuard&, const std::filesystem::path&)> move;
  std::function<std::expected<platform::InPlaceWrite, platform::InPlaceFailure>(const std::filesystem::path&,
                                                                                std::string_view)>
      write_in_place;
  disk::Pause pause;

  static SaveOps system();
};

// Waits before retries 1 to 4 of a put-in-place that met a held file.
inline constexpr std::uint32_t kSaveRetries = 4;
inline constexpr std::uint32_t kSaveRetryWaitsMs[kSaveRetries] = {15, 30, 60, 120};

struct SaveReport {
  enum class Status : std::uint8_t { Ignored, Refused, Failed, Saved };
  Status status = Status::Ignored;
  std::optional<LastSave> last_save;            // of Saved
  std::optional<std::string> warning;           // of Saved: not saved as asked, or written in place
  bool in_place = false;                        // of Saved: written over the file, not replacing it
  std::optional<std::string> removal_failure;   // of Saved: the recovery copy stayed
  bool created = false;                         // of Saved: the file did not exist before
};

// Writes the session's text to its file. The text is kept in drafts first
// (keep_before_saving), so a save cut short leaves nothing that only its
// temporary holds. Every failure keeps the text, the undo history and the
// saved version, and removes what the save made.
// A file that may be written but that the system will not let be replaced
// (mounted onto another, in a folder the user may not change, in a folder
// that keeps every name made in it) is written in place once its text is in
// a copy in drafts, which then goes.
// Results reach the user through the session's `message`, `disk_change` and
// `recovery_error` (in the edit view) and through the report.
SaveReport save_session(EditSession& session, const std::filesystem::path& root,
                        const std::optional<std::filesystem::path>& drafts, const SaveOps& ops = SaveOps::system());

// The sentence of a refusal whose snapshot shows another version on disk.
std::string changed_on_disk_text(std::string_view name);

}  // namespace nolva::panes::viewer
