// Windows side of change notifications: ReadDirectoryChangesW over a whole
// tree, on an overlapped folder handle, with an event to wake a wait.
//
// The interface watches one folder per watch, as inotify does. Here a watch
// on a folder that no other watch covers opens a recursive watch; a folder
// below one is a watch of its own only in the books: the tree's reports are
// handed to the watch of the folder they happened in, and reports from
// folders nobody watches are dropped, as inotify never sees them.
#include "platform/change_notifier.hpp"

#include "platform/windows/file_info.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/windows/wide.hpp"

namespace nolva::platform {

namespace {

using windows::Handle;

// Large enough for a burst of reports; network shares take at most 64 KiB.
constexpr DWORD kBufferBytes = 256 * 1024;
constexpr DWORD kShareBufferBytes = 64 * 1024;
constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES |
                          FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;

// The key a folder is known by: its full path with ASCII letters folded, as
// names on Windows are compared.
std::wstring fold(std::wstring_view s) {
  std::wstring out(s);
  for (auto& c : out)
    if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
  return out;
}

std::wstring join(const std::wstring& dir, std::wstring_view name) {
  if (name.empty()) return dir;
  if (!dir.empty() && dir.back() == L'\\') return dir + std::wstring(name);
  return dir + L'\\' + std::wstring(name);
}

bool is_folder(const std::wstring& path) {
  auto f = windows::file_facts(std::filesystem::path(path), false);
  return f && (f->attributes & FILE_ATTRIBUTE_DIRECTORY) && !windows::is_name_surrogate(*f);
}

}  // namespace

bool watch_table_full(int error_number) {
  switch (error_number) {
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_TOO_MANY_OPEN_FILES:
      return true;
    default:
      return false;
  }
}

struct ChangeNotifier::State {
  // A recursive watch (or, `folder_only`, one of the folder's own entries):
  // the folder's handle and its read in flight.
  struct Tree {
    std::wstring path;  // full path
    std::wstring key;
    bool folder_only = false;
    Handle dir;
    Handle event;
    OVERLAPPED overlapped{};
    std::vector<DWORD> buffer;  // DWORD-aligned, as the records must be
    bool pending = false;
  };
  struct Watch {
    std::wstring key;
    int tree = 0;  // the recursive watch whose reports it receives
  };

  std::size_t limit = 0;
  Handle wake;
  std::map<int, std::unique_ptr<Tree>> trees;
  std::unordered_map<int, Watch> watches;
  std::unordered_map<std::wstring, int> by_key;
  int next_id = 1;
  std::uint32_t next_cookie = 0;
  std::uint32_t open_cookie = 0;  // of a rename's first half, for its second

  // Asks for the next reports of `t`; false when the system refuses.
  bool issue(Tree& t) {
    std::memset(&t.overlapped, 0, sizeof t.overlapped);
    t.overlapped.hEvent = t.event.get();
    t.pending = ::ReadDirectoryChangesW(t.dir.get(), t.buffer.data(), DWORD(t.buffer.size() * sizeof(DWORD)),
                                        t.folder_only ? FALSE : TRUE, kFilter, nullptr, &t.overlapped, nullptr) != 0;
    return t.pending;
  }

  void cancel(Tree& t) {
    if (!t.pending) return;
    ::CancelIoEx(t.dir.get(), &t.overlapped);
    DWORD bytes = 0;
    ::GetOverlappedResult(t.dir.get(), &t.overlapped, &bytes, TRUE);
    t.pending = false;
  }

  void forget(int id) {
    auto it = watches.find(id);
    if (it == watches.end()) return;
    by_key.erase(it->second.key);
    watches.erase(it);
  }

