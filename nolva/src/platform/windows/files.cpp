// Windows side of reading and saving files: the wide calls, every file opened
// shared for reading, writing and deletion, ReplaceFileW and MoveFileExW to
// put a file in place, FlushFileBuffers for what must reach the disk.
#include "platform/files.hpp"
#include "platform/end_keeper_thread.hpp"
#include "platform/env.hpp"
#include "platform/path_text.hpp"
#include "platform/temporaries.hpp"

#include "platform/windows/file_info.hpp"

#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/wide.hpp"

namespace nolva::platform {

namespace {

using windows::Handle;
using windows::kShareAll;
using windows::system_path;

// Not in every SDK's headers: "An operation is not supported on a directory."
constexpr int kErrorDirectoryNotSupported = 336;

std::atomic<FileCallObserver*> file_call_observer{nullptr};

void made(FileCall call, const std::filesystem::path& p, std::size_t bytes = 0) {
  if (auto* observer = file_call_observer.load(std::memory_order_acquire)) observer->made(call, p, bytes);
}

// The calls of writing and placing a file, each told to the observer when it
// succeeded; on failure the last error is as the call left it.

HANDLE create_new(const std::wstring& path, const std::filesystem::path& p, SECURITY_ATTRIBUTES* security) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) made(FileCall::Create, p);
  return h;
}

BOOL write_some(HANDLE h, const std::filesystem::path& p, const char* data, std::size_t size, DWORD& wrote) {
  if (auto* observer = file_call_observer.load(std::memory_order_acquire))
    size = std::min(size, observer->write_limit(size));
  const BOOL ok = ::WriteFile(h, data, DWORD(std::min<std::size_t>(size, 1u << 30)), &wrote, nullptr);
  if (ok) made(FileCall::Write, p, wrote);
  return ok;
}

// Tells the observer of a flush about to be made: 0, or the error code it
// fails the flush with.
DWORD flushing(FileCall call, const std::filesystem::path& p) {
  auto* observer = file_call_observer.load(std::memory_order_acquire);
  if (!observer) return 0;
  observer->flushing(call, p);
  return DWORD(observer->refuse_flush(call, p));
}

// The end's keeper waits for no flush (end_keeper_thread.hpp): its writes
// are in the system's cache, which outlives the process.
BOOL flush_file(HANDLE h, const std::filesystem::path& p) {
  if (on_end_keeper_thread()) return TRUE;
  if (const DWORD refused = flushing(FileCall::Flush, p); refused != 0) {
    ::SetLastError(refused);
    return FALSE;
  }
  const BOOL ok = ::FlushFileBuffers(h);
  if (ok) made(FileCall::Flush, p);
  return ok;
}

BOOL close_file(HANDLE h, const std::filesystem::path& p) {
  const BOOL ok = ::CloseHandle(h);
  if (ok) made(FileCall::Close, p);
  return ok;
}

// Write-through returns once the new name is on the disk, as the POSIX
// side's flush of the folder does; so one call is both.
BOOL move_through(const std::filesystem::path& from, const std::filesystem::path& to, DWORD flags) {
  const bool through = !on_end_keeper_thread();
  if (through) (void)flushing(FileCall::FlushFolder, to);
  const BOOL ok = ::MoveFileExW(system_path(from).c_str(), system_path(to).c_str(),
                                flags | (through ? MOVEFILE_WRITE_THROUGH : 0));
  if (ok) {
    made(FileCall::Rename, to);
    if (through) made(FileCall::FlushFolder, to);
  }
  return ok;
}

BOOL replace_named(const std::wstring& target, const std::wstring& source, const std::filesystem::path& to) {
  const BOOL ok = ::ReplaceFileW(target.c_str(), source.c_str(), nullptr, 0, nullptr, nullptr);
  if (ok) made(FileCall::Rename, to);
  return ok;
}

