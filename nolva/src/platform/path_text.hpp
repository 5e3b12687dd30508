// Paths as UTF-8 text and back. A path holds UTF-16 on Windows, where the
// standard library's narrow conversions are not UTF-8 in both directions, so
// text meant for the screen, for keys or for joining goes through these.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nolva::platform {

// The path's text as UTF-8; what cannot be encoded becomes U+FFFD.
std::string path_to_utf8(const std::filesystem::path& p);

// The path's text as UTF-8 with '/' between its components.
std::string path_to_generic_utf8(const std::filesystem::path& p);

// The path named by UTF-8 text.
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace nolva::platform