  // One report of tree `t`: a path relative to its folder and what happened.
  void report(const Tree& t, int tree_id, std::wstring_view relative, DWORD action, std::vector<ChangeEvent>& out) {
    const auto slash = relative.rfind(L'\\');
    const std::wstring_view parent = slash == std::wstring_view::npos ? std::wstring_view() : relative.substr(0, slash);
    const std::wstring_view leaf = slash == std::wstring_view::npos ? relative : relative.substr(slash + 1);
    if (leaf.empty()) return;
    const std::wstring parent_key = join(t.key, fold(parent));
    auto watch = by_key.find(parent_key);
    if (watch == by_key.end()) return;
    // A deeper recursive watch reports this folder itself.
    if (watches[watch->second].tree != tree_id) return;
    const std::wstring full = join(t.path, relative);
    const bool watched_folder = by_key.contains(join(parent_key, fold(leaf)));
    ChangeEvent e;
    e.watch = watch->second;
    e.name = windows::to_utf8(leaf);
    switch (action) {
      case FILE_ACTION_ADDED:
        e.flags = change::kCreated | (is_folder(full) ? change::kIsDirectory : 0);
        break;
      case FILE_ACTION_REMOVED:
        e.flags = change::kDeleted | (watched_folder ? change::kIsDirectory : 0);
        break;
      case FILE_ACTION_MODIFIED:
        // A folder is "modified" whenever its entries change; those changes
        // are reported by name already.
        if (watched_folder || is_folder(full)) return;
        e.flags = change::kModified;
        break;
      case FILE_ACTION_RENAMED_OLD_NAME:
        open_cookie = ++next_cookie;
        e.cookie = open_cookie;
        e.flags = change::kMovedFrom | (watched_folder ? change::kIsDirectory : 0);
        break;
      case FILE_ACTION_RENAMED_NEW_NAME:
        e.cookie = open_cookie != 0 ? open_cookie : ++next_cookie;
        open_cookie = 0;
        e.flags = change::kMovedTo | (is_folder(full) ? change::kIsDirectory : 0);
        break;
      default:
        return;
    }
    out.push_back(std::move(e));
    if (action == FILE_ACTION_REMOVED && watched_folder) {
      // Its own watch ends with it, as inotify tells.
      const int gone = by_key.at(join(parent_key, fold(leaf)));
      out.push_back(ChangeEvent{gone, change::kSelfDeleted, 0, {}});
      out.push_back(ChangeEvent{gone, change::kWatchGone, 0, {}});
      forget(gone);
    }
  }

  // The folder of tree `id` cannot be watched any longer (removed, or its
  // volume gone): it and every watch under it end.
  void tree_gone(int id, std::vector<ChangeEvent>& out) {
    out.push_back(ChangeEvent{id, change::kSelfDeleted, 0, {}});
    std::vector<int> ended;
    for (const auto& [wid, w] : watches)
      if (w.tree == id) ended.push_back(wid);
    for (int wid : ended) {
      out.push_back(ChangeEvent{wid, change::kWatchGone, 0, {}});
      forget(wid);
    }
    trees.erase(id);
  }

  // Takes what tree `id` has gathered, if its read has finished.
  void collect(int id, std::vector<ChangeEvent>& out) {
    Tree& t = *trees.at(id);
    if (!t.pending) return;
    DWORD bytes = 0;
    if (!::GetOverlappedResult(t.dir.get(), &t.overlapped, &bytes, FALSE)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_IO_INCOMPLETE) return;
      t.pending = false;
      if (err == ERROR_NOTIFY_ENUM_DIR) {
        out.push_back(ChangeEvent{-1, change::kOverflow, 0, {}});
        if (!issue(t)) tree_gone(id, out);
        return;
      }
      tree_gone(id, out);
      return;
    }
    t.pending = false;
    // Copied out so that the next read can start before these are handled.
    std::vector<DWORD> records(t.buffer.begin(), t.buffer.begin() + (bytes + sizeof(DWORD) - 1) / sizeof(DWORD));
    const bool again = issue(t);
    if (bytes == 0) {
      // More happened than the buffer could hold.
      out.push_back(ChangeEvent{-1, change::kOverflow, 0, {}});
    } else {
      const auto* base = reinterpret_cast<const unsigned char*>(records.data());
      for (std::size_t offset = 0; offset + sizeof(FILE_NOTIFY_INFORMATION) <= bytes;) {
        const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + offset);
        const std::size_t name_bytes = info->FileNameLength;
        if (offset + offsetof(FILE_NOTIFY_INFORMATION, FileName) + name_bytes > bytes) break;
        report(t, id, std::wstring_view(info->FileName, name_bytes / sizeof(wchar_t)), info->Action, out);
        if (info->NextEntryOffset == 0) break;
        offset += info->NextEntryOffset;
      }
    }
    if (!again) tree_gone(id, out);
  }
};