// ReplaceFileW has no write-through: the folder holding the new name is
// flushed after it. A file system that cannot flush a folder refuses; the
// replacement itself has happened, so that is no failure.
void flush_folder_of(const std::filesystem::path& to) {
  if (on_end_keeper_thread()) return;
  (void)flushing(FileCall::FlushFolder, to);
  auto dir = to.parent_path();
  if (dir.empty()) dir = ".";
  Handle h(::CreateFileW(system_path(dir).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (h && ::FlushFileBuffers(h.get())) made(FileCall::FlushFolder, to);
}

std::unexpected<SysError> failed(DWORD code) { return std::unexpected(sys_error(int(code))); }
std::unexpected<SysError> last_failed() { return failed(::GetLastError()); }

// Opening a folder as a file is refused as "access denied"; the program tells
// that case apart, as POSIX does with EISDIR.
std::unexpected<SysError> open_failed(const std::filesystem::path& p) {
  const DWORD err = ::GetLastError();
  SysError e = sys_error(int(err));
  if (err == ERROR_ACCESS_DENIED) {
    auto facts = windows::file_facts(p, true);
    if (facts && (facts->attributes & FILE_ATTRIBUTE_DIRECTORY)) e.kind = ErrorClass::IsDirectory;
  }
  return std::unexpected(e);
}

FileKind kind_of(const windows::Facts& f, bool follow_links) {
  if (!follow_links && windows::is_name_surrogate(f)) return FileKind::Link;
  if (f.attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
  if (!f.on_disk) return FileKind::Other;
  return FileKind::Regular;
}

// The current user's token information, which holds the user's SID.
std::optional<std::string> current_user_info() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  Handle owned(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::string buffer(size, '\0');
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return std::nullopt;
  return buffer;
}

PSID user_sid(std::string& info) { return reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid; }

// The security of a file or folder only its owner may open: the current
// user's full control (inherited by what is made inside a folder), and
// nothing inherited from above.
struct PrivateSecurity {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};

  explicit PrivateSecurity(bool folder) {
    auto info = current_user_info();
    if (!info) return;
    wchar_t* sid = nullptr;
    if (!::ConvertSidToStringSidW(user_sid(*info), &sid)) return;
    const std::wstring sddl = std::wstring(folder ? L"D:P(A;OICI;FA;;;" : L"D:P(A;;FA;;;") + sid + L")";
    ::LocalFree(sid);
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
      attributes.lpSecurityDescriptor = descriptor;
  }
  ~PrivateSecurity() {
    if (descriptor) ::LocalFree(descriptor);
  }
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;

  // None when the descriptor could not be made: the file or folder then takes
  // its parent's security, which under the profile is the user's already.
  SECURITY_ATTRIBUTES* get() { return descriptor ? &attributes : nullptr; }
};

}  // namespace

ErrorClass classify_error_number(int error_number) {
  switch (error_number) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    // As POSIX counts ENOTDIR, ENAMETOOLONG and ELOOP: a path through a
    // file, too long a path, links that never end.
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_CANT_RESOLVE_FILENAME:
      return ErrorClass::NotFound;
    case ERROR_ACCESS_DENIED:
    case WSAEACCES:
      return ErrorClass::PermissionDenied;
    case kErrorDirectoryNotSupported:
      return ErrorClass::IsDirectory;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return ErrorClass::AlreadyExists;
    case ERROR_SHARING_VIOLATION:
    // ReplaceFileW could not remove the file it replaces: someone holds it,
    // and a later try may succeed.
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
      return ErrorClass::SharingViolation;
    case ERROR_NOT_SAME_DEVICE:
      return ErrorClass::CrossDevice;
    default:
      return ErrorClass::Other;
  }
}

SysError sys_error(int error_number) {
  return SysError{classify_error_number(error_number), error_number, windows::error_text(DWORD(error_number))};
}

SysError sys_error(const std::error_code& ec) {
  if (ec.category() == std::system_category()) return sys_error(ec.value());
  // The standard library reports the C runtime's errno for some calls.
  switch (std::errc(ec.value())) {
    case std::errc::no_such_file_or_directory: return sys_error(ERROR_FILE_NOT_FOUND);
    case std::errc::not_a_directory: return sys_error(ERROR_DIRECTORY);
    case std::errc::permission_denied: return sys_error(ERROR_ACCESS_DENIED);
    case std::errc::file_exists: return sys_error(ERROR_ALREADY_EXISTS);
    case std::errc::device_or_resource_busy: return sys_error(ERROR_SHARING_VIOLATION);
    case std::errc::no_space_on_device: return sys_error(ERROR_DISK_FULL);
    default: return SysError{ErrorClass::Other, ec.value(), ec.message() + " (os error " + std::to_string(ec.value()) + ")"};
  }
}

