// File reading built the same way on every system over each side's calls.
#include "platform/files.hpp"

namespace nolva::platform {

std::expected<std::string, SysError> read_file_prefix(const std::filesystem::path& p, std::size_t limit) {
  std::string out;
  if (auto read = read_file_prefix_into(p, limit, out); !read) return std::unexpected(std::move(read.error()));
  return out;
}

SysError temporary_replaced_error() {
  return SysError{ErrorClass::TemporaryReplaced, 0, "another file took the temporary's name"};
}

HeldFile& HeldFile::operator=(HeldFile&& o) noexcept {
  if (this != &o) {
    close();
    path_ = std::move(o.path_);
    handle_ = o.handle_;
    o.handle_ = kNone;
  }
  return *this;
}

}  // namespace nolva::platform
