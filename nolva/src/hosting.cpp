// The hosting run, until it is built: a resolved launch ends with an error.
#include "hosting.hpp"

namespace nolva {

std::expected<int, std::string> host_first_agent(HostLaunch, Look, Catalogue, std::filesystem::path) {
  return std::unexpected(std::string("hosting is not built yet"));
}

}  // namespace nolva
