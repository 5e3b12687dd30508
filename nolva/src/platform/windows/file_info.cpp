// The facts of a path on Windows, and the form a path takes for the system.
#include "platform/windows/file_info.hpp"

namespace nolva::platform::windows {

namespace {

bool starts_with(const std::wstring& s, std::wstring_view prefix) { return std::wstring_view(s).starts_with(prefix); }

}  // namespace

// Asks once with no buffer for the size needed, counting the terminating NUL, then fills a buffer
// of that size; a second result that still does not fit, or a failure, gives back the path
// unchanged.
std::wstring full_path(const std::wstring& path) {
  if (path.empty()) return path;
  DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring out(n, L'\0');
  n = ::GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
  if (n == 0 || n >= out.size()) return path;
  out.resize(n);
  return out;
}

std::wstring system_path(const std::filesystem::path& p) {
  const std::wstring& w = p.native();
  constexpr std::size_t kLong = 248;
  if (starts_with(w, L"\\\\?\\") || starts_with(w, L"\\\\.\\")) return w;
  const bool absolute = (w.size() >= 3 && w[1] == L':' && (w[2] == L'\\' || w[2] == L'/')) ||
                        starts_with(w, L"\\\\") || starts_with(w, L"//");
  // Returns only absolute paths shorter than kLong untouched; relative ones go on to be measured
  // in full form.
  if (absolute && w.size() < kLong) return w;
  std::wstring full = full_path(w);
  // A relative path whose full form is short stays relative, e.g. "a\b" resolving to "C:\x\a\b"
  // returns "a\b".
  if (full.size() < kLong) return w;
  if (starts_with(full, L"\\\\?\\") || starts_with(full, L"\\\\.\\")) return full;
  // "\\server\share\f" becomes "\\?\UNC\server\share\f", dropping the two leading separators.
  if (starts_with(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 2 && full[1] == L':') return L"\\\\?\\" + full;
  // A long full form that is neither a share nor a drive path goes back as given.
  return w;
}

std::wstring ordinary_form(std::wstring path) {
  if (starts_with(path, L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
  // Rewrites only a drive letter behind the prefix, e.g. "\\?\C:\x" to "C:\x"; other verbatim
  // forms stay.
  if (starts_with(path, L"\\\\?\\") && path.size() >= 6 && path[5] == L':') return path.substr(4);
  return path;
}

Handle open_for_facts(const std::filesystem::path& p, bool follow_links) {
  // Backup semantics lets a folder open; opening the reparse point itself reports a link rather
  // than its target.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return Handle(::CreateFileW(system_path(p).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags,
                              nullptr));
}

std::expected<Facts, DWORD> file_facts(const std::filesystem::path& p, bool follow_links) {
  if (p.empty()) return std::unexpected(DWORD(ERROR_PATH_NOT_FOUND));
  Handle h = open_for_facts(p, follow_links);
  if (!h) {
    const DWORD err = ::GetLastError();
    if (err != ERROR_SHARING_VIOLATION) return std::unexpected(err);
    // A file opened by someone without any sharing (a paging file): the
    // folder's record still tells its attributes.
    WIN32_FILE_ATTRIBUTE_DATA data;
    // This fallback leaves reparse_tag at 0 and on_disk true.
    if (!::GetFileAttributesExW(system_path(p).c_str(), GetFileExInfoStandard, &data))
      return std::unexpected(::GetLastError());
    Facts f;
    f.attributes = data.dwFileAttributes;
    f.size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    f.last_write = data.ftLastWriteTime;
    return f;
  }
  Facts f;
  // A device or pipe returns with attributes, size and time all zero.
  f.on_disk = ::GetFileType(h.get()) == FILE_TYPE_DISK;
  if (!f.on_disk) return f;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h.get(), &info)) return std::unexpected(::GetLastError());
  f.attributes = info.dwFileAttributes;
  f.size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  f.last_write = info.ftLastWriteTime;
  if (f.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    // If the tag query fails, reparse_tag stays 0, so is_name_surrogate is false.
    if (::GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag)) f.reparse_tag = tag.ReparseTag;
  }
  return f;
}

std::int64_t unix_nanos(const FILETIME& t) {
  const std::int64_t ticks = std::int64_t(filetime_ticks(t));
  constexpr std::int64_t kEpochTicks = 116444736000000000;  // 1601 to 1970 in 100 ns
  // A time of exactly kEpochTicks gives 0; earlier times give negative nanoseconds.
  return (ticks - kEpochTicks) * 100;
}

}  // namespace nolva::platform::windows
