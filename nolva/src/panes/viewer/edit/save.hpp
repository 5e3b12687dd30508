// Saving an edit session: refusing once over a change on disk the user has
// not seen, checking that the target is a regular file inside the
// workspace, writing a temporary and putting it in place, retrying briefly
// while another program holds the file. The pane's part (its notices, the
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
  };
  Kind kind = Kind::Other;
  platform::SysError error;            // of PermissionDenied, HeldOpen, Other and MovedAside
  std::filesystem::path temporary;     // of MovedAside: where the new text is

  // The sentence for the user, naming the file by `name`.
  std::string describe(std::string_view name) const;
};

// What the last save wrote, so that the watcher's report of it is known.
struct LastSave {
  std::filesystem::path path;
  std::filesystem::path disk_path;
  disk::Bytes bytes;
};

// The calls that put a temporary in place and the wait between tries;
// tests replace them to hold a file or deny it.
struct SaveOps {
  std::function<disk::FileReplaceOutcome(const std::filesystem::path&, const std::filesystem::path&)> replace;
  std::function<std::expected<void, platform::SysError>(const std::filesystem::path&, const std::filesystem::path&)>
      move;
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
  std::optional<std::string> warning;           // of Saved: not saved as asked
  std::optional<std::string> removal_failure;   // of Saved: the recovery copy stayed
  bool created = false;                         // of Saved: the file did not exist before
};

// Writes the session's text to its file. Every failure keeps the text, the
// undo history and the saved version, and removes what the save made.
// Results reach the user through the session's `message`, `disk_change` and
// `recovery_error` (in the edit view) and through the report.
SaveReport save_session(EditSession& session, const std::filesystem::path& root,
                        const std::optional<std::filesystem::path>& drafts, const SaveOps& ops = SaveOps::system());

// The sentence of a refusal whose snapshot shows another version on disk.
std::string changed_on_disk_text(std::string_view name);

}  // namespace nolva::panes::viewer