SysError not_a_directory_error() { return sys_error(ERROR_DIRECTORY); }

std::optional<bool> replacement_moved_aside(const SysError& error) {
  if (error.code == ERROR_UNABLE_TO_MOVE_REPLACEMENT) return false;
  if (error.code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) return true;
  return std::nullopt;
}

bool is_link_loop(const SysError& error) { return error.code == ERROR_CANT_RESOLVE_FILENAME; }

std::expected<FileAttributes, SysError> file_attributes(const std::filesystem::path& p, bool follow_links) {
  auto facts = windows::file_facts(p, follow_links);
  if (!facts) return failed(facts.error());
  return FileAttributes{kind_of(*facts, follow_links), facts->size,
                        (facts->attributes & FILE_ATTRIBUTE_READONLY) != 0};
}

std::expected<std::filesystem::path, SysError> canonical_path(const std::filesystem::path& p) {
  if (p.empty()) return failed(ERROR_FILE_NOT_FOUND);
  Handle h = windows::open_for_facts(p, true);
  if (!h) return last_failed();
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h.get(), out.data(), DWORD(out.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n != 0 && n < out.size()) {
      out.resize(n);
      break;
    }
    // Too small a buffer is told by the size it needs, or (wine) by an error.
    const DWORD err = n == 0 ? ::GetLastError() : 0;
    if (n == 0 && !(err == ERROR_MORE_DATA || err == ERROR_INSUFFICIENT_BUFFER || err == ERROR_NOT_ENOUGH_MEMORY))
      return failed(err);
    if (out.size() > 32768) {
      // Some runtimes (wine) cannot name a handle past 260 characters: the
      // folder's final path, which is shorter, and this entry's own name.
      const std::filesystem::path full(windows::full_path(p.native()));
      const auto parent = full.parent_path();
      if (err != ERROR_MORE_DATA || parent.empty() || parent == full || !full.has_filename()) return failed(err);
      auto up = canonical_path(parent);
      if (!up) return up;
      return *up / full.filename();
    }
    out.resize(std::max<std::size_t>(n + 1, 32769));
  }
  return std::filesystem::path(windows::ordinary_form(std::move(out)));
}

std::expected<void, SysError> read_file_prefix_into(const std::filesystem::path& p, std::size_t limit, std::string& out) {
  out.clear();
  Handle h(::CreateFileW(system_path(p).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return open_failed(p);
  // A pipe or device put in the file's place is never waited on.
  if (::GetFileType(h.get()) != FILE_TYPE_DISK) return {};
  // Not zero-filled: only what ReadFile wrote is kept.
  const auto grow = [&out](std::size_t to) { out.resize_and_overwrite(to, [](char*, std::size_t n) { return n; }); };
  std::size_t first = limit;
  if (out.capacity() < limit) {
    first = std::min(limit, std::size_t(1) << 16);
    LARGE_INTEGER size;
    if (::GetFileSizeEx(h.get(), &size)) first = std::min(limit, std::size_t(size.QuadPart) + 1);
  }
  grow(first);
  std::size_t used = 0;
  while (used < limit) {
    if (used == out.size()) grow(std::min(limit, out.size() * 2 + 4096));
    const DWORD want = DWORD(std::min<std::size_t>(out.size() - used, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(h.get(), out.data() + used, want, &got, nullptr)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) break;
      out.clear();
      return failed(err);
    }
    if (got == 0) break;
    used += got;
  }
  out.resize(used);
  return {};
}

namespace {

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber, (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                      (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                      windows::unix_nanos(info.ftLastWriteTime)};
}

constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;

std::unexpected<SysError> refused_attributes(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    SysError e = sys_error(int(ERROR_ACCESS_DENIED));
    e.kind = ErrorClass::IsDirectory;
    return std::unexpected(e);
  }
  return std::unexpected(not_regular_file_error());
}

}  // namespace

std::optional<FileIdentity> regular_file_identity(const std::filesystem::path& p) {
  if (p.empty()) return std::nullopt;
  Handle h = windows::open_for_facts(p, true);
  if (!h || ::GetFileType(h.get()) != FILE_TYPE_DISK) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h.get(), &info) || (info.dwFileAttributes & kNotAFile)) return std::nullopt;
  return identity_of(info);
}

