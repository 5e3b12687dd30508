// POSIX side of the noted temporaries: leaving one under a free name from a
// signal handler. Removal by name is the files' (posix/files.cpp).
#include "platform/temporaries.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace nolva::platform {

void rename_if_free_now(const std::filesystem::path::value_type* from,
                        const std::filesystem::path::value_type* to) noexcept {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) return;
  // A file system that cannot refuse in one step: a hard link refuses a
  // taken name, and then the old name goes.
  if (::link(from, to) == 0) (void)::unlink(from);
}

}  // namespace nolva::platform
