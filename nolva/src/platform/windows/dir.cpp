// Windows side of folder reading: FindFirstFileExW with the basic record and
// large fetches; a reparse point that names another path (a symbolic link or
// a junction) is a link and never followed.
#include "platform/dir.hpp"

#include "platform/windows/file_info.hpp"

#include <algorithm>

#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "platform/windows/wide.hpp"

namespace nolva::platform {

namespace {

EntryKind kind_of(DWORD attributes, DWORD reparse_tag, bool follow_links) {
  if (!follow_links && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparse_tag))
    return EntryKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Directory;
  return EntryKind::File;
}

std::optional<EntryKind> kind_at(const std::filesystem::path& p, bool follow_links) {
  auto f = windows::file_facts(p, follow_links);
  if (!f) return std::nullopt;
  if (!f->on_disk) return EntryKind::Other;
  return kind_of(f->attributes, f->reparse_tag, follow_links);
}

}  // namespace

struct DirReader::State {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data{};
  bool have = false;  // `data` holds an entry not yet handed out
};

DirReader::DirReader(const std::filesystem::path& dir) : state_(std::make_unique<State>()) {
  std::wstring pattern = windows::system_path(dir);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  state_->find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &state_->data, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
  if (state_->find != INVALID_HANDLE_VALUE) {
    state_->have = true;
    return;
  }
  DWORD err = ::GetLastError();
  // A folder with no entries at all (a drive's root can be one).
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_NO_MORE_FILES) {
    if (platform::is_directory(dir)) return;
    err = ERROR_PATH_NOT_FOUND;
  }
  // A file where a folder should be: say so rather than "not found".
  if (err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME) {
    auto f = windows::file_facts(dir, true);
    if (f && !(f->attributes & FILE_ATTRIBUTE_DIRECTORY)) err = ERROR_DIRECTORY;
  }
  open_error_ = int(err ? err : ERROR_GEN_FAILURE);
}

DirReader::~DirReader() {
  if (state_ && state_->find != INVALID_HANDLE_VALUE) ::FindClose(state_->find);
}

std::optional<DirEntry> DirReader::next() {
  if (state_->find == INVALID_HANDLE_VALUE) return std::nullopt;
  for (;;) {
    if (!state_->have) {
      if (!::FindNextFileW(state_->find, &state_->data)) {
        const DWORD err = ::GetLastError();
        if (err != ERROR_NO_MORE_FILES) read_error_ = int(err);
        return std::nullopt;
      }
    }
    state_->have = false;
    const wchar_t* name = state_->data.cFileName;
    if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
    // The reparse tag of a reparse point is in dwReserved0.
    return DirEntry{windows::to_utf8(name),
                    kind_of(state_->data.dwFileAttributes, state_->data.dwReserved0, false)};
  }
}


std::optional<EntryKind> entry_kind(const std::filesystem::path& p) { return kind_at(p, false); }

std::optional<EntryKind> target_kind(const std::filesystem::path& p) { return kind_at(p, true); }

std::optional<std::int64_t> modified_time_nanos(const std::filesystem::path& p) {
  auto f = windows::file_facts(p, false);
  if (!f) return std::nullopt;
  return windows::unix_nanos(f->last_write);
}

std::expected<std::string, int> read_file_start(const std::filesystem::path& p, std::size_t max_bytes) {
  auto got = read_regular_file(p, max_bytes);
  if (!got) return std::unexpected(got.error().code != 0 ? got.error().code : int(ERROR_INVALID_FUNCTION));
  return std::move(got->bytes);
}

}  // namespace nolva::platform