std::expected<RegularFile, SysError> read_regular_file(const std::filesystem::path& p, std::size_t max_bytes,
                                                       OverLimit over) {
  if (p.empty()) return failed(ERROR_PATH_NOT_FOUND);
  const std::wstring path = system_path(p);
  // Asked first by name, so that a device is not even opened; asked again of
  // the open handle, which may have been put in place meanwhile.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return last_failed();
  if (data.dwFileAttributes & kNotAFile) return refused_attributes(data.dwFileAttributes);
  const std::uint64_t listed_size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  if (over == OverLimit::Refuse && listed_size > max_bytes) return std::unexpected(too_large_error(listed_size, max_bytes));
  Handle h(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return open_failed(p);
  if (::GetFileType(h.get()) != FILE_TYPE_DISK) return std::unexpected(not_regular_file_error());
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h.get(), &info)) return last_failed();
  if (info.dwFileAttributes & kNotAFile) return refused_attributes(info.dwFileAttributes);
  RegularFile out{std::string(), identity_of(info)};
  const std::uint64_t size = out.identity.size;
  if (over == OverLimit::Refuse && size > max_bytes) return std::unexpected(too_large_error(size, max_bytes));
  // One byte more than allowed tells a file that grew past the limit since.
  const std::size_t want = over == OverLimit::Refuse ? max_bytes + (max_bytes < SIZE_MAX ? 1 : 0) : max_bytes;
  out.bytes.resize(std::size_t(std::min<std::uint64_t>(want, size + 1)));
  std::size_t used = 0;
  while (used < want) {
    if (used == out.bytes.size()) out.bytes.resize(std::min(want, out.bytes.size() * 2 + 4096));
    const DWORD chunk = DWORD(std::min<std::size_t>(out.bytes.size() - used, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(h.get(), out.bytes.data() + used, chunk, &got, nullptr)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      return failed(err);
    }
    if (got == 0) break;
    used += got;
  }
  out.bytes.resize(used);
  if (over == OverLimit::Refuse && used > max_bytes) return std::unexpected(too_large_error(used, max_bytes));
  return out;
}

