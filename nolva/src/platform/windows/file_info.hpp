// What the Windows side's file calls share: an owned handle, a handle as the
// integer the portable headers keep it in, the form of a path handed to the
// system, the facts of a path with and without following links, and times in
// the POSIX epoch.
#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace nolva::platform::windows {

// A handle closed when dropped.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == nullptr ? INVALID_HANDLE_VALUE : h) {}
  Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  HANDLE get() const { return h_; }
  // Gives up the handle without closing it.
  HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
  void reset() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// A handle as the portable headers hold it (pipe ends, console streams, held
// folders), and back.
inline HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
inline std::intptr_t as_int(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

// Every file is opened shared for reading, writing and deletion.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The path as the wide calls take it: unchanged while it is short; once its
// full form reaches 248 code units, that full form behind a verbatim prefix
// (\\?\ for a drive, \\?\UNC\ for a share), as the system reads no longer
// path otherwise. A path already verbatim or a device path stays as it is.
std::wstring system_path(const std::filesystem::path& p);

// The full form GetFullPathNameW gives (relative to the current folder,
// / turned into \, . and .. resolved); the path itself when that fails.
std::wstring full_path(const std::wstring& path);

// A verbatim drive or share prefix rewritten to the ordinary form.
std::wstring ordinary_form(std::wstring path);

// Opens a path without reading or writing it (attributes and its final name
// only), links followed or not; folders open too. Sets GetLastError on failure.
Handle open_for_facts(const std::filesystem::path& p, bool follow_links);

struct Facts {
  DWORD attributes = 0;
  DWORD reparse_tag = 0;  // 0 unless a reparse point
  std::uint64_t size = 0;
  FILETIME last_write{};
  bool on_disk = true;  // a file or folder, not a device or pipe
};

// A symbolic link or a junction: a reparse point whose tag names another path.
inline bool is_name_surrogate(const Facts& f) {
  return (f.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(f.reparse_tag);
}

// The facts of a path, or the Windows error code.
std::expected<Facts, DWORD> file_facts(const std::filesystem::path& p, bool follow_links);

// A file time's count of 100 ns ticks (since 1601, or a span).
inline std::uint64_t filetime_ticks(const FILETIME& t) {
  return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Nanoseconds since 1970 of a file time (100 ns ticks since 1601).
std::int64_t unix_nanos(const FILETIME& t);

}  // namespace nolva::platform::windows
