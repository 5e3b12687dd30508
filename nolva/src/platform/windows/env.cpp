// Windows side of the environment: the process's wide environment block,
// APPDATA, USERPROFILE and SystemRoot.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include "platform/env.hpp"
#include "platform/windows/wide.hpp"

namespace nolva::platform {

namespace {

bool usable_name(std::string_view name) {
  return !name.empty() && name.find('=') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The variable's UTF-16 value, or none when unset.
std::optional<std::wstring> wide_var(std::string_view name) {
  if (!usable_name(name)) return std::nullopt;
  const std::wstring wname = windows::to_wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), DWORD(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();  // set and empty
    }
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);  // n counts the terminating NUL here
  }
}

// The value as UTF-8 only when every surrogate is paired: the environment's
// "valid Unicode".
std::optional<std::string> strict_utf8(std::wstring_view wide) {
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const wchar_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF) return std::nullopt;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
  }
  return windows::to_utf8(wide);
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// An absolute Windows path: a drive with a root (C:\), or a share, verbatim
// or device prefix (\\server\share, \\?\, \\.\). The C++ library's test
// misses shares.
std::optional<std::filesystem::path> absolute_path(const std::optional<std::wstring>& value) {
  if (!value || value->size() < 3) return std::nullopt;
  const std::wstring& v = *value;
  const bool drive = ((v[0] >= L'a' && v[0] <= L'z') || (v[0] >= L'A' && v[0] <= L'Z')) && v[1] == L':' &&
                     is_separator(v[2]);
  const bool share = is_separator(v[0]) && is_separator(v[1]) && !is_separator(v[2]);
  if (!drive && !share) return std::nullopt;
  return std::filesystem::path(v);
}

}  // namespace

std::optional<std::string> env_var(std::string_view name) {
  auto v = wide_var(name);
  if (!v) return std::nullopt;
  return windows::to_utf8(*v);
}

std::optional<std::string> env_var_unicode(std::string_view name) {
  auto v = wide_var(name);
  if (!v) return std::nullopt;
  return strict_utf8(*v);
}

std::vector<std::string> program_args(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::vector<std::string> out;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return out;
  for (int i = 1; i < count; ++i) out.push_back(windows::to_utf8(wide[i]));
  LocalFree(wide);
  return out;
}

std::vector<std::pair<std::string, std::string>> env_all() {
  std::vector<std::pair<std::string, std::string>> out;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return out;
  for (const wchar_t* e = block; *e; e += std::wstring_view(e).size() + 1) {
    std::wstring_view kv(e);
    // Names such as "=C:" (the per-drive current folders) start with '='.
    auto eq = kv.find(L'=', 1);
    if (eq == std::wstring_view::npos || kv[0] == L'=') continue;
    out.emplace_back(windows::to_utf8(kv.substr(0, eq)), windows::to_utf8(kv.substr(eq + 1)));
  }
  FreeEnvironmentStringsW(block);
  return out;
}

bool set_env_var(std::string_view name, std::string_view value) {
  if (!usable_name(name) || value.find('\0') != std::string_view::npos) return false;
  return SetEnvironmentVariableW(windows::to_wide(name).c_str(), windows::to_wide(value).c_str()) != 0;
}

bool unset_env_var(std::string_view name) {
  if (!usable_name(name)) return false;
  // Removing a variable that is not there is no failure.
  return SetEnvironmentVariableW(windows::to_wide(name).c_str(), nullptr) != 0 || GetLastError() == ERROR_ENVVAR_NOT_FOUND;
}

std::optional<std::filesystem::path> home_dir() {
  auto profile = wide_var("USERPROFILE");
  if (!profile) return absolute_path(wide_var("HOME"));
  return absolute_path(profile);
}

std::filesystem::path temp_dir() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = ::GetTempPathW(DWORD(std::size(buffer)), buffer);
  if (n == 0 || n >= std::size(buffer)) return std::filesystem::path(L"C:\\Windows\\Temp");
  return std::filesystem::path(std::wstring(buffer, n));
}

std::optional<std::filesystem::path> profile_dir() {
  if (auto appdata = absolute_path(wide_var("APPDATA"))) return *appdata / L"nolva";
  return std::nullopt;
}

std::string_view profile_dir_variables() { return "%APPDATA%"; }

std::optional<std::filesystem::path> system_root_dir() {
  auto root = wide_var("SystemRoot");
  if (!root || root->empty()) return std::nullopt;
  return std::filesystem::path(*root);
}

char path_list_separator() { return ';'; }

}  // namespace nolva::platform
