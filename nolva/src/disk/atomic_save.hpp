// Atomic saves: a fresh temporary beside the target, written and flushed,
// then put in place by one rename; a temporary that was not put in place is
// removed. The order of a save, its retries and its messages belong to the
// edit session; this holds the pieces.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "disk/name_rules.hpp"
#include "platform/files.hpp"
#include "platform/temporaries.hpp"

namespace nolva::disk {

// Names taken by other files are skipped up to this many tries.
inline constexpr std::uint32_t kTempAttempts = 64;
inline constexpr std::string_view kTempSuffix = ".nolva-save~";

// Removes its temporary when dropped, unless disarmed once the temporary has
// been put in place. While armed the temporary stays noted, so a process
// ended before either removes it too. A save's temporary is held open
// (`held`) until it is put in place, and a name that no longer leads to it
// is never removed: the file there is someone else's.
class TempFileGuard {
 public:
  TempFileGuard(std::filesystem::path path, bool armed, platform::NotedTemporary noted = {},
                platform::HeldFile held = {})
      : path_(std::move(path)), armed_(armed), noted_(std::move(noted)), held_(std::move(held)) {}
  TempFileGuard(TempFileGuard&& o) noexcept
      : path_(std::move(o.path_)),
        armed_(std::exchange(o.armed_, false)),
        noted_(std::move(o.noted_)),
        held_(std::move(o.held_)) {}
  TempFileGuard& operator=(TempFileGuard&& o) noexcept;
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  ~TempFileGuard();

  const std::filesystem::path& path() const { return path_; }
  bool armed() const { return armed_; }
  platform::HeldFile& held() { return held_; }
  void disarm() {
    armed_ = false;
    noted_.forget();
  }
  // Removes the temporary now, as dropping the guard would, but says when
  // it cannot be (a folder that keeps every name made in it); it then stays
  // armed.
  std::expected<void, platform::SysError> remove();

 private:
  void remove_if_armed();

