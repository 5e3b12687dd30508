// Program lookup on PATH.
#include "program_lookup.hpp"

#include <fmt/format.h>

#include "agents.hpp"
#include "debug_quote.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/path_text.hpp"
#include "windows_paths.hpp"

namespace nolva {

namespace {

// Finds the file a program name stands for: a path given whole is checked where it points, and a
// bare name is searched through PATH's directories. A LookupSystem carries the path style,
// extension list, search directories and file tests as callbacks, so native_lookup_system fills it
// from the environment and filesystem while find_on_path only calls through it. resolve_in_dir
// tries the name with each extension, then the name alone, and picks a startable candidate, else a
// .ps1, else the first file found. Failures come back as user-facing text rather than exceptions.
bool is_absolute(std::string_view p, PathStyle style) {
  if (style == PathStyle::Windows) return windows_is_absolute(p);
  return !p.empty() && p[0] == '/';
}

// The POSIX branch adds a '/' only when dir lacks one: ("/usr/bin", "ls") gives "/usr/bin/ls", and
// ("", "ls") gives "ls".
std::string join(std::string_view dir, std::string_view name, PathStyle style) {
  if (style == PathStyle::Windows) return windows_join(dir, name);
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// The parent ("" when none) and the last component of a name.
std::pair<std::string, std::string> split_name(std::string_view p, PathStyle style) {
  // POSIX traces: "/bin" gives {"/", "bin"}, "a/b" gives {"a", "b"}, and "ls" gives {"", "ls"}.
  if (style == PathStyle::Windows) return {windows_parent(p), windows_file_name(p)};
  auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(p)};
  // Built whole rather than assigned "/" afterwards: g++ 12 takes that
  // assignment for an overlapping copy (a false -Wrestrict, GCC bug 105329).
  return {slash == 0 ? std::string("/") : std::string(p.substr(0, slash)), std::string(p.substr(slash + 1))};
}

// Every piece between separators, empty ones included.
std::vector<std::string_view> split_at(std::string_view text, char separator) {
  // "a::b" gives {"a", "", "b"}, and "" gives one empty piece.
  std::vector<std::string_view> out;
  for (std::size_t i = 0;;) {
    auto end = text.find(separator, i);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(i));
      return out;
    }
    out.push_back(text.substr(i, end - i));
    i = end + 1;
  }
}

std::string not_found(std::string_view name) {
  return fmt::format("`{}` was not found on PATH.", debug_escaped(name));
}

// A path names one place: PATH was never searched for it.
std::string not_at_path(const LookupSystem& sys, std::string_view name) {
  // is_folder may be left unset in a LookupSystem, so it is tested before it is called.
  if (sys.is_folder && sys.is_folder(std::string(name)))
    return fmt::format("`{}` is a folder, and nolva starts a file. Name the program inside it, or give a bare name "
                       "to look up on PATH.",
                       debug_escaped(name));
  return fmt::format("nolva found no file to start at `{}`. Check the path, or give a bare name to look up on PATH.",
                     debug_escaped(name));
}

}  // namespace

bool is_absolute_name(std::string_view name, PathStyle style) { return is_absolute(name, style); }

bool has_directory_part(std::string_view name, PathStyle style) {
  // "ls" has no directory part; "bin/ls" and "/bin/ls" do.
  return is_absolute(name, style) || !split_name(name, style).first.empty();
}

std::optional<std::string> path_extension(std::string_view path, PathStyle style) {
  // The last component: trailing separators end no component of their own.
  const std::string_view separators = style == PathStyle::Windows ? "\\/" : "/";
  // Trailing separators are skipped first, so "d/file.tar.gz/" yields "gz". A leading dot
  // (".bashrc") or ".." yields none, and "a." yields an empty extension.
  auto end = path.find_last_not_of(separators);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view last = path.substr(0, end + 1);
  auto cut = last.find_last_of(separators);
  if (cut != std::string_view::npos) last = last.substr(cut + 1);
  auto dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || last == "..") return std::nullopt;
  return std::string(last.substr(dot + 1));
}

bool is_startable_extension(std::string_view path, PathStyle style) {
  auto ext = path_extension(path, style);
  // Only three-letter extensions can match, compared case-insensitively: "EXE" matches, but "exe2"
  // does not.
  if (!ext || ext->size() != 3) return false;
  for (const char* known : {"com", "exe", "bat", "cmd"})
    if (ascii_iequal(*ext, known)) return true;
  return false;
}

std::vector<std::string> pathext_list(const std::optional<std::string>& value) {
  // An unset PATHEXT falls back to four defaults, while a set but empty one gives no extensions.
  // Pieces without a leading dot are dropped and the rest are lowercased: ".Exe;;py" gives
  // {".exe"}.
  const std::string text = value ? *value : std::string(".COM;.EXE;.BAT;.CMD");
  std::vector<std::string> out;
  for (auto piece : split_at(text, ';'))
    if (!piece.empty() && piece[0] == '.') out.push_back(ascii_lower(piece));
  return out;
}

