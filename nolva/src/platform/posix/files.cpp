// POSIX side of reading and saving files.
#include "platform/files.hpp"
#include "platform/end_keeper_thread.hpp"
#include "platform/env.hpp"
#include "platform/temporaries.hpp"

#include "nolva_pty/descendants.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <linux/falloc.h>
#include <linux/fs.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <charconv>
#include <string_view>
#include <vector>

#include "platform/fs.hpp"

namespace nolva::platform {

namespace {

std::atomic<FileCallObserver*> file_call_observer{nullptr};

void made(FileCall call, const std::filesystem::path& p, std::size_t bytes = 0) {
  if (auto* observer = file_call_observer.load(std::memory_order_acquire)) observer->made(call, p, bytes);
}

std::unexpected<SysError> failed(int error_number) { return std::unexpected(sys_error(error_number)); }

// The calls of writing and placing a file, each told to the observer when it
// succeeded; they keep errno as the call left it.

void creating(const std::filesystem::path& p) {
  if (auto* observer = file_call_observer.load(std::memory_order_acquire)) observer->creating(p);
}

int create_new(const std::filesystem::path& p, unsigned mode) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode_t(mode));
  if (fd >= 0) made(FileCall::Create, p);
  return fd;
}

// A file with no name in `dir`, told by the folder's path; -1 with errno
// EOPNOTSUPP, EISDIR or EINVAL where the system or the file system cannot
// make one.
int create_unnamed(const std::filesystem::path& dir, unsigned mode) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode_t(mode));
  if (fd >= 0) made(FileCall::Create, dir);
  return fd;
}

bool cannot_be_unnamed(int error_number) {
  return error_number == EOPNOTSUPP || error_number == EISDIR || error_number == EINVAL;
}

// Gives the unnamed file `fd` the name `p`, never over another file. The
// link through /proc is what any user may make; without /proc, the link by
// the descriptor itself, which older systems let only the privileged make.
int name_unnamed(int fd, const std::filesystem::path& p) {
  auto* observer = file_call_observer.load(std::memory_order_acquire);
  const auto link = [&](bool by_descriptor) {
    if (const int refused = observer ? observer->refuse_naming(by_descriptor) : 0; refused != 0) {
      errno = refused;
      return -1;
    }
    if (by_descriptor) return ::linkat(fd, "", AT_FDCWD, p.c_str(), AT_EMPTY_PATH);
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, self, AT_FDCWD, p.c_str(), AT_SYMLINK_FOLLOW);
  };
  int r = link(false);
  if (r != 0 && errno == ENOENT) r = link(true);
  if (r == 0) made(FileCall::Name, p);
  return r;
}

// File systems whose files made with no name this process could not name:
// their files are made at their names from the first refusal on, rather
// than written twice each time. Lock-free, as the end's keeper saves while
// the other threads may be anywhere; a full table only costs those writes.
constexpr std::size_t kRefusingDevices = 8;
std::atomic<bool> any_refusing{false};
// A device's number plus one; 0 is a free entry.
std::atomic<std::uint64_t> refusing_devices[kRefusingDevices];

std::optional<std::uint64_t> device_entry(const std::filesystem::path& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || std::uint64_t(st.st_dev) == UINT64_MAX) return std::nullopt;
  return std::uint64_t(st.st_dev) + 1;
}

bool names_refused_in(const std::filesystem::path& dir) {
  if (!any_refusing.load(std::memory_order_acquire)) return false;
  const auto entry = device_entry(dir);
  if (!entry) return false;
  for (const auto& device : refusing_devices)
    if (device.load(std::memory_order_acquire) == *entry) return true;
  return false;
}

void remember_names_refused(const std::filesystem::path& dir) {
  const auto entry = device_entry(dir);
  if (!entry) return;
  for (auto& device : refusing_devices) {
    std::uint64_t seen = 0;
    if (device.compare_exchange_strong(seen, *entry) || seen == *entry) {
      any_refusing.store(true, std::memory_order_release);
      return;
    }
  }
}

