// Windows side of thread naming: SetThreadDescription, looked up at run time
// (older systems and some runtimes lack it; naming is best effort).
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/thread_name.hpp"

#include "platform/windows/wide.hpp"

namespace nolva::platform {

namespace {

using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

template <typename F>
F kernel_function(const char* name) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

}  // namespace

void set_current_thread_name(std::string_view name) {
  static const auto set = kernel_function<SetDescription>("SetThreadDescription");
  if (set) (void)set(GetCurrentThread(), windows::to_wide(name).c_str());
}

std::string current_thread_name() {
  static const auto get = kernel_function<GetDescription>("GetThreadDescription");
  if (!get) return {};
  PWSTR description = nullptr;
  if (FAILED(get(GetCurrentThread(), &description)) || !description) return {};
  std::string name = windows::to_utf8(description);
  LocalFree(description);
  return name;
}

}  // namespace nolva::platform
