// POSIX side of the file-system facts.
#include "platform/fs.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace nolva::platform {

// Gives the system's message for the number followed by the number itself, so the caller gets both
// the text and the raw code.
std::string os_error_text(int error_number) {
  return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

std::expected<std::filesystem::path, std::string> current_dir() {
  // A folder may lie deeper than PATH_MAX: grow the buffer until it fits.
  std::string buf(PATH_MAX, '\0');
  // getcwd fails with ERANGE only when the buffer is too short. The buffer then doubles, for
  // example from 4096 to 8192. Any other error ends the loop.
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return std::unexpected(os_error_text(errno));
    buf.resize(buf.size() * 2);
  }
  // Cuts the string at the terminator getcwd wrote, dropping the unused zero bytes.
  buf.resize(std::strlen(buf.c_str()));
  return std::filesystem::path(buf);
}

std::expected<void, std::string> set_current_dir(const std::filesystem::path& dir) {
  if (::chdir(dir.c_str()) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

bool is_regular_file(const std::filesystem::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::filesystem::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_executable_file(const std::filesystem::path& p) {
  return platform::is_regular_file(p) && ::access(p.c_str(), X_OK) == 0;
}

// Reads at most `limit` bytes, and a longer file is cut there without an error. The error's flag
// is set only when the path or one of its folders is missing (ENOENT, ENOTDIR).
std::expected<std::string, ReadError> read_file(const std::filesystem::path& p, std::size_t limit) {
  auto failed = [](int err) {
    return std::unexpected(ReadError{err == ENOENT || err == ENOTDIR, os_error_text(err)});
  };
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  std::string out;
  char buf[65536];
  while (out.size() < limit) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return failed(err);
    }
    if (n == 0) break;
    out.append(buf, std::size_t(n));
  }
  ::close(fd);
  return out;
}

std::optional<std::filesystem::path> real_path(const std::filesystem::path& p) {
  // With a null buffer, realpath allocates the result, which is copied before it is freed. A path
  // that cannot be resolved gives no value.
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) return std::nullopt;
  std::filesystem::path out(r);
  std::free(r);
  return out;
}

}  // namespace nolva::platform
