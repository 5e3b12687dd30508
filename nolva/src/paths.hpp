// The path helpers everything shares: component comparison, the absolute
// clean form the system keeps, and the key that names per-workspace files.
// Windows spelling rules are windows_paths.hpp; the file system is untouched.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nolva {

enum class PathStyle { Posix, Windows };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

// The components two paths are compared by. Windows: / turned into \,
// trailing separators dropped, ASCII lower-cased, split into prefix, root
// and names. POSIX: the root and the names exactly, case kept.
std::vector<std::string> folded_components(std::string_view path, PathStyle style);
std::vector<std::string> folded_components(const std::filesystem::path& path);

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// True when `path` is `base` or lies under it, compared by components.
bool path_starts_with(const std::filesystem::path& base, const std::filesystem::path& path);
// The same comparisons by the rules of a given style.
bool same_path(std::string_view a, std::string_view b, PathStyle style);
bool path_starts_with(std::string_view base, std::string_view path, PathStyle style);

// One text per path, equal for two paths exactly when `same_path` holds
// (the folded components joined by NUL), so that many paths are compared,
// looked up or tested for lying under another without folding each again.
std::string path_key(const std::filesystem::path& path);
// `path_starts_with` over keys: the key's path is the base's or lies under it.
bool key_starts_with(std::string_view base, std::string_view key);

// The absolute form in ordinary spelling, . and .. resolved by text.
std::expected<std::filesystem::path, std::string> absolute_clean_path(const std::filesystem::path& path);
// The Windows rule over text, relative to `cwd`.
std::expected<std::string, std::string> windows_absolute_clean_path(std::string_view path,
                                                                    std::string_view cwd);

// slug "-" 16 hex digits of the FNV-1a hash of the folded components.
std::string workspace_key(const std::filesystem::path& path);
std::string workspace_key_of(const std::vector<std::string>& folded);

}  // namespace nolva
