// POSIX side of the host queries: never Windows, never wine.
#include "platform/host.hpp"

namespace nolva::platform {

bool host_is_windows() { return false; }

std::optional<std::string> wine_version() { return std::nullopt; }

}  // namespace nolva::platform
