// Windows side of the file-system facts.
#include "platform/fs.hpp"

#include "platform/windows/file_info.hpp"

#include "platform/files.hpp"
#include "platform/windows/wide.hpp"

namespace nolva::platform {

std::string os_error_text(int error_number) { return windows::error_text(DWORD(error_number)); }

std::expected<std::filesystem::path, std::string> current_dir() {
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  for (;;) {
    if (n == 0) return std::unexpected(windows::last_error_text());
    std::wstring buf(n, L'\0');
    const DWORD got = ::GetCurrentDirectoryW(n, buf.data());
    if (got == 0) return std::unexpected(windows::last_error_text());
    if (got < n) {
      buf.resize(got);
      return std::filesystem::path(windows::ordinary_form(std::move(buf)));
    }
    n = got + 1;  // the folder changed meanwhile to a longer one
  }
}

std::expected<void, std::string> set_current_dir(const std::filesystem::path& dir) {
  if (!::SetCurrentDirectoryW(windows::system_path(dir).c_str())) return std::unexpected(windows::last_error_text());
  return {};
}

bool is_regular_file(const std::filesystem::path& p) {
  auto f = windows::file_facts(p, true);
  return f && f->on_disk && !(f->attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_directory(const std::filesystem::path& p) {
  auto f = windows::file_facts(p, true);
  return f && (f->attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Windows has no execute bit: whether a file may be started is its
// extension's matter (PATHEXT), decided where programs are looked up.
bool is_executable_file(const std::filesystem::path& p) { return platform::is_regular_file(p); }

std::expected<std::string, ReadError> read_file(const std::filesystem::path& p, std::size_t limit) {
  auto got = read_file_prefix(p, limit);
  if (!got) return std::unexpected(ReadError{got.error().is(ErrorClass::NotFound), got.error().text});
  return std::move(*got);
}

std::optional<std::filesystem::path> real_path(const std::filesystem::path& p) {
  auto got = canonical_path(p);
  if (!got) return std::nullopt;
  return std::move(*got);
}

}  // namespace nolva::platform