ssize_t write_some(int fd, const std::filesystem::path& p, const char* data, std::size_t size) {
  if (auto* observer = file_call_observer.load(std::memory_order_acquire))
    size = std::min(size, observer->write_limit(size));
  const ssize_t n = ::write(fd, data, size);
  if (n >= 0) made(FileCall::Write, p, std::size_t(n));
  return n;
}

// Tells the observer of a flush about to be made: 0, or the error number it
// fails the flush with.
int flushing(FileCall call, const std::filesystem::path& p) {
  auto* observer = file_call_observer.load(std::memory_order_acquire);
  if (!observer) return 0;
  observer->flushing(call, p);
  return observer->refuse_flush(call, p);
}

// The end's keeper waits for no flush (end_keeper_thread.hpp): its writes
// are in the system's cache, which outlives the process.
int flush_file(int fd, const std::filesystem::path& p) {
  if (on_end_keeper_thread()) return 0;
  if (const int refused = flushing(FileCall::Flush, p); refused != 0) {
    errno = refused;
    return -1;
  }
  const int r = ::fsync(fd);
  if (r == 0) made(FileCall::Flush, p);
  return r;
}

int close_file(int fd, const std::filesystem::path& p) {
  const int r = ::close(fd);
  if (r == 0) made(FileCall::Close, p);
  return r;
}

int rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int r = ::rename(from.c_str(), to.c_str());
  if (r == 0) made(FileCall::Rename, to);
  return r;
}

// A rename that fails when `to` exists; errno EINVAL or ENOSYS where the
// file system cannot do that in one step.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int r = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (r == 0) made(FileCall::Rename, to);
  return r;
}

// The same by a hard link, which fails when the name is taken, and then the
// old name goes.
int link_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int r = ::link(from.c_str(), to.c_str());
  if (r == 0) {
    ::unlink(from.c_str());
    made(FileCall::Rename, to);
  }
  return r;
}

// A descriptor closed on every path out of a function.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::expected<void, SysError> sync_folder_of(const std::filesystem::path& p) {
  if (on_end_keeper_thread()) return {};
  if (const int refused = flushing(FileCall::FlushFolder, p); refused != 0) return failed(refused);
  auto dir = p.parent_path();
  if (dir.empty()) dir = ".";
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.fd < 0) return failed(errno);
  // Some file systems cannot flush a folder; the rename itself has happened.
  if (::fsync(fd.fd) != 0 && errno != EINVAL && errno != EROFS) return failed(errno);
  made(FileCall::FlushFolder, p);
  return {};
}

// What a call that fills a buffer gives, asked for its size first and
// asked again when the value grew in between.
template <class Call>
std::expected<std::string, int> sized_read(Call call) {
  for (int tries = 0; tries < 4; ++tries) {
    const ssize_t size = call(nullptr, 0);
    if (size < 0) return std::unexpected(errno);
    std::string out(std::size_t(size), '\0');
    if (size == 0) return out;
    const ssize_t n = call(out.data(), out.size());
    if (n >= 0) {
      out.resize(std::size_t(n));
      return out;
    }
    if (errno != ERANGE) return std::unexpected(errno);
  }
  return std::unexpected(ERANGE);
}

std::expected<std::string, int> attribute_names(const std::filesystem::path& p) {
  return sized_read([&](char* buf, std::size_t n) { return ::llistxattr(p.c_str(), buf, n); });
}

std::expected<std::string, int> attribute_value(const std::filesystem::path& p, const char* name) {
  return sized_read([&](char* buf, std::size_t n) { return ::lgetxattr(p.c_str(), name, buf, n); });
}

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::Link;
  return FileKind::Other;
}

}  // namespace

ErrorClass classify_error_number(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ErrorClass::NotFound;
    case EACCES:
    case EPERM:
      return ErrorClass::PermissionDenied;
    case EISDIR:
      return ErrorClass::IsDirectory;
    case EEXIST:
      return ErrorClass::AlreadyExists;
    case EBUSY:
    case ETXTBSY:
      return ErrorClass::SharingViolation;
    case EXDEV:
      return ErrorClass::CrossDevice;
    default:
      return ErrorClass::Other;
  }
}

