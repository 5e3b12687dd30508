// Windows path rules over text.
#include "windows_paths.hpp"

#include <algorithm>

namespace nolva {

namespace {

// In verbatim (\\?\) paths only the backslash separates components.
bool is_sep(char c, bool verbatim) { return c == '\\' || (!verbatim && c == '/'); }

// An ASCII letter followed by a colon, so "C:" and "c:foo" both count.
bool is_drive(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'));
}

// Length of the next component starting at `i`, up to a separator.
std::size_t component_end(std::string_view s, std::size_t i, bool verbatim) {
  while (i < s.size() && !is_sep(s[i], verbatim)) ++i;
  return i;
}

}  // namespace

// Only ASCII letters change; every other byte, including UTF-8, is kept.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Reads a prefix, then a root flag, then the names. For example, "C:\a\.\b" gives prefix "C:", a
// root, and names a and b, because a "." that is not first is dropped.
WindowsPathParts windows_path_parts(std::string_view s) {
  WindowsPathParts parts;
  std::size_t i = 0;
  if (s.starts_with("\\\\?\\")) {
    parts.verbatim = true;
    std::size_t rest = 4;
    std::string_view tail = s.substr(rest);
    // "UNC" is matched in any case and must be followed by a backslash or the end.
    if (tail.size() >= 3 && ascii_lower(tail.substr(0, 3)) == "unc" && (tail.size() == 3 || tail[3] == '\\')) {
      // \\?\UNC\server\share
      parts.unc = true;
      std::size_t j = rest + 3;
      // Steps over the backslash after UNC. For example, "\\?\UNC\srv\sh\x" gives the prefix
      // "\\?\UNC\srv\sh", which is 14 bytes.
      if (j < s.size()) ++j;
      std::size_t server_end = component_end(s, j, true);
      std::size_t share_end = server_end < s.size() ? component_end(s, server_end + 1, true) : server_end;
      i = share_end;
    } else if (is_drive(tail)) {
      i = rest + 2;
    } else {
      // Any other verbatim form takes its first component as the whole prefix.
      i = component_end(s, rest, true);
    }
    parts.prefix = std::string(s.substr(0, i));
  } else if (s.starts_with("\\\\.\\") || s.starts_with("//./")) {
    // A device path's prefix runs to the end of its first component, so "\\.\COM1\x" gives
    // "\\.\COM1".
    i = component_end(s, 4, false);
    parts.prefix = std::string(s.substr(0, i));
  } else if (s.size() >= 2 && is_sep(s[0], false) && is_sep(s[1], false)) {
    // \\server\share
    parts.unc = true;
    // Both server and share belong to the prefix; "\\srv" alone gives the prefix "\\srv".
    std::size_t server_end = component_end(s, 2, false);
    std::size_t share_end = server_end < s.size() ? component_end(s, server_end + 1, false) : server_end;
    i = share_end;
    parts.prefix = std::string(s.substr(0, i));
  } else if (is_drive(s)) {
    i = 2;
    parts.prefix = std::string(s.substr(0, 2));
  }
  const bool verbatim = parts.verbatim;
  if (i < s.size() && is_sep(s[i], verbatim)) parts.has_root = true;
  bool first = true;
  while (i < s.size()) {
    while (i < s.size() && is_sep(s[i], verbatim)) ++i;
    if (i >= s.size()) break;
    std::size_t end = component_end(s, i, verbatim);
    std::string name(s.substr(i, end - i));
    // A leading "." is kept only when nothing precedes it, so "./x" keeps it and "a/./b" does not.
    // Verbatim paths keep every ".", and ".." is always kept.
    const bool keep_dot = first && parts.prefix.empty() && !parts.has_root;
    if (name != "." || keep_dot || verbatim) parts.names.push_back(std::move(name));
    first = false;
    i = end;
  }
  return parts;
}

// Every non-drive prefix (UNC, device, verbatim) counts as absolute, while a drive needs a root:
// "C:\x" is absolute, but "C:x" and "\x" are not.
bool windows_is_absolute(std::string_view path) {
  auto p = windows_path_parts(path);
  if (p.prefix.empty()) return false;
  return p.has_root || !is_drive(p.prefix);
}

// Rebuilds the path with backslashes, leaving out the last name: "C:\a\b" gives "C:\a" and "C:\a"
// gives "C:\". A path with no names, such as "C:\", gives "".
std::string windows_parent(std::string_view path) {
  auto p = windows_path_parts(path);
  if (p.names.empty()) return {};
  std::string out = p.prefix;
  if (p.has_root || (!p.prefix.empty() && !is_drive(p.prefix))) out += '\\';
  for (std::size_t k = 0; k + 1 < p.names.size(); ++k) {
    out += p.names[k];
    if (k + 2 < p.names.size()) out += '\\';
  }
  return out;
}

// Gives "" for a path with no names, such as "C:\", or one ending in "..".
std::string windows_file_name(std::string_view path) {
  auto p = windows_path_parts(path);
  if (p.names.empty()) return {};
  const auto& last = p.names.back();
  return last == ".." ? std::string() : last;
}

// No backslash is added after a bare drive, so "C:" and "x" give the drive-relative "C:x". An
// empty dir gives the name alone.
std::string windows_join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '\\' && out.back() != '/' && !(out.size() == 2 && is_drive(out)))
    out += '\\';
  out += name;
  return out;
}

