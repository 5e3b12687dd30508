// POSIX side of the environment reads.
#include "platform/env.hpp"

#include <cstdlib>
#include <utf8proc.h>

extern char** environ;

namespace nolva::platform {

std::optional<std::string> env_var(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              utf8proc_ssize_t(s.size() - i), &cp);
    if (n <= 0) return false;
    i += std::size_t(n);
  }
  return true;
}

std::optional<std::string> env_var_unicode(std::string_view name) {
  auto v = env_var(name);
  if (!v || !is_valid_utf8(*v)) return std::nullopt;
  return v;
}

std::vector<std::pair<std::string, std::string>> env_all() {
  std::vector<std::pair<std::string, std::string>> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    out.emplace_back(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  return out;
}

std::optional<std::filesystem::path> home_dir() {
  auto home = env_var("HOME");
  if (!home || home->empty() || (*home)[0] != '/') return std::nullopt;
  return std::filesystem::path(*home);
}

std::optional<std::filesystem::path> profile_dir() {
  if (auto xdg = env_var("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/')
    return std::filesystem::path(*xdg) / "nolva";
  if (auto home = home_dir()) return *home / ".config" / "nolva";
  return std::nullopt;
}

std::filesystem::path system_root_dir() { return "/"; }

char path_list_separator() { return ':'; }

}  // namespace nolva::platform