SysError sys_error(int error_number) {
  return SysError{classify_error_number(error_number), error_number, os_error_text(error_number)};
}

SysError sys_error(const std::error_code& ec) { return sys_error(ec.value()); }

SysError not_a_directory_error() { return sys_error(ENOTDIR); }

std::optional<bool> replacement_moved_aside(const SysError&) { return std::nullopt; }

bool is_link_loop(const SysError& error) { return error.code == ELOOP; }

std::expected<std::vector<ExtendedAttribute>, SysError> extended_attributes(const std::filesystem::path& p) {
  auto names = attribute_names(p);
  if (!names) {
    if (names.error() == EOPNOTSUPP) return std::vector<ExtendedAttribute>{};
    return failed(names.error());
  }
  std::vector<ExtendedAttribute> out;
  for (std::size_t start = 0; start < names->size();) {
    const std::size_t end = std::min(names->find('\0', start), names->size());
    std::string name = names->substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    auto value = attribute_value(p, name.c_str());
    if (!value) {
      if (value.error() == ENODATA) continue;
      return failed(value.error());
    }
    out.push_back(ExtendedAttribute{std::move(name), std::move(*value)});
  }
  return out;
}

std::expected<void, SysError> set_extended_attribute(const std::filesystem::path& p, std::string_view name,
                                                     std::string_view value) {
  if (::lsetxattr(p.c_str(), std::string(name).c_str(), value.data(), value.size(), 0) != 0) return failed(errno);
  return {};
}

std::expected<FileAttributes, SysError> file_attributes(const std::filesystem::path& p, bool follow_links) {
  struct stat st;
  const int r = follow_links ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st);
  if (r != 0) return failed(errno);
  return FileAttributes{kind_of(st.st_mode), std::uint64_t(st.st_size), (st.st_mode & 0222) == 0};
}

std::expected<std::filesystem::path, SysError> canonical_path(const std::filesystem::path& p) {
  if (p.empty()) return failed(ENOENT);
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) return failed(errno);
  std::filesystem::path out(r);
  std::free(r);
  return out;
}

std::expected<void, SysError> read_file_prefix_into(const std::filesystem::path& p, std::size_t limit, std::string& out) {
  out.clear();
  // Non-blocking so that a pipe or device put in the file's place cannot
  // hold the caller; it changes nothing for a regular file.
  Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.fd < 0) return failed(errno);
  // Read straight into `out`, sized by the file's length unless its storage
  // already holds the limit. Not zero-filled: only what read() wrote is kept.
  const auto grow = [&out](std::size_t to) { out.resize_and_overwrite(to, [](char*, std::size_t n) { return n; }); };
  std::size_t first = limit;
  if (out.capacity() < limit) {
    first = std::min(limit, std::size_t(1) << 16);
    struct stat st;
    if (::fstat(fd.fd, &st) == 0 && S_ISREG(st.st_mode)) first = std::min(limit, std::size_t(st.st_size) + 1);
  }
  grow(first);
  std::size_t used = 0;
  while (used < limit) {
    if (used == out.size()) grow(std::min(limit, out.size() * 2 + 4096));
    const ssize_t n = ::read(fd.fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;
      out.clear();
      return failed(errno);
    }
    if (n == 0) break;
    used += std::size_t(n);
  }
  out.resize(used);
  return {};
}

namespace {

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                      std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::unexpected<SysError> refused_kind(mode_t mode) {
  if (S_ISDIR(mode)) return failed(EISDIR);
  return std::unexpected(not_regular_file_error());
}

}  // namespace

std::optional<FileIdentity> regular_file_identity(const std::filesystem::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return identity_of(st);
}