std::expected<std::string, std::string> windows_full_path(std::string_view path, std::string_view cwd) {
  if (path.empty()) return std::unexpected(std::string("an empty path has no full form"));
  if (path.find('\0') != std::string_view::npos)
    return std::unexpected(std::string("a path may not contain a NUL"));
  auto p = windows_path_parts(path);
  auto base = windows_path_parts(cwd);
  std::string prefix;
  std::vector<std::string> names;
  // A verbatim path is returned exactly as given, with no "." or ".." resolved.
  if (p.verbatim) return std::string(path);
  if (windows_is_absolute(path)) {
    prefix = p.prefix;
  } else if (p.prefix.empty() && p.has_root) {
    // The cwd's prefix is used, but not its names.
    prefix = base.prefix;  // \x: the root of the current drive
  } else {
    // Relative, or drive-relative (C:x): from the current directory when it
    // is on that drive, else from the drive's root.
    if (p.prefix.empty() || ascii_lower(p.prefix) == ascii_lower(base.prefix)) {
      prefix = base.prefix;
      names = base.names;
    } else {
      prefix = p.prefix;
    }
  }
  for (const auto& n : p.names) {
    if (n == ".") continue;
    if (n == "..") {
      // A ".." at the root is dropped, so "C:\.." gives "C:\".
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(n);
  }
  std::string out = prefix;
  // The prefix always gets a backslash, so names follow the root: "\\srv\sh" plus x gives
  // "\\srv\sh\x".
  std::replace(out.begin(), out.end(), '/', '\\');
  out += '\\';
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k) out += '\\';
    out += names[k];
  }
  const char last = path.back();
  // A trailing separator in the input is kept, except when there are no names, where the root
  // backslash already ends the path.
  if ((last == '\\' || last == '/') && !names.empty()) out += '\\';
  return out;
}

// Turns "\\?\UNC\srv\sh\x" into "\\srv\sh\x" and "\\?\c:\x" into "C:\x". Other verbatim forms, and
// all other paths, are returned unchanged.
std::string windows_ordinary_form(std::string_view path) {
  auto p = windows_path_parts(path);
  if (!p.verbatim) return std::string(path);
  std::string rest;
  for (std::size_t k = 0; k < p.names.size(); ++k) {
    if (k) rest += '\\';
    rest += p.names[k];
  }
  if (p.unc) {
    // \\?\UNC\server\share -> \\server\share
    std::string share = p.prefix.size() > 8 ? p.prefix.substr(8) : std::string();
    std::string out = "\\\\" + share;
    if (!rest.empty()) out += "\\" + rest;
    return out;
  }
  std::string_view tail = std::string_view(p.prefix).substr(4);
  if (is_drive(tail)) {
    char drive = tail[0];
    if (drive >= 'a' && drive <= 'z') drive = char(drive - 'a' + 'A');
    return std::string(1, drive) + ":\\" + rest;
  }
  return std::string(path);
}

}  // namespace nolva
