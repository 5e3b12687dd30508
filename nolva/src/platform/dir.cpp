// A whole folder's listing, read the same way on every system.
#include "platform/dir.hpp"

namespace nolva::platform {

std::expected<std::vector<DirEntry>, int> read_directory(const std::filesystem::path& dir) {
  DirReader reader(dir);
  if (reader.open_error()) return std::unexpected(reader.open_error());
  std::vector<DirEntry> out;
  while (auto e = reader.next()) out.push_back(std::move(*e));
  return out;
}

}  // namespace nolva::platform
