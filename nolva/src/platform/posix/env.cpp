// POSIX side of the environment: environ, setenv and the XDG folders.
#include "platform/env.hpp"

#include <unistd.h>  // environ, as the system declares it

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

namespace nolva::platform {

namespace {

// A name is refused when empty or when it holds '=' or NUL, which would split or cut the entry. A
// refused name reads as unset and cannot be set or removed.
bool usable_name(std::string_view name) {
  return !name.empty() && name.find('=') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// setenv may move environ while another thread reads it (a worker looking up
// PATH to start git): every read and change here takes this lock.
std::shared_mutex& env_lock() {
  // The lock is a function-local static, so it is built on first use whatever the order of static
  // initialisation.
  static std::shared_mutex lock;
  return lock;
}

}  // namespace

std::optional<std::string> env_var(std::string_view name) {
  if (!usable_name(name)) return std::nullopt;
  // Readers share the lock, while set_env_var and unset_env_var hold it alone.
  std::shared_lock lock(env_lock());
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  // The value is copied while the lock is still held, since a later setenv may leave getenv's
  // pointer dangling.
  return std::string(v);
}

std::optional<std::string> env_var_unicode(std::string_view name) {
  auto v = env_var(name);
  // A value that is not valid UTF-8 reads as absent, as an unset one does.
  if (!v || !is_valid_utf8(*v)) return std::nullopt;
  return v;
}

std::vector<std::string> program_args(int argc, char** argv) {
  // Skips argv[0]; with argc 0 the range is empty.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::vector<std::pair<std::string, std::string>> env_all() {
  std::vector<std::pair<std::string, std::string>> out;
  std::shared_lock lock(env_lock());
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    // Only the first '=' splits, so "A=b=c" gives "A" and "b=c".
    if (eq == std::string_view::npos || eq == 0) continue;
    out.emplace_back(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  return out;
}

bool set_env_var(std::string_view name, std::string_view value) {
  if (!usable_name(name) || value.find('\0') != std::string_view::npos) return false;
  std::unique_lock lock(env_lock());
  return ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) == 0;
}

bool unset_env_var(std::string_view name) {
  if (!usable_name(name)) return false;
  std::unique_lock lock(env_lock());
  return ::unsetenv(std::string(name).c_str()) == 0;
}

std::optional<std::filesystem::path> home_dir() {
  auto home = env_var("HOME");
  // A relative or empty HOME counts as unset.
  if (!home || home->empty() || (*home)[0] != '/') return std::nullopt;
  return std::filesystem::path(*home);
}

std::filesystem::path temp_dir() {
  if (auto tmp = env_var("TMPDIR"); tmp && !tmp->empty() && (*tmp)[0] == '/') return std::filesystem::path(*tmp);
  return std::filesystem::path("/tmp");
}

std::optional<std::filesystem::path> profile_dir() {
  if (auto xdg = env_var("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/')
    return std::filesystem::path(*xdg) / "nolva";
  // HOME=/home/u gives /home/u/.config/nolva.
  if (auto home = home_dir()) return *home / ".config" / "nolva";
  return std::nullopt;
}

std::string_view profile_dir_variables() { return "$XDG_CONFIG_HOME or $HOME"; }

std::optional<std::filesystem::path> system_root_dir() { return std::filesystem::path("/"); }

char path_list_separator() { return ':'; }

}  // namespace nolva::platform