  std::filesystem::path path_;
  bool armed_ = false;
  platform::NotedTemporary noted_;
  platform::HeldFile held_;
};

// ".notes.md.4242.nolva-save~", then ".notes.md.4242-1.nolva-save~", ...
// A file name too long for the whole to fit the system's limit is cut at a
// character, so that every name a file may have can be saved.
std::string temp_file_name(std::string_view file_name, std::uint32_t attempt);
std::string temp_file_name(std::string_view file_name, std::uint32_t attempt, std::uint32_t process_id,
                           NameRules rules = kNativeNameRules);

// The pad's names: "{name}.{pid}.tmp", then "{name}.{pid}.{n}.tmp".
std::string pad_temp_name(std::string_view note_name, std::uint32_t process_id, std::uint32_t attempt);

// What a temporary's name says: the name it was to take (cut, for a name
// too long to fit whole) and the process that made it; none for a name
// temp_file_name does not give.
struct TempName {
  std::string target;
  std::uint32_t process_id = 0;
};
std::optional<TempName> parse_temp_file_name(std::string_view name);
// The process that made a pad temporary of `note_name`; none for any other
// name.
std::optional<std::uint32_t> pad_temp_process(std::string_view note_name, std::string_view name);

// A temporary beside `target` holding `data`, held open and not yet
// flushed, under the first free name. Nothing else is touched: a name that looks like a
// temporary may be another machine's save in progress on a shared folder, or
// a file someone keeps, so what a crashed run left stays where it is, hidden
// by its leading dot. `mode` is the new file's permission before the umask:
// 0600 for what must stay private, and for a temporary that will replace a
// file, which takes that file's permissions only as it is put in place, so
// that a private file's text is never readable by others in between.
// The copies in drafts are written so, and put in place by
// place_then_flush below before they are flushed: an end or a kill while a
// flush stalls (a hung network disk) then finds the text under its own
// name. An end that comes while the temporary is being written removes it;
// once its text is whole the end leaves it, as it may be the only copy of
// the text on the disk.
std::expected<TempFileGuard, platform::SysError> write_temp_file(const std::filesystem::path& target,
                                                                 std::string_view data, unsigned mode = 0666);
// The same for replace_file and move_file below, which flush it through its
// handle before it is put in place. An end removes it whole or not, like the
// pad's below: the editor keeps its text in a recovery copy before it saves,
// and the end's keeper keeps the pad's, so none is ever held by such a
// temporary alone.
std::expected<TempFileGuard, platform::SysError> write_held_temp_file(const std::filesystem::path& target,
                                                                      std::string_view data, unsigned mode = 0666);
// The same in `dir` with the pad's names, put in place by place_then_flush.
std::expected<TempFileGuard, platform::SysError> write_pad_temp_file(const std::filesystem::path& dir,
                                                                     std::string_view note_name,
                                                                     std::uint32_t process_id, std::string_view data);

// Why `place` below failed: the system's error, and the name it was giving
// the temporary then.
struct PlaceFailure {
  platform::SysError error;
  std::filesystem::path target;
};
using PlaceBy =
    std::function<std::expected<std::filesystem::path, PlaceFailure>(const std::filesystem::path& temporary)>;

// A temporary put in place: its name there, and the error of a flush that
// failed once it was (the folder's or its own). The file is at its name
// either way, and its writer's; only a crash of the system may yet lose it.
struct Placed {
  std::filesystem::path path;
  std::optional<platform::SysError> flush_error;
};

// Puts a written temporary in place by `place` (platform::rename_replacing
// or move_file by path, which flush the folder), which gives the name it
// gave, then flushes the file and closes it. Once placed the guard is
// disarmed. A failure of `place` that leaves the temporary gone from its own
// name came from the folder's flush, after the naming: the file is placed
// then too. The error only when nothing was put in place.
std::expected<Placed, platform::SysError> place_then_flush(TempFileGuard& temporary, const PlaceBy& place);

struct FileReplaceOutcome {
  struct Replaced {
    // The old file's owner or group that the new one could not take, and
    // the set-id bits it lost with them.
    std::optional<platform::OwnerNotKept> owner_not_kept;
    unsigned set_id_bits_dropped = 0;
    // The old file's other names (hard links), which keep the old text.
    std::uint64_t other_names = 0;
    // The old file's extended attributes that could not be carried over,
    // and whether its capabilities were left behind.
    std::optional<platform::Replacement::AttributesNotCarried> attributes_not_carried;
    bool capabilities_dropped = false;
  };
  struct Failed {
    platform::SysError error;
  };
  // The system moved the target away but could not put the temporary in its
  // place (only Windows reports this).
  struct NotMoved {
    bool target_moved_aside = false;
    platform::SysError error;
  };
  std::variant<Replaced, Failed, NotMoved> result;

  bool replaced() const { return std::holds_alternative<Replaced>(result); }
};

// Puts a held temporary in place of an existing target, which keeps its
// permissions, and flushes the folder. `TemporaryReplaced` when the
// temporary's name no longer leads to it: nothing is renamed, and the guard
// is disarmed, as the file at the name is not this process's to remove.
FileReplaceOutcome replace_file(TempFileGuard& temporary, const std::filesystem::path& target);
// Gives the held temporary the target's name only when nothing has it yet.
std::expected<void, platform::SysError> move_file(TempFileGuard& temporary, const std::filesystem::path& target);

// The Windows form of a path handed to the system: UTF-16, a verbatim
// prefix for 248 code units or more on a drive or share, NUL-terminated.
std::u16string verbatim_wide_path(std::string_view path);

// Why a put-in-place kept failing: the target refuses writing, or some
// program holds it.
struct WriteFailure {
  enum class Kind : std::uint8_t { PermissionDenied, HeldOpen };
  Kind kind = Kind::HeldOpen;
  platform::SysError error;
};
// A permission error is checked by opening the target for writing (never
// creating or truncating it): refused again means permission denied.
WriteFailure classify_write_failure(const std::filesystem::path& target, const platform::SysError& error);

}  // namespace nolva::disk
