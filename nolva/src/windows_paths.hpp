// Windows path rules as plain text functions: prefixes (drives, shares,
// verbatim forms), components, joining and the full-path rules. The Windows
// build uses them; every host compiles and tests them. No file is touched.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nolva {

// The parts of a Windows path: its prefix text as written ("C:",
// "\\server\share", "\\?\C:", "\\?\UNC\server\share", "\\.\COM1", ...),
// whether a root separator follows it in the text, and its names. A "." is kept only
// when it starts a relative path; ".." is kept; empty names are dropped.
struct WindowsPathParts {
  std::string prefix;
  bool has_root = false;
  std::vector<std::string> names;
  bool verbatim = false;  // the prefix begins \\?\ (only \ separates there)
  bool unc = false;       // a share prefix, verbatim or not
};

WindowsPathParts windows_path_parts(std::string_view path);

// Absolute by the Windows rules: a drive with a root, or any share or
// verbatim prefix.
bool windows_is_absolute(std::string_view path);

// The path without its last name ("" when it has none), and its last name.
std::string windows_parent(std::string_view path);
std::string windows_file_name(std::string_view path);

// `dir` and `name` joined with one backslash.
std::string windows_join(std::string_view dir, std::string_view name);

// The full-path rules of GetFullPathNameW: relative to `cwd` (itself
// absolute), / turned into \, repeated separators once, . and .. resolved
// without climbing above the root.
std::expected<std::string, std::string> windows_full_path(std::string_view path, std::string_view cwd);

// A verbatim drive or share prefix rewritten to the ordinary form;
// anything else unchanged.
std::string windows_ordinary_form(std::string_view path);

// ASCII letters lower-cased, other bytes unchanged.
std::string ascii_lower(std::string_view s);

}  // namespace nolva