std::vector<std::string> windows_search_dirs(std::string_view value) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  // Only absolute entries are kept, so empty and relative PATH entries are never searched. Quotes
  // toggle and are dropped, letting ';' sit inside one entry: "\"C:\\a;b\";D:\\x" gives
  // {"C:\\a;b", "D:\\x"}.
  auto flush = [&] {
    if (windows_is_absolute(cur)) out.push_back(cur);
    cur.clear();
  };
  for (char c : value) {
    if (c == '"') quoted = !quoted;
    else if (c == ';' && !quoted) flush();
    else cur += c;
  }
  flush();
  return out;
}

std::vector<std::string> posix_search_dirs(std::string_view value) {
  std::vector<std::string> out;
  // Empty entries, which some shells read as the current directory, and relative entries are
  // dropped.
  for (auto piece : split_at(value, ':'))
    if (!piece.empty() && piece[0] == '/') out.emplace_back(piece);
  return out;
}

LookupSystem native_lookup_system() {
  LookupSystem sys;
  sys.style = kNativePathStyle;
  // An unset PATH leaves search_dirs empty, and find_on_path then reports the name as not found.
  auto path = platform::env_var("PATH");
  if (kNativePathStyle == PathStyle::Windows) {
    sys.extensions = pathext_list(platform::env_var_unicode("PATHEXT"));
    if (path) sys.search_dirs = windows_search_dirs(*path);
    sys.is_file = [](const std::string& p) { return platform::is_regular_file(platform::path_from_utf8(p)); };
    // Being startable here depends on the four fixed extensions, not on PATHEXT.
    sys.is_startable = [](const std::string& p) { return is_startable_extension(p); };
  } else {
    // No extension list: a candidate is startable when the user may run it.
    if (path) sys.search_dirs = posix_search_dirs(*path);
    sys.is_file = [](const std::string& p) { return platform::is_regular_file(platform::path_from_utf8(p)); };
    sys.is_startable = [](const std::string& p) { return platform::is_executable_file(platform::path_from_utf8(p)); };
  }
  sys.is_folder = [](const std::string& p) { return platform::is_directory(platform::path_from_utf8(p)); };
  return sys;
}

std::vector<std::string> pathext_candidates(const LookupSystem& sys, std::string_view dir,
                                            std::string_view name) {
  std::vector<std::string> out;
  for (const auto& ext : sys.extensions) {
    auto candidate = join(dir, std::string(name) + ext, sys.style);
    if (sys.is_file(candidate)) out.push_back(std::move(candidate));
  }
  return out;
}

std::optional<std::string> resolve_in_dir(const LookupSystem& sys, std::string_view dir,
                                          std::string_view name) {
  auto candidates = pathext_candidates(sys, dir, name);
  // The bare name is tried after every extension candidate, so candidates keep the extension
  // list's order with the bare name last.
  if (auto whole = join(dir, name, sys.style); sys.is_file(whole)) candidates.push_back(std::move(whole));
  for (const auto& c : candidates)
    if (sys.is_startable(c)) return c;
  // Failing that, a .ps1 or else the first existing file is returned even though it is not
  // startable.
  for (const auto& c : candidates) {
    auto ext = path_extension(c, sys.style);
    if (ext && ascii_iequal(*ext, "ps1")) return c;
  }
  if (!candidates.empty()) return candidates.front();
  return std::nullopt;
}

std::expected<std::string, std::string> find_on_path(const LookupSystem& sys, std::string_view name,
                                                     const std::optional<std::string>& preferred) {
  auto [parent, file] = split_name(name, sys.style);
  if (is_absolute(name, sys.style)) {
    // An absolute name that splits with no parent is passed whole as the directory, with an empty
    // last component.
    auto found = parent.empty() ? resolve_in_dir(sys, name, "") : resolve_in_dir(sys, parent, file);
    if (found) return *found;
    return std::unexpected(not_at_path(sys, name));
  }
  if (!parent.empty())
    return std::unexpected(fmt::format(
        "`{}` is a relative path, and nolva will not resolve one here: it would be resolved against "
        "the repository on screen. Give an absolute path, or a bare name to look up on PATH.",
        debug_escaped(name)));
  // The preferred path is used only when it is absolute and names an existing file; otherwise it
  // is ignored without notice.
  if (preferred && is_absolute(*preferred, sys.style) && sys.is_file(*preferred)) return *preferred;
  // A name that is not valid UTF-8 is reported as not found without any search.
  if (!platform::is_valid_utf8(name) || !sys.search_dirs) return std::unexpected(not_found(name));
  // The first pass accepts only startable results, so a runnable match in a later directory beats
  // a non-runnable one earlier; the second pass accepts any.
  for (const auto& dir : *sys.search_dirs)
    if (auto found = resolve_in_dir(sys, dir, name); found && sys.is_startable(*found)) return *found;
  for (const auto& dir : *sys.search_dirs)
    if (auto found = resolve_in_dir(sys, dir, name)) return *found;
  return std::unexpected(not_found(name));
}

std::expected<std::filesystem::path, std::string> find_on_path(
    std::string_view name, const std::optional<std::filesystem::path>& preferred) {
  std::optional<std::string> pref;
  // The native overload converts the preferred path to UTF-8 for the search and converts the
  // result back into a filesystem path.
  if (preferred) pref = platform::path_to_utf8(*preferred);
  auto found = find_on_path(native_lookup_system(), name, pref);
  if (!found) return std::unexpected(found.error());
  return platform::path_from_utf8(*found);
}

}  // namespace nolva
