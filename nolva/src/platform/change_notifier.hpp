// Change notifications for folders (inotify here; directory change
// notifications on Windows): one watch per folder, events with the watched
// folder, the entry's name and what happened. Recursion, path bookkeeping and
// debouncing live in disk/watch.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace nolva::platform {

namespace change {
inline constexpr std::uint32_t kCreated = 1u << 0;
inline constexpr std::uint32_t kModified = 1u << 1;
inline constexpr std::uint32_t kAttributes = 1u << 2;
inline constexpr std::uint32_t kClosedWrite = 1u << 3;
inline constexpr std::uint32_t kDeleted = 1u << 4;
inline constexpr std::uint32_t kMovedFrom = 1u << 5;
inline constexpr std::uint32_t kMovedTo = 1u << 6;
inline constexpr std::uint32_t kSelfDeleted = 1u << 7;
inline constexpr std::uint32_t kSelfMoved = 1u << 8;
inline constexpr std::uint32_t kIsDirectory = 1u << 9;
inline constexpr std::uint32_t kWatchGone = 1u << 10;  // the watch ended (folder gone or removed)
inline constexpr std::uint32_t kOverflow = 1u << 11;   // the system dropped events
}  // namespace change

struct ChangeEvent {
  int watch = -1;            // which watch; -1 for an overflow
  std::uint32_t flags = 0;   // change::*
  std::uint32_t cookie = 0;  // ties a move's two halves together
  std::string name;          // the entry in the watched folder; empty for the folder itself
};

// Whether an `add_watch` error means there is no room for more watches (this
// notifier's limit or the system's), as opposed to a folder that cannot be
// watched.
bool watch_table_full(int error_number);

class ChangeNotifier {
 public:
  // `watch_limit` caps the watches this notifier holds (0: only the system's
  // own limit); past it, adding a watch fails as a full system table does.
  explicit ChangeNotifier(std::size_t watch_limit = 0);
  ~ChangeNotifier();
  ChangeNotifier(const ChangeNotifier&) = delete;
  ChangeNotifier& operator=(const ChangeNotifier&) = delete;

  // 0 when notifications work, else the error number.
  int open_error() const { return open_error_; }

  // Watches one folder (not following a link); the watch id, or the error
  // number (`watch_table_full` of it when the table is full). With
  // `folder_only`, the system is asked for that folder's own entries alone
  // (Windows watches a whole tree otherwise; inotify never does), and the
  // watch covers no folder below it.
  std::expected<int, int> add_watch(const std::filesystem::path& dir, bool folder_only = false);
  void remove_watch(int watch);
  std::size_t watch_count() const;

  // Waits at most `timeout` for events; an empty list after the time or after
  // `wake`.
  std::vector<ChangeEvent> wait(std::chrono::milliseconds timeout);
  // Ends a wait early; safe from any thread.
  void wake();

 private:
  struct State;
  std::unique_ptr<State> state_;
  int open_error_ = 0;
};

}  // namespace nolva::platform
