// Path helpers and the workspace key.
#include "paths.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "platform/path_text.hpp"
#include "windows_paths.hpp"

namespace nolva {

namespace {

std::vector<std::string> windows_folded(std::string_view text) {
  std::string s(text);
  std::replace(s.begin(), s.end(), '/', '\\');
  while (!s.empty() && s.back() == '\\') s.pop_back();
  s = ascii_lower(s);
  auto parts = windows_path_parts(s);
  std::vector<std::string> out;
  if (!parts.prefix.empty()) out.push_back(parts.prefix);
  // A share or device prefix stands for a root of its own; a verbatim one
  // only when a separator follows it.
  const bool implicit_root = !parts.prefix.empty() && !parts.verbatim && parts.prefix.size() != 2;
  if (parts.has_root || implicit_root) out.push_back("\\");
  for (auto& n : parts.names) out.push_back(std::move(n));
  return out;
}

std::vector<std::string> posix_components(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  // A rooted path starts with a "/" component, so "/a" and "a" never compare equal.
  const bool rooted = !s.empty() && s[0] == '/';
  if (rooted) out.emplace_back("/");
  bool first = true;
  while (i < s.size()) {
    while (i < s.size() && s[i] == '/') ++i;
    if (i >= s.size()) break;
    std::size_t end = s.find('/', i);
    if (end == std::string_view::npos) end = s.size();
    std::string_view name = s.substr(i, end - i);
    // Example: "./a/./b" gives ".", "a", "b", while "/a/./b" gives "/", "a", "b"; ".." is always
    // kept.
    if (name != "." || (first && !rooted)) out.emplace_back(name);
    first = false;
    i = end;
  }
  return out;
}

}  // namespace

std::vector<std::string> folded_components(std::string_view path, PathStyle style) {
  return style == PathStyle::Windows ? windows_folded(path) : posix_components(path);
}

std::vector<std::string> folded_components(const std::filesystem::path& path) {
  return folded_components(platform::path_to_utf8(path), kNativePathStyle);
}

bool same_path(std::string_view a, std::string_view b, PathStyle style) {
  // Equality is over folded components, so on Windows case (ASCII only) and slash direction are
  // ignored.
  return folded_components(a, style) == folded_components(b, style);
}

bool path_starts_with(std::string_view base, std::string_view path, PathStyle style) {
  auto b = folded_components(base, style);
  auto p = folded_components(path, style);
  if (p.size() < b.size()) return false;
  // Whole components must match: "/a/b" starts with "/a", but "/ab" does not, and a path starts
  // with itself.
  return std::equal(b.begin(), b.end(), p.begin());
}

std::string path_key(const std::filesystem::path& path) {
  std::string key;
  for (const auto& c : folded_components(path)) {
    // NUL joins components, so "/a" keys as "/", NUL, "a".
    if (!key.empty()) key.push_back('\0');
    key += c;
  }
  return key;
}

bool key_starts_with(std::string_view base, std::string_view key) {
  if (base.empty()) return true;
  // The base must end at a component boundary: "a" NUL "b" matches "a" NUL "b" NUL "c" but not "a"
  // NUL "bc"; an empty base matches any key.
  return key.starts_with(base) && (key.size() == base.size() || key[base.size()] == '\0');
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return same_path(platform::path_to_utf8(a), platform::path_to_utf8(b), kNativePathStyle);
}

bool path_starts_with(const std::filesystem::path& base, const std::filesystem::path& path) {
  return path_starts_with(platform::path_to_utf8(base), platform::path_to_utf8(path), kNativePathStyle);
}

std::expected<std::string, std::string> windows_absolute_clean_path(std::string_view path,
                                                                    std::string_view cwd) {
  if (path.empty()) return std::unexpected(std::string("an empty path has no absolute form"));
  auto full = windows_full_path(path, cwd);
  if (!full) return std::unexpected(full.error());
  return windows_ordinary_form(*full);
}

std::expected<std::filesystem::path, std::string> absolute_clean_path(const std::filesystem::path& path) {
  // Rejected before any system call, with the same message on both styles.
  if (path.empty()) return std::unexpected(std::string("an empty path has no absolute form"));
  std::error_code ec;
  if constexpr (kNativePathStyle == PathStyle::Windows) {
    // The full-path rules, and a verbatim prefix rewritten to the ordinary
    // form the system keeps.
    auto cwd = std::filesystem::current_path(ec);
    // The error text pairs the system's message with its code, e.g. "... (os error 2)".
    if (ec) return std::unexpected(fmt::format("{} (os error {})", ec.message(), ec.value()));
    // Both path and working directory go through the shared Windows rules as UTF-8 text.
    auto clean = windows_absolute_clean_path(platform::path_to_utf8(path), platform::path_to_utf8(cwd));
    if (!clean) return std::unexpected(clean.error());
    return platform::path_from_utf8(*clean);
  }
  auto abs = std::filesystem::absolute(path, ec);
  if (ec) return std::unexpected(fmt::format("{} (os error {})", ec.message(), ec.value()));
  // lexically_normal removes "." and "a/.." lexically, but can leave a trailing separator, e.g.
  // "/home/u/dir/".
  auto clean = abs.lexically_normal();
  auto text = platform::path_to_utf8(clean);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return platform::path_from_utf8(text);
}

std::string workspace_key_of(const std::vector<std::string>& folded) {
  std::string slug;
  const std::string last = folded.empty() ? std::string() : folded.back();
  for (unsigned char c : last) {
    // Checked before appending, so the slug is at most 32 bytes.
    if (slug.size() >= 32) break;
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    // Bytes outside these ASCII characters, UTF-8 included, collapse into one '-' per run.
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (keep) slug += char(c);
    else if (slug.empty() || slug.back() != '-') slug += '-';
  }
  // Example: "My Project!" becomes "my-project-", then is trimmed to "my-project"; a name of
  // symbols alone becomes "workspace".
  auto first = slug.find_first_not_of('-');
  if (first == std::string::npos) slug.clear();
  else slug = slug.substr(first, slug.find_last_not_of('-') - first + 1);
  if (slug.empty()) slug = "workspace";

  std::uint64_t hash = 0xcbf29ce484222325ULL;
  constexpr std::uint64_t prime = 0x100000001b3ULL;
  // The hash covers every component, not just the last, so same-named folders under different
  // parents get different keys.
  for (const auto& component : folded) {
    for (unsigned char c : component) {
      hash ^= c;
      hash *= prime;
    }
    // An extra multiply after each component makes the boundaries count, so "ab" and "a","b" hash
    // differently.
    hash *= prime;
  }
  // The hash is printed as 16 zero-padded hex digits after the slug and a dash.
  return fmt::format("{}-{:016x}", slug, hash);
}

std::string workspace_key(const std::filesystem::path& path) {
  return workspace_key_of(folded_components(path));
}

}  // namespace nolva