std::expected<void, SysError> probe_writable(const std::filesystem::path& p) {
  Handle h(::CreateFileW(system_path(p).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return open_failed(p);
  return {};
}

std::expected<HeldFile, SysError> create_held_file(const std::filesystem::path& p, std::string_view data,
                                                   unsigned mode, NotedTemporary* noted) {
  // Create-new fails on any name already taken, a link included, so nothing
  // is ever written through a link. A private file (no group or other bits)
  // gets an access list of its own: a folder that is not private would
  // otherwise hand it to everyone it lets in. Windows makes no file without
  // a name, so the create is the naming its note orders against the end.
  const std::wstring path = system_path(p);
  std::optional<PrivateSecurity> security;
  if ((mode & 077) == 0) security.emplace(false);
  NotedTemporary unnoted;
  NotedTemporary& note = noted ? *noted : unnoted;
  if (auto* observer = file_call_observer.load(std::memory_order_acquire)) observer->creating(p);
  if (!note.begin_naming()) return failed(ERROR_OPERATION_ABORTED);
  Handle h(create_new(path, p, security ? security->get() : nullptr));
  if (!h) {
    // Nothing was named: the note goes back as it was, unless the end came.
    const DWORD err = ::GetLastError();
    if (!note.naming_failed()) return failed(ERROR_OPERATION_ABORTED);
    ::SetLastError(err);
    return open_failed(p);
  }
  auto abandon = [&](DWORD err) {
    h.reset();
    ::DeleteFileW(path.c_str());
    return failed(err);
  };
  if (!note.name_given()) return abandon(ERROR_OPERATION_ABORTED);
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD wrote = 0;
    if (!write_some(h.get(), p, data.data() + done, data.size() - done, wrote)) return abandon(::GetLastError());
    if (wrote == 0) return abandon(ERROR_DISK_FULL);
    done += wrote;
  }
  return HeldFile(p, reinterpret_cast<std::intptr_t>(h.release()));
}

std::expected<void, SysError> write_new_file(const std::filesystem::path& p, std::string_view data, unsigned mode) {
  auto held = create_held_file(p, data, mode);
  if (!held) return std::unexpected(std::move(held.error()));
  return finish_new_file(*held);
}

std::expected<void, SysError> finish_new_file(HeldFile& file) {
  const std::filesystem::path p = file.path();
  const std::wstring path = system_path(p);
  HANDLE h = reinterpret_cast<HANDLE>(file.release());
  if (h == reinterpret_cast<HANDLE>(HeldFile::kNone)) return failed(ERROR_INVALID_HANDLE);
  if (!flush_file(h, p)) {
    const DWORD err = ::GetLastError();
    ::CloseHandle(h);
    ::DeleteFileW(path.c_str());
    return failed(err);
  }
  // A close that fails reports a write the flush did not catch.
  if (!close_file(h, p)) {
    const DWORD err = ::GetLastError();
    ::DeleteFileW(path.c_str());
    return failed(err);
  }
  return {};
}

std::expected<void, SysError> flush_placed_file(HeldFile& file, const std::filesystem::path& placed) {
  HANDLE h = reinterpret_cast<HANDLE>(file.release());
  if (h == reinterpret_cast<HANDLE>(HeldFile::kNone)) return failed(ERROR_INVALID_HANDLE);
  if (!flush_file(h, placed)) {
    const DWORD err = ::GetLastError();
    ::CloseHandle(h);
    return failed(err);
  }
  if (!close_file(h, placed)) return last_failed();
  return {};
}

namespace {

// The volume and file index of an open file, which no other file shares
// while it exists; on NTFS the index carries a sequence number, so a
// record used again later has another.
std::optional<std::pair<DWORD, std::uint64_t>> file_id(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return std::nullopt;
  return std::pair{info.dwVolumeSerialNumber, (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// How many names the file at `p` has besides this one; 0 when unknown.
std::uint64_t other_names_of(const std::filesystem::path& p) {
  Handle h = windows::open_for_facts(p, true);
  BY_HANDLE_FILE_INFORMATION info;
  if (!h || !::GetFileInformationByHandle(h.get(), &info) || info.nNumberOfLinks < 2) return 0;
  return info.nNumberOfLinks - 1;
}

// Flushed, checked to be at its name, then closed: the calls that put it in
// place take names, and a file held open for writing may be refused by them.
// A file let go already was flushed and checked by an earlier try.
std::expected<void, SysError> flush_and_let_go(HeldFile& from) {
  HANDLE h = reinterpret_cast<HANDLE>(from.handle());
  if (!from.open()) return {};
  if (!flush_file(h, from.path())) return last_failed();
  if (!from.at_its_name()) return std::unexpected(temporary_replaced_error());
  from.close();
  return {};
}

}  // namespace

bool HeldFile::at_its_name() const {
  if (handle_ == kNone) return false;
  Handle named = windows::open_for_facts(path_, false);
  if (!named) return false;
  const auto held = file_id(reinterpret_cast<HANDLE>(handle_));
  return held && held == file_id(named.get());
}

void HeldFile::close() noexcept {
  if (handle_ == kNone) return;
  (void)close_file(reinterpret_cast<HANDLE>(handle_), path_);
  handle_ = kNone;
}

std::expected<Replacement, SysError> replace_file(HeldFile& held, const std::filesystem::path& to) {
  // The replaced file's attributes, security descriptor and streams go to
  // the new one; its other names keep the old contents.
  Replacement out;
  out.other_names = other_names_of(to);
  if (auto let_go = flush_and_let_go(held); !let_go) return std::unexpected(std::move(let_go.error()));
  const std::filesystem::path& from = held.path();
  const std::wstring target = system_path(to);
  const std::wstring source = system_path(from);
  if (!replace_named(target, source, to)) {
    const DWORD err = ::GetLastError();
    // Nothing to replace: a plain move that may overwrite what appeared meanwhile.
    if (err == ERROR_FILE_NOT_FOUND) {
      auto there = windows::file_facts(to, false);
      if (!there && classify_error_number(int(there.error())) == ErrorClass::NotFound) {
        if (auto moved = rename_replacing(from, to); !moved) return std::unexpected(std::move(moved.error()));
        return Replacement{};
      }
    }
    return failed(err);
  }
  flush_folder_of(to);
  return out;
}

std::expected<void, SysError> move_file(HeldFile& from, const std::filesystem::path& to) {
  if (auto let_go = flush_and_let_go(from); !let_go) return let_go;
  return move_file(from.path(), to);
}

std::expected<InPlaceWrite, InPlaceFailure> write_in_place(const std::filesystem::path& p, std::string_view data) {
  const auto refused = [](DWORD err, bool changed) {
    return std::unexpected(InPlaceFailure{sys_error(int(err)), changed});
  };
  Handle h(::CreateFileW(system_path(p).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return refused(::GetLastError(), false);
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h.get(), &info)) return refused(::GetLastError(), false);
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT) ||
      ::GetFileType(h.get()) != FILE_TYPE_DISK)
    return std::unexpected(InPlaceFailure{not_regular_file_error(), false});
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD wrote = 0;
    if (!write_some(h.get(), p, data.data() + done, data.size() - done, wrote))
      return refused(::GetLastError(), done > 0);
    if (wrote == 0) return refused(ERROR_DISK_FULL, done > 0);
    done += wrote;
  }
  if (!::SetEndOfFile(h.get())) return refused(::GetLastError(), true);
  if (!flush_file(h.get(), p)) return refused(::GetLastError(), true);
  if (!close_file(h.release(), p)) return refused(::GetLastError(), true);
  // Windows keeps what a file's security gives it when it is written.
  return InPlaceWrite{};
}

// Windows has no attribute that keeps a folder's names; its access lists
// can, and then the save says what it left.
bool folder_keeps_names(const std::filesystem::path&) { return false; }

bool folder_makes_unnamed_files(const std::filesystem::path&) { return false; }

std::expected<std::vector<ExtendedAttribute>, SysError> extended_attributes(const std::filesystem::path&) {
  return std::vector<ExtendedAttribute>{};
}

std::expected<void, SysError> set_extended_attribute(const std::filesystem::path&, std::string_view, std::string_view) {
  return failed(ERROR_NOT_SUPPORTED);
}

std::expected<void, SysError> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!move_through(from, to, MOVEFILE_REPLACE_EXISTING)) return last_failed();
  return {};
}