std::expected<RegularFile, SysError> read_regular_file(const std::filesystem::path& p, std::size_t max_bytes,
                                                       OverLimit over) {
  // Asked first by name, so that a device is not even opened (opening some
  // has effects of its own); asked again of the open file, which may have
  // been put in place meanwhile.
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) return refused_kind(st.st_mode);
  if (over == OverLimit::Refuse && std::uint64_t(st.st_size) > max_bytes)
    return std::unexpected(too_large_error(std::uint64_t(st.st_size), max_bytes));
  Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.fd < 0) return failed(errno);
  if (::fstat(fd.fd, &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) return refused_kind(st.st_mode);
  RegularFile out{std::string(), identity_of(st)};
  const std::uint64_t size = out.identity.size;
  if (over == OverLimit::Refuse && size > max_bytes) return std::unexpected(too_large_error(size, max_bytes));
  // One byte more than allowed tells a file that grew past the limit since.
  const std::size_t want = over == OverLimit::Refuse ? max_bytes + (max_bytes < SIZE_MAX ? 1 : 0) : max_bytes;
  out.bytes.resize(std::size_t(std::min<std::uint64_t>(want, size + 1)));
  std::size_t used = 0;
  while (used < want) {
    if (used == out.bytes.size()) out.bytes.resize(std::min(want, out.bytes.size() * 2 + 4096));
    const ssize_t n = ::read(fd.fd, out.bytes.data() + used, out.bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    if (n == 0) break;
    used += std::size_t(n);
  }
  out.bytes.resize(used);
  if (over == OverLimit::Refuse && used > max_bytes) return std::unexpected(too_large_error(used, max_bytes));
  return out;
}

std::expected<void, SysError> probe_writable(const std::filesystem::path& p) {
  Fd fd(::open(p.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.fd < 0) return failed(errno);
  return {};
}

namespace {

// 0, or the error number of the write that failed.
int write_all(int fd, const std::filesystem::path& p, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write_some(fd, p, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    done += std::size_t(n);
  }
  return 0;
}

// Gives the name `p` by `give` (a create or a link: -1 with errno when it
// fails) as the note lets it: false with errno ECANCELED when the end has
// passed, the name then never given or removed again.
// A naming that fails gives the note back as it was, so another road may
// name the file under the same order.
template <class Give>
bool name_as_noted(NotedTemporary& noted, const std::filesystem::path& p, Give give) {
  if (!noted.begin_naming()) {
    errno = ECANCELED;
    return false;
  }
  if (give() < 0) {
    const int err = errno;
    errno = noted.naming_failed() ? err : ECANCELED;
    return false;
  }
  if (noted.name_given()) return true;
  ::unlink(p.c_str());
  errno = ECANCELED;
  return false;
}

}  // namespace

std::expected<HeldFile, SysError> create_held_file(const std::filesystem::path& p, std::string_view data,
                                                   unsigned mode, NotedTemporary* noted) {
  NotedTemporary unnoted;
  NotedTemporary& note = noted ? *noted : unnoted;
  const std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  creating(p);
  bool naming_refused = false;
  if (!names_refused_in(dir)) {
    Fd unnamed(create_unnamed(dir, mode));
    if (unnamed.fd >= 0) {
      // Nothing to remove on failure until it is named.
      if (const int err = write_all(unnamed.fd, dir, data); err != 0) return failed(err);
      if (name_as_noted(note, p, [&] { return name_unnamed(unnamed.fd, p); }))
        return HeldFile(p, std::exchange(unnamed.fd, -1));
      // A name taken is the caller's to skip, an end's pass final; any other
      // refusal is the system's, and the file is made at its name instead.
      if (errno == EEXIST || errno == ECANCELED) return failed(errno);
      naming_refused = true;
    } else if (!cannot_be_unnamed(errno)) {
      return failed(errno);
    }
  }
  Fd fd(-1);
  if (!name_as_noted(note, p, [&] { return fd.fd = create_new(p, mode); })) return failed(errno);
  if (naming_refused) remember_names_refused(dir);
  if (const int err = write_all(fd.fd, p, data); err != 0) {
    ::unlink(p.c_str());
    return failed(err);
  }
  return HeldFile(p, std::exchange(fd.fd, -1));
}

std::expected<void, SysError> write_new_file(const std::filesystem::path& p, std::string_view data, unsigned mode) {
  auto held = create_held_file(p, data, mode);
  if (!held) return std::unexpected(std::move(held.error()));
  return finish_new_file(*held);
}

std::expected<void, SysError> finish_new_file(HeldFile& file) {
  const std::filesystem::path p = file.path();
  Fd fd(int(file.release()));
  if (fd.fd < 0) return failed(EBADF);
  auto abandon = [&](int err) {
    ::unlink(p.c_str());
    return failed(err);
  };
  if (flush_file(fd.fd, p) != 0) return abandon(errno);
  // A close that fails reports a write the flush did not catch (NFS).
  if (close_file(std::exchange(fd.fd, -1), p) != 0 && errno != EINTR) return abandon(errno);
  return {};
}

std::expected<void, SysError> flush_placed_file(HeldFile& file, const std::filesystem::path& placed) {
  Fd fd(int(file.release()));
  if (fd.fd < 0) return failed(EBADF);
  if (flush_file(fd.fd, placed) != 0) return failed(errno);
  if (close_file(std::exchange(fd.fd, -1), placed) != 0 && errno != EINTR) return failed(errno);
  return {};
}

bool HeldFile::at_its_name() const {
  struct stat held, named;
  if (handle_ == kNone || ::fstat(int(handle_), &held) != 0 || ::lstat(path_.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void HeldFile::close() noexcept {
  if (handle_ == kNone) return;
  // The data was flushed before the file was put in place; a failing close
  // has nothing left to report.
  (void)close_file(int(handle_), path_);
  handle_ = kNone;
}

namespace {

int set_attribute(int fd, const std::string& name, const std::string& value) {
  if (auto* observer = file_call_observer.load(std::memory_order_acquire); observer && !observer->takes_attribute(name)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0);
}

int set_owner(int fd, uid_t user, gid_t group) {
  if (auto* observer = file_call_observer.load(std::memory_order_acquire); observer && !observer->takes_owner()) {
    errno = EPERM;
    return -1;
  }
  return ::fchown(fd, user, group);
}

// The old file's owner and group given to the new one, as far as this
// process may; none when both are kept.
std::optional<OwnerNotKept> keep_owner(int fd, const struct stat& target) {
  struct stat temp;
  if (::fstat(fd, &temp) != 0) return OwnerNotKept{true, true, sys_error(errno)};
  if (temp.st_uid == target.st_uid && temp.st_gid == target.st_gid) return std::nullopt;
  if (set_owner(fd, target.st_uid, target.st_gid) == 0) return std::nullopt;
  OwnerNotKept out{temp.st_uid != target.st_uid, temp.st_gid != target.st_gid, sys_error(errno)};
  // A member of the old file's group may still give the new one that group.
  if (out.group && set_owner(fd, uid_t(-1), target.st_gid) == 0) out.group = false;
  if (!out.user && !out.group) return std::nullopt;
  return out;
}

constexpr const char* kAccessList = "system.posix_acl_access";
constexpr std::string_view kCapabilities = "security.capability";

// The old file's extended attributes set on the new one, those it already
// holds alike left as they are. Capabilities stay behind: a write in place
// drops them too, so a changed program never keeps them. Returns the first
// error; the rest are still tried.
//
// The new file's access list is the old one's or none: a temporary made in
// a folder with a default access list inherits that list, and a file that
// had none of its own would otherwise open to the users the folder names.
// Its removal failing stops the replacement, as the file would be wider open
// than before.
struct Carried {
  std::optional<Replacement::AttributesNotCarried> not_carried;
  bool capabilities_dropped = false;
};

std::expected<Carried, SysError> carry_attributes(const std::filesystem::path& old_file, int fd) {
  auto attributes = extended_attributes(old_file);
  Carried out;
  bool list_carried = false;
  if (!attributes) {
    out.not_carried = Replacement::AttributesNotCarried{{}, std::move(attributes.error())};
  } else {
    for (const auto& [name, value] : *attributes) {
      if (name == kCapabilities) {
        out.capabilities_dropped = true;
        continue;
      }
      auto held = sized_read([&](char* buf, std::size_t n) { return ::fgetxattr(fd, name.c_str(), buf, n); });
      const bool same = held && *held == value;
      if (!same && set_attribute(fd, name, value) != 0) {
        if (!out.not_carried) out.not_carried = Replacement::AttributesNotCarried{{}, sys_error(errno)};
        out.not_carried->names.push_back(name);
        continue;
      }
      if (name == kAccessList) list_carried = true;
    }
  }
  if (!list_carried && ::fremovexattr(fd, kAccessList) != 0 && errno != ENODATA && errno != EOPNOTSUPP)
    return failed(errno);
  return out;
}

}  // namespace

std::expected<Replacement, SysError> replace_file(HeldFile& from, const std::filesystem::path& to) {
  Replacement out;
  const int fd = int(from.handle());
  if (fd < 0) return failed(EBADF);
  struct stat target;
  if (::stat(to.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
    out.other_names = target.st_nlink > 1 ? std::uint64_t(target.st_nlink - 1) : 0;
    out.owner_not_kept = keep_owner(fd, target);
    // After the owner: a change of owner may clear some of them.
    auto carried = carry_attributes(to, fd);
    if (!carried) return std::unexpected(std::move(carried.error()));
    out.attributes_not_carried = std::move(carried->not_carried);
    out.capabilities_dropped = carried->capabilities_dropped;
    // Last: a change of owner clears the set-id bits, and setting an access
    // list sets the permission bits from it. A saved script stays executable
    // and a private file stays private; the group bits are the access list's
    // mask where there is one, so the list is the old one whole. A program
    // that is now another user's is not made to run as that user.
    const mode_t kept = target.st_mode & (out.owner_not_kept ? 01777 : 07777);
    out.set_id_bits_dropped = unsigned(target.st_mode & 06000 & ~kept);
    if (::fchmod(fd, kept) != 0) return failed(errno);
  }
  if (flush_file(fd, from.path()) != 0) return failed(errno);
  if (!from.at_its_name()) return std::unexpected(temporary_replaced_error());
  // Someone able to put a file at the temporary's name between this check
  // and the rename may as well rename it over the target themselves: the
  // folder lets them. What matters is that nothing above was done to theirs.
  if (auto renamed = rename_replacing(from.path(), to); !renamed) return std::unexpected(std::move(renamed.error()));
  from.close();
  return out;
}

std::expected<void, SysError> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (rename_over(from, to) != 0) return failed(errno);
  return sync_folder_of(to);
}

std::expected<void, SysError> move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (rename_no_replace(from, to) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return failed(errno);
    if (link_no_replace(from, to) != 0) return failed(errno);
  }
  return sync_folder_of(to);
}

std::expected<void, SysError> move_file(HeldFile& from, const std::filesystem::path& to) {
  const int fd = int(from.handle());
  if (fd < 0) return failed(EBADF);
  if (flush_file(fd, from.path()) != 0) return failed(errno);
  if (!from.at_its_name()) return std::unexpected(temporary_replaced_error());
  if (auto moved = move_file(from.path(), to); !moved) return moved;
  from.close();
  return {};
}

std::expected<InPlaceWrite, InPlaceFailure> write_in_place(const std::filesystem::path& p, std::string_view data) {
  const auto refused = [](int err, bool changed) { return std::unexpected(InPlaceFailure{sys_error(err), changed}); };
  // Non-blocking so that a pipe put in the file's place cannot hold the
  // caller; it is refused below.
  Fd fd(::open(p.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.fd < 0) return refused(errno, false);
  struct stat st;
  if (::fstat(fd.fd, &st) != 0) return refused(errno, false);
  if (!S_ISREG(st.st_mode)) return std::unexpected(InPlaceFailure{not_regular_file_error(), false});
  const bool had_capabilities = ::fgetxattr(fd.fd, kCapabilities.data(), nullptr, 0) >= 0;
  // Room for the new text is taken first, so that a full disk refuses the
  // save before a byte of the file changed. What was taken past the file's
  // end stays the file's until it is truncated (even to its own size), so a
  // save that fails gives it back: a full disk takes part of the room
  // before it refuses.
  const bool reserved = data.size() > std::size_t(st.st_size);
  const auto give_back = [&] {
    if (struct stat now; reserved && ::fstat(fd.fd, &now) == 0) (void)::ftruncate(fd.fd, now.st_size);
  };
  const auto refused_given_back = [&](int err, bool changed) {
    give_back();
    return refused(err, changed);
  };
  if (reserved && ::fallocate(fd.fd, FALLOC_FL_KEEP_SIZE, 0, off_t(data.size())) != 0 &&
      (errno == ENOSPC || errno == EDQUOT))
    return refused_given_back(errno, false);
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write_some(fd.fd, p, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return refused_given_back(errno, done > 0);
    }
    if (n == 0) return refused_given_back(ENOSPC, done > 0);
    done += std::size_t(n);
  }
  if (::ftruncate(fd.fd, off_t(data.size())) != 0) return refused(errno, true);
  if (flush_file(fd.fd, p) != 0) return refused(errno, true);
  // The system takes these from a file written by a user who may not keep
  // them; what it took is told.
  InPlaceWrite out;
  if (struct stat after; ::fstat(fd.fd, &after) == 0)
    out.set_id_bits_dropped = unsigned(st.st_mode & ~after.st_mode & 06000);
  out.capabilities_dropped = had_capabilities && ::fgetxattr(fd.fd, kCapabilities.data(), nullptr, 0) < 0;
  if (close_file(std::exchange(fd.fd, -1), p) != 0 && errno != EINTR) return refused(errno, true);
  return out;
}

bool folder_makes_unnamed_files(const std::filesystem::path& dir) {
  const std::filesystem::path folder = dir.empty() ? std::filesystem::path(".") : dir;
  if (names_refused_in(folder)) return false;
  Fd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode_t(0600)));
  return fd.fd >= 0;
}

bool folder_keeps_names(const std::filesystem::path& dir) {
  Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (fd.fd < 0) return false;
  int flags = 0;
  if (::ioctl(fd.fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
  return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

std::expected<void, SysError> remove_file(const std::filesystem::path& p) {
  if (::unlink(p.c_str()) != 0) return failed(errno);
  return {};
}

std::filesystem::path::string_type removal_form(const std::filesystem::path& path) { return path.native(); }

bool remove_now(const std::filesystem::path::value_type* path) noexcept {
  if (::unlink(path) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  return ::rmdir(path) == 0 || errno == ENOENT;
}

std::expected<void, SysError> create_private_dirs(const std::filesystem::path& p) {
  if (p.empty()) return failed(ENOENT);
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return failed(ENOTDIR);
  }
  const auto parent = p.parent_path();
  if (!parent.empty() && parent != p) {
    if (auto up = create_private_dirs(parent); !up) return up;
  }
  if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return failed(errno);
  return {};
}

std::expected<std::filesystem::path, SysError> create_private_temp_dir(std::string_view prefix) {
  // mkdtemp makes the folder 0700 under a name no one had.
  std::string pattern = (temp_dir() / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return failed(errno);
  return std::filesystem::path(pattern);
}

std::expected<void, SysError> set_modified_time(const HeldFile& file, std::int64_t modified_ns) {
  constexpr std::int64_t kNanos = 1'000'000'000;
  std::int64_t seconds = modified_ns / kNanos;
  std::int64_t nanos = modified_ns % kNanos;
  if (nanos < 0) {
    nanos += kNanos;
    --seconds;
  }
  const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), long(nanos)}};
  if (::futimens(int(file.handle()), times) != 0) return failed(errno);
  return {};
}

std::expected<FileOwner, SysError> file_owner(const std::filesystem::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return failed(errno);
  return FileOwner{std::uint32_t(st.st_uid), std::uint32_t(st.st_gid)};
}

std::optional<FileOwner> account_of(std::string_view user_name) {
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwnam_r(std::string(user_name).c_str(), &entry, buf.data(), buf.size(), &found) != 0 || !found)
    return std::nullopt;
  return FileOwner{std::uint32_t(found->pw_uid), std::uint32_t(found->pw_gid)};
}

std::expected<void, SysError> set_file_owner(const std::filesystem::path& p, const FileOwner& owner) {
  if (::chown(p.c_str(), uid_t(owner.user), gid_t(owner.group)) != 0) return failed(errno);
  return {};
}

std::expected<void, SysError> act_as(const FileOwner& account) {
  const gid_t group = gid_t(account.group);
  if (::setgroups(1, &group) != 0 || ::setgid(group) != 0 || ::setuid(uid_t(account.user)) != 0) return failed(errno);
  return {};
}

std::expected<bool, SysError> is_owner_only(const std::filesystem::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return failed(errno);
  return (st.st_mode & 077) == 0;
}

bool owned_by_this_user(const std::filesystem::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

std::uint32_t current_process_id() { return std::uint32_t(::getpid()); }

namespace {

// Field `wanted` (3 or more: those after the command name) of the process's
// /proc/<pid>/stat line; none where the system will not say.
std::optional<std::string> proc_stat_field(std::uint32_t pid, int wanted) {
  char name[40];
  std::snprintf(name, sizeof name, "/proc/%u/stat", unsigned(pid));
  Fd fd(::open(name, O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) return std::nullopt;
  char buf[1024];
  std::size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(fd.fd, buf + got, sizeof buf - 1 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += std::size_t(n);
    if (got == sizeof buf - 1) break;
  }
  const std::string_view stat(buf, got);
  // The command name in parentheses may hold anything, ")" and spaces too;
  // the fields after its last ")" are fixed.
  const auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(close + 1);
  for (int field = 3; field <= wanted; ++field) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const auto end = std::min(rest.find(' '), rest.size());
    if (field == wanted) {
      if (end == 0) return std::nullopt;
      return std::string(rest.substr(0, end));
    }
    if (end == rest.size()) return std::nullopt;
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

}  // namespace

bool process_exists(std::uint32_t pid) {
  if (pid == 0 || pid > std::uint32_t(INT32_MAX)) return false;
  if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return false;
  // One that has ended but is not yet reaped (a zombie, its parent slow to
  // wait) still takes signals: its state, field 3, tells it is gone.
  const auto state = proc_stat_field(pid, 3);
  return !state || (*state != "Z" && *state != "X");
}

std::optional<std::uint64_t> process_start_time(std::uint32_t pid) {
  if (pid == 0 || pid > std::uint32_t(INT32_MAX)) return std::nullopt;
  const auto token = proc_stat_field(pid, 22);
  if (!token) return std::nullopt;
  std::uint64_t ticks = 0;
  auto [ptr, ec] = std::from_chars(token->data(), token->data() + token->size(), ticks);
  if (ec != std::errc() || ptr != token->data() + token->size()) return std::nullopt;
  return ticks;
}

std::optional<PidNamespace> pid_namespace() {
  struct stat st{};
  if (::stat("/proc/self/ns/pid", &st) != 0) return std::nullopt;
  return PidNamespace{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

void set_file_call_observer(FileCallObserver* observer) {
  file_call_observer.store(observer, std::memory_order_release);
}

std::expected<ProcessExit, std::string> run_in_forked_child(const std::function<void()>& body) {
  std::fflush(nullptr);
  pid_t pid;
  {
    pty::OwnChildStart own;
    pid = ::fork();
    if (pid < 0) return std::unexpected(os_error_text(errno));
    if (pid == 0) {
      body();
      ::_exit(0);
    }
    own.note(std::uint32_t(pid));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  }
  pty::forget_own_child(std::uint32_t(pid));
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const char* abbrev = sigabbrev_np(sig);
    return ProcessExit{std::uint32_t(128 + sig), std::string("SIG") + (abbrev ? abbrev : "?")};
  }
  return ProcessExit{std::uint32_t(WEXITSTATUS(status)), std::nullopt};
}

void signal_self(int sig) { (void)::kill(::getpid(), sig); }

std::expected<void, SysError> hide_proc_folder() {
  if (::unshare(CLONE_NEWNS) != 0) return failed(errno);
  // Private first, so that the mount below stays this process's.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed(errno);
  if (::mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k") != 0) return failed(errno);
  return {};
}

void kill_self() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);
}

}  // namespace nolva::platform
