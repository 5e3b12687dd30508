// Files for reading and saving: system errors sorted into the classes the
// program reacts to, attributes with and without following links, the
// canonical form of a path, bounded reads, create-new writes, the two
// put-in-place calls and owner-only folders. Folder listings are dir.hpp,
// watching is change_notifier.hpp; what a save means is disk/'s.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/process.hpp"

namespace nolva::platform {

// The kinds of system error the program tells apart; everything else is
// `Other`. On POSIX: ENOENT/ENOTDIR/ENAMETOOLONG/ELOOP are not found,
// EACCES/EPERM permission denied, EISDIR is a directory, EEXIST already
// exists, EBUSY/ETXTBSY a sharing violation, EXDEV another device.
// `NotRegularFile` and `TooLarge` come from read_regular_file alone,
// `TemporaryReplaced` from putting a held file in place.
enum class ErrorClass : std::uint8_t {
  Other,
  NotFound,
  PermissionDenied,
  IsDirectory,
  AlreadyExists,
  SharingViolation,
  NotRegularFile,
  TooLarge,
  CrossDevice,
  TemporaryReplaced,
};

ErrorClass classify_error_number(int error_number);

// A failed system call: its class, its number and the system's text,
// "{message} (os error N)".
struct SysError {
  ErrorClass kind = ErrorClass::Other;
  int code = 0;
  std::string text;

  const std::string& describe() const { return text; }
  bool is(ErrorClass k) const { return kind == k; }
};

SysError sys_error(int error_number);
// The error a standard library call reported, in the system's numbering.
SysError sys_error(const std::error_code& ec);
// "Not a directory": a path that should lead through a folder meets a file.
SysError not_a_directory_error();
// A pipe, a device or anything else that is neither a file nor a folder.
inline SysError not_regular_file_error() { return SysError{ErrorClass::NotRegularFile, 0, "Not a regular file"}; }
// Whether the error is that of following links that lead back to
// themselves ("not found" by its class, as everything that leads nowhere).
bool is_link_loop(const SysError& error);
// A file longer than a reader takes: its size and the limit.
inline SysError too_large_error(std::uint64_t size, std::uint64_t limit) {
  return SysError{ErrorClass::TooLarge, 0,
                  "File too large (" + std::to_string(size) + " bytes, more than " + std::to_string(limit) + ")"};
}

enum class FileKind : std::uint8_t { Regular, Directory, Link, Other };

struct FileAttributes {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
  // No one may write it (no write bit at all): the stand-in for Windows'
  // read-only attribute, which a save respects even where it could replace.
  bool read_only = false;
};

// What the file system says about a path; `follow_links` false describes a
// link itself.
std::expected<FileAttributes, SysError> file_attributes(const std::filesystem::path& p, bool follow_links);

// The canonical absolute form of an existing path, every link followed;
// fails with the system's error, "not found" for a missing path or a link to
// nothing.
std::expected<std::filesystem::path, SysError> canonical_path(const std::filesystem::path& p);

// At most `limit` bytes from the start of a file opened for reading only.
// Never creates anything and never waits on a pipe or device.
std::expected<std::string, SysError> read_file_prefix(const std::filesystem::path& p, std::size_t limit);
// The same into `out`, whose storage is reused: a caller reading many files
// one after another allocates once.
std::expected<void, SysError> read_file_prefix_into(const std::filesystem::path& p, std::size_t limit, std::string& out);

// What tells one version of a file from another without reading it: when
// none of these changed, the file holds the bytes it held.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at `p`, links followed; none for anything
// else (missing, a folder, a pipe, a device).
std::optional<FileIdentity> regular_file_identity(const std::filesystem::path& p);

struct RegularFile {
  std::string bytes;
  FileIdentity identity;  // of the file as opened; its size is the whole size
};

enum class OverLimit : std::uint8_t {
  Cut,     // a longer file gives its first `max_bytes`
  Refuse,  // a longer file is refused as `TooLarge` before a byte is read
};

// A file that lies in a repository or a folder someone else fills (ignore
// files, git's small files, session records, the pad, recovery copies, the
// configuration): read only when it is a regular file, so that a pipe, a
// terminal or another device in its place is passed over at once rather than
// waited on or read from. Opened without blocking and without becoming the
// controlling terminal; anything else is `NotRegularFile` (a folder is
// `IsDirectory`), unread.
std::expected<RegularFile, SysError> read_regular_file(const std::filesystem::path& p, std::size_t max_bytes,
                                                       OverLimit over = OverLimit::Cut);
// The same, the bytes alone: at most `max_bytes` of them.
inline std::expected<std::string, SysError> read_regular_bytes(const std::filesystem::path& p,
                                                              std::size_t max_bytes) {
  auto got = read_regular_file(p, max_bytes);
  if (!got) return std::unexpected(std::move(got.error()));
  return std::move(got->bytes);
}

// Whether the file at `p` can be opened for writing: opened without
// creating or truncating it, and closed again at once.
std::expected<void, SysError> probe_writable(const std::filesystem::path& p);

// Creates a file that must not exist yet with `mode` (before the umask),
// writes all of `data` and flushes it to the disk. On Windows a mode without
// group or other bits makes the file the current user's alone (see
// is_owner_only); any other mode takes the folder's inherited security. On any failure after the
// creation the file is removed again. Never follows a link at `p`.
std::expected<void, SysError> write_new_file(const std::filesystem::path& p, std::string_view data,
                                             unsigned mode = 0666);

// A file this process made and still holds open. Everything a save does to
// its temporary (owner, permissions, attributes, the flush) is done through
// this handle, and the name is checked to lead to it just before it is put
// in place: in a folder others may write, another file can be put at the
// temporary's name at any moment, and nothing may be done to that one.
class HeldFile {
 public:
  HeldFile() = default;
  HeldFile(std::filesystem::path path, std::intptr_t handle) noexcept : path_(std::move(path)), handle_(handle) {}
  HeldFile(HeldFile&& o) noexcept : path_(std::move(o.path_)), handle_(o.handle_) { o.handle_ = kNone; }
  HeldFile& operator=(HeldFile&& o) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile() { close(); }

