// POSIX side of paths as text: a path is its bytes.
#include "platform/path_text.hpp"

namespace nolva::platform {

std::string path_to_utf8(const std::filesystem::path& p) { return p.native(); }

std::string path_to_generic_utf8(const std::filesystem::path& p) { return p.generic_string(); }

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

}  // namespace nolva::platform
