// Windows side of held folders: a handle of the folder shared for reading
// and writing but not for deletion, so that while it is held no one can move
// or remove the folder and its name always leads to it.
#include "platform/held_folder.hpp"


#include "platform/path_text.hpp"
#include "platform/windows/file_info.hpp"

namespace nolva::platform {

namespace {

using windows::Handle;

using windows::as_handle;

bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// A folder itself, not a link or junction, and no file.
bool plain_folder(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The folder held open without leave to delete it, so that while held it
// can be neither moved nor removed and its name leads to it.
Handle hold_folder(const std::filesystem::path& folder) {
  return Handle(::CreateFileW(windows::system_path(folder).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

void delete_names(const std::filesystem::path& folder, std::span<const std::string_view> names) noexcept {
  try {
    for (std::string_view n : names) (void)::DeleteFileW(windows::system_path(folder / path_from_utf8(n)).c_str());
  } catch (...) {
  }
}

}  // namespace

std::expected<HeldFolder, SysError> HeldFolder::create(std::string_view prefix) {
  auto made = create_private_temp_dir(prefix);
  if (!made) return std::unexpected(made.error());
  Handle h = hold_folder(*made);
  if (!h) return std::unexpected(sys_error(int(::GetLastError())));
  if (!plain_folder(h.get())) return std::unexpected(sys_error(int(ERROR_ACCESS_DENIED)));
  HeldFolder held;
  held.name_ = *made;
  held.reach_ = *made;
  held.handle_ = reinterpret_cast<std::intptr_t>(h.release());
  return held;
}

bool HeldFolder::at_its_name() const {
  if (handle_ == kNone) return false;
  Handle named = windows::open_for_facts(name_, false);
  return named && plain_folder(named.get()) && same_file(named.get(), as_handle(handle_));
}

void HeldFolder::remove(std::span<const std::string_view> names) noexcept {
  if (handle_ == kNone) return;
  delete_names(name_, names);
  const bool named = at_its_name();
  close();  // the handle itself keeps the folder from being removed
  if (named) (void)::RemoveDirectoryW(windows::system_path(name_).c_str());
}

void HeldFolder::close() noexcept {
  if (handle_ != kNone) ::CloseHandle(as_handle(handle_));
  handle_ = kNone;
}

std::expected<void, SysError> remove_left_folder(const std::filesystem::path& folder,
                                                 std::span<const std::string_view> names) {
  Handle h = hold_folder(folder);
  if (!h) return std::unexpected(sys_error(int(::GetLastError())));
  auto alone = is_owner_only(folder);
  if (!plain_folder(h.get()) || !alone || !*alone) return std::unexpected(sys_error(int(ERROR_ACCESS_DENIED)));
  // Looked into whole, while held, before anything in it is deleted.
  auto entries = read_directory(folder);
  if (!entries) return std::unexpected(sys_error(entries.error()));
  if (!holds_only(*entries, names)) return std::unexpected(sys_error(int(ERROR_DIR_NOT_EMPTY)));
  delete_names(folder, names);
  h.reset();  // the hold itself keeps the folder from being removed
  if (!::RemoveDirectoryW(windows::system_path(folder).c_str())) return std::unexpected(sys_error(int(::GetLastError())));
  return {};
}

}  // namespace nolva::platform