std::expected<void, SysError> move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!move_through(from, to, 0)) return last_failed();
  return {};
}

std::expected<void, SysError> remove_file(const std::filesystem::path& p) {
  if (!::DeleteFileW(system_path(p).c_str())) return last_failed();
  return {};
}

std::filesystem::path::string_type removal_form(const std::filesystem::path& path) { return system_path(path); }

bool remove_now(const std::filesystem::path::value_type* path) noexcept {
  if (::DeleteFileW(path) || ::GetLastError() == ERROR_FILE_NOT_FOUND) return true;
  return ::RemoveDirectoryW(path) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

std::expected<void, SysError> create_private_dirs(const std::filesystem::path& p) {
  if (p.empty()) return failed(ERROR_PATH_NOT_FOUND);
  if (auto facts = windows::file_facts(p, true)) {
    if (facts->attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    return failed(ERROR_DIRECTORY);
  }
  const auto parent = p.parent_path();
  if (!parent.empty() && parent != p && parent != p.root_path()) {
    if (auto up = create_private_dirs(parent); !up) return up;
  }
  PrivateSecurity security(true);
  if (!::CreateDirectoryW(system_path(p).c_str(), security.get()) && ::GetLastError() != ERROR_ALREADY_EXISTS)
    return last_failed();
  return {};
}

std::expected<std::filesystem::path, SysError> create_private_temp_dir(std::string_view prefix) {
  // CreateDirectoryW fails on a name already taken, so the folder is new and
  // has the owner-only list it was made with.
  static std::atomic<std::uint32_t> made{0};
  const std::filesystem::path base = temp_dir();
  PrivateSecurity security(true);
  for (int tries = 0; tries < 100; ++tries) {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    const std::string name = std::string(prefix) + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string((std::uint32_t(now.LowPart) ^ (made.fetch_add(1) << 20)) & 0xffffff);
    const std::filesystem::path p = base / path_from_utf8(name);
    if (::CreateDirectoryW(system_path(p).c_str(), security.get())) return p;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return last_failed();
  }
  return failed(ERROR_ALREADY_EXISTS);
}

std::expected<void, SysError> set_modified_time(const HeldFile& file, std::int64_t modified_ns) {
  constexpr std::int64_t kEpochTicks = 116444736000000000;  // 1601 to 1970 in 100 ns
  std::int64_t ticks = modified_ns / 100;
  if (modified_ns % 100 < 0) --ticks;
  const std::uint64_t since_1601 = std::uint64_t(ticks + kEpochTicks);
  const FILETIME written{DWORD(since_1601), DWORD(since_1601 >> 32)};
  if (!::SetFileTime(reinterpret_cast<HANDLE>(file.handle()), nullptr, nullptr, &written)) return last_failed();
  return {};
}

std::expected<bool, SysError> is_owner_only(const std::filesystem::path& p) {
  const std::wstring path = system_path(p);
  DWORD size = 0;
  ::GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  if (size == 0) return last_failed();
  std::string buffer(size, '\0');
  const PSECURITY_DESCRIPTOR descriptor = buffer.data();
  if (!::GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor, size, &size)) return last_failed();
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return last_failed();
  // No access list lets everyone in.
  if (!present || !dacl) return false;
  auto info = current_user_info();
  if (!info) return last_failed();
  // The system account may open anything whatever the list says, so an
  // entry for it takes nothing from the owner's privacy (wine lists it on
  // every file).
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID local_system = nullptr;
  if (!::AllocateAndInitializeSid(&nt_authority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &local_system))
    return last_failed();
  bool owner_only = true;
  for (DWORD i = 0; owner_only && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) {
      const DWORD err = ::GetLastError();
      ::FreeSid(local_system);
      return failed(err);
    }
    const auto type = static_cast<const ACE_HEADER*>(ace)->AceType;
    if (type == ACCESS_DENIED_ACE_TYPE) continue;  // refuses, never grants
    PSID who = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    owner_only = type == ACCESS_ALLOWED_ACE_TYPE && (::EqualSid(who, user_sid(*info)) || ::EqualSid(who, local_system));
  }
  ::FreeSid(local_system);
  return owner_only;
}

