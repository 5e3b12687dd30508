// POSIX side of held folders: a descriptor of the folder, opened without
// following a link, and reached through /proc/<pid>/fd/<n> where the system
// has it, which leads to the folder itself wherever it has been moved.
#include "platform/held_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace nolva::platform {

namespace {

// A folder of this user's that no one else may reach.
bool private_folder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Removes each of `names` from the open folder `fd`; a name too long for a
// name in a folder is no name of ours.
void unlink_names(int fd, std::span<const std::string_view> names) noexcept {
  char name[256];
  for (std::string_view n : names) {
    if (n.empty() || n.size() >= sizeof name) continue;
    std::memcpy(name, n.data(), n.size());
    name[n.size()] = 0;
    (void)::unlinkat(fd, name, 0);
  }
}

int open_folder(const std::filesystem::path& p) {
  return ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Every entry of the open folder `fd`, each kind told by the entry itself;
// or the error number.
std::expected<std::vector<DirEntry>, int> entries_of(int fd) {
  // A description of its own: reading moves its offset.
  const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return std::unexpected(errno);
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    const int why = errno;
    ::close(own);
    return std::unexpected(why);
  }
  std::vector<DirEntry> entries;
  int why = 0;
  for (;;) {
    errno = 0;
    const struct dirent* d = ::readdir(dir);
    if (!d) {
      why = errno;
      break;
    }
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    EntryKind kind = EntryKind::Other;
    if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      kind = S_ISREG(st.st_mode)   ? EntryKind::File
             : S_ISDIR(st.st_mode) ? EntryKind::Directory
             : S_ISLNK(st.st_mode) ? EntryKind::Link
                                   : EntryKind::Other;
    entries.push_back(DirEntry{std::string(name), kind});
  }
  ::closedir(dir);
  if (why != 0) return std::unexpected(why);
  return entries;
}

}  // namespace

std::expected<HeldFolder, SysError> HeldFolder::create(std::string_view prefix) {
  auto made = create_private_temp_dir(prefix);
  if (!made) return std::unexpected(made.error());
  const int fd = open_folder(*made);
  if (fd < 0) return std::unexpected(sys_error(errno));
  HeldFolder held;
  held.name_ = *made;
  held.reach_ = *made;
  held.handle_ = fd;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !private_folder(st)) return std::unexpected(sys_error(EPERM));
  const std::filesystem::path proc = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
  struct stat via;
  if (::stat(proc.c_str(), &via) == 0 && via.st_dev == st.st_dev && via.st_ino == st.st_ino) held.reach_ = proc;
  return held;
}

bool HeldFolder::at_its_name() const {
  if (handle_ == kNone) return false;
  struct stat held, named;
  return ::fstat(int(handle_), &held) == 0 && ::lstat(name_.c_str(), &named) == 0 && S_ISDIR(named.st_mode) &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

void HeldFolder::remove(std::span<const std::string_view> names) noexcept {
  if (handle_ == kNone) return;
  unlink_names(int(handle_), names);
  if (at_its_name()) (void)::rmdir(name_.c_str());
  close();
}

void HeldFolder::close() noexcept {
  if (handle_ != kNone) ::close(int(handle_));
  handle_ = kNone;
}

std::expected<void, SysError> remove_left_folder(const std::filesystem::path& folder,
                                                 std::span<const std::string_view> names) {
  const int fd = open_folder(folder);
  if (fd < 0) return std::unexpected(sys_error(errno));
  struct stat st;
  int why = 0;
  if (::fstat(fd, &st) != 0 || !private_folder(st)) {
    why = EPERM;
  } else if (auto entries = entries_of(fd); !entries) {
    why = entries.error();
  } else if (!holds_only(*entries, names)) {
    why = ENOTEMPTY;
  } else {
    // Only this user may add to the folder between the listing and here;
    // what it adds keeps the folder, as the rmdir then fails.
    unlink_names(fd, names);
  }
  ::close(fd);
  if (why != 0) return std::unexpected(sys_error(why));
  if (::rmdir(folder.c_str()) != 0) return std::unexpected(sys_error(errno));
  return {};
}

}  // namespace nolva::platform