  const std::filesystem::path& path() const { return path_; }
  std::intptr_t handle() const { return handle_; }
  bool open() const { return handle_ != kNone; }
  // Whether the name still leads to this file (false once closed).
  bool at_its_name() const;
  void close() noexcept;
  // Gives up the handle without closing it.
  std::intptr_t release() noexcept {
    const std::intptr_t h = handle_;
    handle_ = kNone;
    return h;
  }

  static constexpr std::intptr_t kNone = -1;

 private:
  std::filesystem::path path_;
  std::intptr_t handle_ = kNone;
};

class NotedTemporary;

// As write_new_file, but the file stays open, and its data is flushed only
// when it is put in place (replace_file and move_file below), after what is
// done to it there. On any failure the file is removed and closed.
// Where the system can (Linux's O_TMPFILE), the file is made with no name in
// `p`'s folder, written, and given the name last: a process that ends before
// then leaves nothing, even where the system finishes a call only after the
// process has gone (a file system frozen under a create). Elsewhere
// (Windows, a file system that cannot) it is made at `p` and written there.
// A file made with no name that the system will not then name (a kernel
// that refuses the link by descriptor to an unprivileged process, with no
// /proc for the other link) is made at `p` after all, and the file system
// is remembered, so that its later files are made at their names at once.
// A `noted` temporary (NotedTemporary::before_naming) is named only as its
// note lets it: once the end has begun removing temporaries it is not, and
// the call fails as cancelled.
std::expected<HeldFile, SysError> create_held_file(const std::filesystem::path& p, std::string_view data,
                                                   unsigned mode = 0666, NotedTemporary* noted = nullptr);
// The rest of write_new_file for a file `create_held_file` wrote: flushed and
// closed; on failure removed and closed.
std::expected<void, SysError> finish_new_file(HeldFile& file);
// For a file `create_held_file` wrote and the caller has since put in place
// as `placed` (rename_replacing, move_file by path): flushed and closed,
// and left there whatever the outcome. A copy placed before its flush is
// found under its name when that flush stalls (a hung disk) and the
// process is ended or killed meanwhile.
std::expected<void, SysError> flush_placed_file(HeldFile& file, const std::filesystem::path& placed);

// The user and group a file belongs to, in the system's numbers. Windows
// says "not supported": there ReplaceFileW keeps a replaced file's owner.
struct FileOwner {
  std::uint32_t user = 0;
  std::uint32_t group = 0;
  friend bool operator==(const FileOwner&, const FileOwner&) = default;
};
std::expected<FileOwner, SysError> file_owner(const std::filesystem::path& p);

// The owner or group of a replaced file that the new one could not take
// (only a privileged process may give a file to another user, and only a
// member to another group): which of them, and the system's refusal.
struct OwnerNotKept {
  bool user = false;
  bool group = false;
  SysError error;
};

// What a replacement in place could not take from the file it replaced.
struct Replacement {
  // The new file is the saving user's rather than the old one's owner's.
  std::optional<OwnerNotKept> owner_not_kept;
  // The set-user-id and set-group-id bits (POSIX 04000, 02000) the old file
  // had and the new one does not, as it is no longer the old owner's.
  unsigned set_id_bits_dropped = 0;
  // The old file's other names (hard links), which keep the old contents.
  std::uint64_t other_names = 0;
  // The old file's extended attributes (POSIX: user attributes, access
  // lists, security labels and the like) that could not be carried over,
  // by name, with the first error; no names when they could not even be
  // listed. The new file is in place without them and with all the others.
  struct AttributesNotCarried {
    std::vector<std::string> names;
    SysError error;
  };
  std::optional<AttributesNotCarried> attributes_not_carried;
  // The old file's capabilities (security.capability), left behind on
  // purpose: a changed program never keeps them.
  bool capabilities_dropped = false;
};

// Puts `from` in place of `to` in one step (replacing `to` when it exists)
// and flushes the folder so the new name survives a crash. `from` first takes
// the owner and group, the permissions and the extended attributes of an
// existing `to`, as a file edited in place would keep them; its access list
// is the old file's, and none where the old file had none (the folder's
// default list stays off it). An owner or attributes that cannot be carried
// do not stop the replacement (a program that cannot keep its owner loses
// its set-id bits); an access list that cannot be taken off does. Windows'
// ReplaceFileW carries them itself, the security descriptor too. Then `from`
// is flushed, and `TemporaryReplaced` is returned, nothing renamed, when its
// name no longer leads to it. It is closed once in place.
std::expected<Replacement, SysError> replace_file(HeldFile& from, const std::filesystem::path& to);
// Windows' ReplaceFileW can fail halfway: the new file could not take the
// target's name, with the target still in place (false) or already moved
// aside (true). None for any other error, and always none on POSIX.
std::optional<bool> replacement_moved_aside(const SysError& error);
// The same without taking anything from `to`.
std::expected<void, SysError> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives `from` the name `to` only when nothing has that name: a file created
// meanwhile is never overwritten ("already exists"). The folder is flushed.
std::expected<void, SysError> move_file(const std::filesystem::path& from, const std::filesystem::path& to);
// The same for a held file, flushed first and checked to be at its name as
// replace_file does; closed once moved.
std::expected<void, SysError> move_file(HeldFile& from, const std::filesystem::path& to);

// A failed write over an existing file: the error, and whether the file was
// changed before it (it then holds part of the new contents).
struct InPlaceFailure {
  SysError error;
  bool changed = false;
};
// Writes `data` over the existing regular file `p` and flushes it: for a file
// the system will not let be replaced (a file mounted onto another, one in a
// folder the user may not change). Room for the data is asked for first
// where the file system can reserve it, so a full disk mostly fails before a
// byte is changed. Never creates a file nor follows a link at `p`.
// What a write in place took from the file, as the system takes it from a
// file changed by a user without the privilege to keep it: the set-user-id
// and set-group-id bits (04000, 02000), and the capabilities.
struct InPlaceWrite {
  unsigned set_id_bits_dropped = 0;
  bool capabilities_dropped = false;
};
std::expected<InPlaceWrite, InPlaceFailure> write_in_place(const std::filesystem::path& p, std::string_view data);

// The folder lets no name in it be removed or renamed (POSIX: the
// append-only or immutable attribute), so a temporary made there could
// never go again. False where the system has no such attribute or will not
// say.
bool folder_keeps_names(const std::filesystem::path& dir);

// A file made in the folder by create_held_file is written before it has a
// name (Linux, where the file system makes files with no name); false where
// it is made at its name.
bool folder_makes_unnamed_files(const std::filesystem::path& dir);

// Removes a file (not a folder).
std::expected<void, SysError> remove_file(const std::filesystem::path& p);

// A file's extended attributes, the link itself when `p` is one, in the
// system's order; none on a file system without them, and always none on
// Windows, where ReplaceFileW carries a file's own.
struct ExtendedAttribute {
  std::string name;
  std::string value;
  friend bool operator==(const ExtendedAttribute&, const ExtendedAttribute&) = default;
};
std::expected<std::vector<ExtendedAttribute>, SysError> extended_attributes(const std::filesystem::path& p);
std::expected<void, SysError> set_extended_attribute(const std::filesystem::path& p, std::string_view name,
                                                     std::string_view value);

// A new folder in the system's folder for temporaries (env.hpp), named
// `prefix` and a part no folder there had, the current user's alone: for
// scratch files of this process that no one else may read or replace.
std::expected<std::filesystem::path, SysError> create_private_temp_dir(std::string_view prefix);

// Gives a held file the modified time `modified_ns` (nanoseconds since 1970,
// as FileIdentity gives it), to the system's precision: a copy that must
// look as old as its original.
std::expected<void, SysError> set_modified_time(const HeldFile& file, std::int64_t modified_ns);

// Creates the folder and any missing parents; the folders made here are the
// owner's alone (0700). An existing folder is left as it is.
std::expected<void, SysError> create_private_dirs(const std::filesystem::path& p);

// Whether only the current user may reach the file or folder, as
// create_private_dirs and a write_new_file mode without group or other bits
// leave it: no group or other permission bits on POSIX; on Windows an
// access list that grants the current user (and the system account) alone.
std::expected<bool, SysError> is_owner_only(const std::filesystem::path& p);

// Whether the file itself (a link is not followed) is this user's own: its
// owner on POSIX; on Windows, where the drafts and scratch folders lie in
// the user's own profile, a file whose access list lets in this user alone.
bool owned_by_this_user(const std::filesystem::path& p);

std::uint32_t current_process_id();
// False only when the system says no such process exists.
bool process_exists(std::uint32_t pid);
// When the process with this id started, in the system's own units (clock
// ticks since boot from /proc on Linux, the creation time on Windows): with
// the id it tells a process from a later one given the same id. None when the
// system will not say.
std::optional<std::uint64_t> process_start_time(std::uint32_t pid);
// The PID namespace this process's ids belong to: ids and start times of
// another namespace (a container on the same home folder) name other
// processes here. Linux tells it by the device and inode of
// /proc/self/ns/pid. None where the system will not say (no /proc), and on
// Windows, whose process ids are system-wide.
struct PidNamespace {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const PidNamespace&, const PidNamespace&) = default;
};
std::optional<PidNamespace> pid_namespace();

