// Windows side of paths as text: UTF-16 through the one conversion pair.
#include "platform/path_text.hpp"

#include "platform/windows/wide.hpp"

namespace nolva::platform {

std::string path_to_utf8(const std::filesystem::path& p) { return windows::to_utf8(p.native()); }

std::string path_to_generic_utf8(const std::filesystem::path& p) { return windows::to_utf8(p.generic_wstring()); }

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(windows::to_wide(text)); }

}  // namespace nolva::platform