ChangeNotifier::ChangeNotifier(std::size_t watch_limit) : state_(std::make_unique<State>()) {
  state_->limit = watch_limit;
  state_->wake = Handle(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!state_->wake) open_error_ = int(::GetLastError());
}

ChangeNotifier::~ChangeNotifier() {
  for (auto& [id, t] : state_->trees) state_->cancel(*t);
}

std::expected<int, int> ChangeNotifier::add_watch(const std::filesystem::path& dir, bool folder_only) {
  if (open_error_) return std::unexpected(open_error_);
  auto& s = *state_;
  std::wstring full = windows::full_path(dir.native());
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  const std::wstring key = fold(full);
  if (auto known = s.by_key.find(key); known != s.by_key.end()) return known->second;
  if (s.limit != 0 && s.watches.size() >= s.limit) return std::unexpected(int(ERROR_NOT_ENOUGH_QUOTA));
  // Only a folder itself is watched, never one a link leads to.
  auto facts = windows::file_facts(dir, false);
  if (!facts) return std::unexpected(int(facts.error()));
  if (!(facts->attributes & FILE_ATTRIBUTE_DIRECTORY) || windows::is_name_surrogate(*facts))
    return std::unexpected(int(ERROR_DIRECTORY));

  // The deepest recursive watch over this folder, if any, reports it.
  int covering = 0;
  std::size_t covering_len = 0;
  for (const auto& [id, t] : s.trees) {
    if (!t->pending || t->folder_only || folder_only || t->key.size() < covering_len) continue;
    const bool under = key == t->key || (key.starts_with(t->key) && (t->key.back() == L'\\' || key[t->key.size()] == L'\\'));
    if (under) covering = id, covering_len = t->key.size();
  }
  const int id = s.next_id++;
  if (covering == 0) {
    auto t = std::make_unique<State::Tree>();
    t->path = full;
    t->key = key;
    t->folder_only = folder_only;
    t->dir = Handle(::CreateFileW(windows::system_path(dir).c_str(), FILE_LIST_DIRECTORY, windows::kShareAll, nullptr,
                                  OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
    if (!t->dir) return std::unexpected(int(::GetLastError()));
    t->event = Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!t->event) return std::unexpected(int(::GetLastError()));
    t->buffer.resize(kBufferBytes / sizeof(DWORD));
    if (!s.issue(*t)) {
      DWORD err = ::GetLastError();
      if (err == ERROR_INVALID_PARAMETER) {
        t->buffer.resize(kShareBufferBytes / sizeof(DWORD));
        if (!s.issue(*t)) err = ::GetLastError();
        else err = 0;
      }
      if (err != 0) return std::unexpected(int(err));
    }
    s.trees.emplace(id, std::move(t));
    covering = id;
  }
  s.watches.emplace(id, State::Watch{key, covering});
  s.by_key.emplace(key, id);
  return id;
}

void ChangeNotifier::remove_watch(int watch) {
  auto& s = *state_;
  s.forget(watch);
  if (auto t = s.trees.find(watch); t != s.trees.end()) {
    s.cancel(*t->second);
    s.trees.erase(t);
  }
}

std::size_t ChangeNotifier::watch_count() const { return state_->watches.size(); }

std::vector<ChangeEvent> ChangeNotifier::wait(std::chrono::milliseconds timeout) {
  std::vector<ChangeEvent> out;
  auto& s = *state_;
  if (!s.wake) return out;
  std::vector<HANDLE> handles{s.wake.get()};
  for (const auto& [id, t] : s.trees)
    if (t->pending && handles.size() < MAXIMUM_WAIT_OBJECTS) handles.push_back(t->event.get());
  const auto ms = std::max<std::chrono::milliseconds::rep>(0, timeout.count());
  const DWORD r = ::WaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE,
                                           ms >= INFINITE ? INFINITE - 1 : DWORD(ms));
  if (r == WAIT_TIMEOUT || r == WAIT_FAILED) return out;
  std::vector<int> ids;
  for (const auto& [id, t] : s.trees) ids.push_back(id);
  for (int id : ids)
    if (s.trees.contains(id)) s.collect(id, out);
  return out;
}

void ChangeNotifier::wake() {
  if (state_->wake) ::SetEvent(state_->wake.get());
}

}  // namespace nolva::platform