bool owned_by_this_user(const std::filesystem::path& p) { return is_owner_only(p).value_or(false); }

std::uint32_t current_process_id() { return std::uint32_t(::GetCurrentProcessId()); }

bool process_exists(std::uint32_t pid) {
  if (pid == 0) return false;
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, DWORD(pid));
  if (!h) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  Handle owned(h);
  // A process that has ended but is still held open by someone is gone.
  return ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
}

std::optional<std::uint64_t> process_start_time(std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
  if (!h) return std::nullopt;
  Handle owned(h);
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(h, &created, &exited, &kernel, &user)) return std::nullopt;
  return windows::filetime_ticks(created);
}

std::optional<PidNamespace> pid_namespace() { return std::nullopt; }

void set_file_call_observer(FileCallObserver* observer) {
  file_call_observer.store(observer, std::memory_order_release);
}

std::expected<ProcessExit, std::string> run_in_forked_child(const std::function<void()>&) {
  return std::unexpected(std::string("a forked copy of this process is not supported on this system"));
}

// ReplaceFileW keeps the replaced file's owner and security; a saving user
// never needs to give a file away here.
std::expected<FileOwner, SysError> file_owner(const std::filesystem::path&) { return failed(ERROR_NOT_SUPPORTED); }

std::optional<FileOwner> account_of(std::string_view) { return std::nullopt; }

std::expected<void, SysError> set_file_owner(const std::filesystem::path&, const FileOwner&) {
  return failed(ERROR_NOT_SUPPORTED);
}

std::expected<void, SysError> act_as(const FileOwner&) { return failed(ERROR_NOT_SUPPORTED); }

void signal_self(int sig) { (void)std::raise(sig); }

std::expected<void, SysError> hide_proc_folder() { return failed(ERROR_NOT_SUPPORTED); }

void kill_self() {
  ::TerminateProcess(::GetCurrentProcess(), 137);
  std::_Exit(137);
}

}  // namespace nolva::platform
