// POSIX side of folder reading: opendir/readdir with d_type, lstat when the
// file system does not fill it in.
#include "platform/dir.hpp"

#include "platform/files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nolva::platform {

namespace {

// Sockets, pipes and devices all fall to Other; the DT_UNKNOWN fallback, entry_kind and
// target_kind share this mapping.
EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

}  // namespace

struct DirReader::State {
  DIR* dir = nullptr;
};

// A failed open is kept in open_error_, not thrown, with EIO if opendir left errno at 0; next()
// then returns nothing at once.
DirReader::DirReader(const std::filesystem::path& dir) : state_(std::make_unique<State>()) {
  state_->dir = ::opendir(dir.c_str());
  if (!state_->dir) open_error_ = errno ? errno : EIO;
}

DirReader::~DirReader() {
  if (state_ && state_->dir) ::closedir(state_->dir);
}

std::optional<DirEntry> DirReader::next() {
  if (!state_->dir) return std::nullopt;
  for (;;) {
    // readdir returns null both at the end and on error, so only errno tells them apart;
    // read_error_ stays 0 at a normal end.
    errno = 0;
    struct dirent* d = ::readdir(state_->dir);
    if (!d) {
      read_error_ = errno;
      return std::nullopt;
    }
    const char* name = d->d_name;
    // Skips only "." and ".."; other names starting with a dot are returned.
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    DirEntry e{name, EntryKind::Other};
    switch (d->d_type) {
      case DT_REG: e.kind = EntryKind::File; break;
      case DT_DIR: e.kind = EntryKind::Directory; break;
      case DT_LNK: e.kind = EntryKind::Link; break;
      // fstatat relative to the open folder without following links, so a link still reads as
      // Link; if it fails the kind stays Other.
      case DT_UNKNOWN: {
        struct stat st;
        if (::fstatat(::dirfd(state_->dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0) e.kind = kind_of_mode(st.st_mode);
        break;
      }
      default: break;
    }
    return e;
  }
}


std::optional<EntryKind> entry_kind(const std::filesystem::path& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return kind_of_mode(st.st_mode);
}

// Follows links, unlike entry_kind, so a link whose target is gone gives nullopt.
std::optional<EntryKind> target_kind(const std::filesystem::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return kind_of_mode(st.st_mode);
}

std::optional<std::int64_t> modified_time_nanos(const std::filesystem::path& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  // Seconds and nanoseconds folded into one count: 2 s and 5 ns give 2000000005.
  return std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::expected<std::string, int> read_file_start(const std::filesystem::path& p, std::size_t max_bytes) {
  auto got = read_regular_file(p, max_bytes);
  // A zero code becomes EINVAL so a failure always carries a nonzero error.
  if (!got) return std::unexpected(got.error().code != 0 ? got.error().code : EINVAL);
  return std::move(got->bytes);
}

}  // namespace nolva::platform
