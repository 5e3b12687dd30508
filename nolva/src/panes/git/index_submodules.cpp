// The index's entries walked as git lays them out: a header ("DIRC", the
// version, the count), then each entry's stat data, mode, object name and
// flags before its path (padded to 8 bytes before version 4, whose paths
// share a prefix with the one before instead), then the extensions.
#include "panes/git/index_submodules.hpp"

#include <cstdint>
#include <cstring>

namespace nolva::panes::git {

namespace {

constexpr std::size_t kHeaderBytes = 12;
// ctime, mtime, dev, ino: 24 bytes; then mode, uid, gid and size.
constexpr std::size_t kModeAt = 24;
constexpr std::size_t kStatBytes = 40;
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kGitlink = 0160000;
constexpr std::uint16_t kExtendedFlag = 0x4000;

std::uint32_t be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) | u[3];
}

std::uint16_t be16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint16_t((u[0] << 8) | u[1]);
}

}  // namespace

std::optional<std::size_t> object_name_bytes(std::string_view format) {
  if (format == "sha1") return 20;
  if (format == "sha256") return 32;
  return std::nullopt;
}

std::optional<bool> index_has_submodules(std::string_view index, std::size_t name_bytes) {
  if (index.size() < kHeaderBytes + name_bytes || index.substr(0, 4) != "DIRC") return std::nullopt;
  const std::uint32_t version = be32(index.data() + 4);
  if (version < 2 || version > 4) return std::nullopt;
  const std::uint32_t count = be32(index.data() + 8);
  const std::size_t end = index.size() - name_bytes;  // the checksum closes the file
  std::size_t at = kHeaderBytes;
  bool found = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t fixed = kStatBytes + name_bytes + 2;
    if (end - at < fixed) return std::nullopt;
    const char* entry = index.data() + at;
    if ((be32(entry + kModeAt) & kTypeMask) == kGitlink) found = true;
    std::size_t path_at = at + fixed;
    if (version >= 3 && (be16(entry + kStatBytes + name_bytes) & kExtendedFlag)) path_at += 2;
    if (version == 4) {
      // The length of the previous path to drop, as a varint, then the rest.
      while (path_at < end && (index[path_at] & 0x80)) ++path_at;
      ++path_at;
    }
    if (path_at >= end) return std::nullopt;
    const void* nul = std::memchr(index.data() + path_at, 0, end - path_at);
    if (!nul) return std::nullopt;
    const std::size_t path_end = std::size_t(static_cast<const char*>(nul) - index.data());
    // One to eight NULs end a path before version 4, one from version 4.
    at = version == 4 ? path_end + 1 : at + ((path_end - at + 8) & ~std::size_t(7));
    if (at > end) return std::nullopt;
  }
  // A split index keeps the entries not changed since in a shared file.
  while (end - at >= 8) {
    if (index.substr(at, 4) == "link") return std::nullopt;
    const std::size_t size = be32(index.data() + at + 4);
    if (end - at - 8 < size) return std::nullopt;
    at += 8 + size;
  }
  return found;
}

}  // namespace nolva::panes::git
