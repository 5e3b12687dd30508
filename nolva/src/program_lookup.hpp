// Finding the file to start for a program name: an absolute name in its own
// directory, a bare name on PATH, preferring a file the system can start to
// an earlier one it cannot. How the file is then started is launch.hpp.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paths.hpp"

namespace nolva {

// What a lookup asks of the system; the native one reads PATH and PATHEXT
// afresh, and tests give Windows rules over a made-up file set.
struct LookupSystem {
  PathStyle style = kNativePathStyle;
  std::vector<std::string> extensions;                  // ".exe", ... lower-case
  std::optional<std::vector<std::string>> search_dirs;  // none when PATH is unset
  std::function<bool(const std::string&)> is_file;      // exists, not a directory
  std::function<bool(const std::string&)> is_startable;
  std::function<bool(const std::string&)> is_folder;    // unset: nothing is
};

LookupSystem native_lookup_system();

// Whether a program name is an absolute path, and whether it has a
// directory part at all (bin/tool, ./tool).
bool is_absolute_name(std::string_view name, PathStyle style = kNativePathStyle);
bool has_directory_part(std::string_view name, PathStyle style = kNativePathStyle);

// The native lookup; `preferred` is a likely full path for a bare name.
std::expected<std::filesystem::path, std::string> find_on_path(
    std::string_view name, const std::optional<std::filesystem::path>& preferred = std::nullopt);
std::expected<std::string, std::string> find_on_path(const LookupSystem& sys, std::string_view name,
                                                     const std::optional<std::string>& preferred);

std::optional<std::string> resolve_in_dir(const LookupSystem& sys, std::string_view dir,
                                          std::string_view name);
std::vector<std::string> pathext_candidates(const LookupSystem& sys, std::string_view dir,
                                            std::string_view name);

// The PATHEXT value (none when unset or not Unicode) as the extension list.
std::vector<std::string> pathext_list(const std::optional<std::string>& value);
// PATH split at ';' with double-quoted stretches kept, absolute entries only.
std::vector<std::string> windows_search_dirs(std::string_view path_value);
// PATH split at ':', empty and relative entries skipped.
std::vector<std::string> posix_search_dirs(std::string_view path_value);

// The text after the last "." of the last component, when that component
// has a "." that is not its first character.
std::optional<std::string> path_extension(std::string_view path, PathStyle style);
// com, exe, bat or cmd, ignoring ASCII case.
bool is_startable_extension(std::string_view path, PathStyle style = PathStyle::Windows);

}  // namespace nolva
