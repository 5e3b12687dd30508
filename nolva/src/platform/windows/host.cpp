// Windows side of the host queries. Wine's ntdll exports wine_get_version;
// Windows' own does not.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/host.hpp"

namespace nolva::platform {

bool host_is_windows() { return true; }

std::optional<std::string> wine_version() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return std::nullopt;
  using GetVersion = const char* (*)();
  auto get = reinterpret_cast<GetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
  if (!get) return std::nullopt;
  const char* v = get();
  return std::string(v ? v : "");
}

}  // namespace nolva::platform