// The error of a temporary whose name leads to another file by the time it
// is put in place.
SysError temporary_replaced_error();

// Test seam: the system calls that write a file and put it in place, told
// in the order they are made to an observer a test installs. Unset, each
// costs one load. Every call is told by the one function that makes it, so
// a call left out is missing from what the observer sees.
// A file made with no name is created and written under its folder's path
// and then told as Name, by the name it is given.
enum class FileCall : std::uint8_t { Create, Write, Flush, Close, Rename, FlushFolder, Name };
class FileCallObserver {
 public:
  // After each call that succeeded: the file made, written, flushed or
  // closed; for Rename and FlushFolder the new name. `bytes` is what a
  // write took.
  virtual void made(FileCall call, const std::filesystem::path& p, std::size_t bytes) = 0;
  // Before each flush of a file or folder (`p` as `made` gives it), on the
  // flushing thread: a test holds a flush here as a hung disk does.
  virtual void flushing(FileCall /*call*/, const std::filesystem::path& /*p*/) {}
  // Then: an error number fails that flush as a failing disk would (EIO,
  // ENOSPC; on Windows a system error code, and only a file's flush, as
  // there a folder's is one call with the move); 0 lets it run.
  virtual int refuse_flush(FileCall /*call*/, const std::filesystem::path& /*p*/) { return 0; }
  // Before each file is made, named `p` or to be: a test ends the process
  // here as a call held by a frozen disk lets the end come first.
  virtual void creating(const std::filesystem::path& /*p*/) {}
  // At most this much of the `wanted` bytes goes to the next write: less
  // makes it short, as a signal can; 0 makes it write nothing.
  virtual std::size_t write_limit(std::size_t wanted) { return wanted; }
  // Whether the extended attribute `name` may be set on a file: false fails
  // the call as a file system that does not take it would.
  virtual bool takes_attribute(std::string_view /*name*/) { return true; }
  // Whether a file may be given another owner or group: false fails the
  // call as it fails for a user without the privilege.
  virtual bool takes_owner() { return true; }
  // The naming of a file made with no name, by the link through /proc
  // (`by_descriptor` false) or by its descriptor: an error number fails it
  // as the system would (ENOENT for the first where /proc is absent, and
  // for the second where the kernel refuses it to an unprivileged process);
  // 0 lets it run.
  virtual int refuse_naming(bool /*by_descriptor*/) { return 0; }

 protected:
  ~FileCallObserver() = default;
};
void set_file_call_observer(FileCallObserver* observer);

// Test seam: runs `body` in a forked copy of this process and waits for it;
// the child ends with code 0 after `body` unless something ends it sooner.
std::expected<ProcessExit, std::string> run_in_forked_child(const std::function<void()>& body);
// Test seams for saves by another user: the user and group of the account
// with that name (none when there is none, and on Windows); a file given to
// them; this process (a forked child) made that user and group alone. The
// last two need privilege.
std::optional<FileOwner> account_of(std::string_view user_name);
std::expected<void, SysError> set_file_owner(const std::filesystem::path& p, const FileOwner& owner);
std::expected<void, SysError> act_as(const FileOwner& account);
// Test seam: this process (a forked child) sees an empty folder at /proc,
// as in a container or a chroot without it. Needs privilege; "not
// supported" on Windows.
std::expected<void, SysError> hide_proc_folder();
// Ends this process at once with SIGKILL, as a crash would.
[[noreturn]] void kill_self();
// Test seam: sends `sig` to this process as another program would, to the
// process rather than to the calling thread.
void signal_self(int sig);

}  // namespace nolva::platform
