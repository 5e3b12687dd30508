// Debouncing of file-system events: a path waits until it has been quiet for
// the debounce time, so that a burst (a build, a checkout, a save through a
// temporary) is reported once, but never longer than the longest hold after
// its first event, so that a file written without pause (a log appended
// every 0.1 s) is still reported now and then. A path is held once however
// many events it gets, and the number held is bounded: a new path past the
// bound is dropped for one rescan, as when the system's own queue overflows.
// Time comes from the caller, so the rule is tested with a fake clock.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sync/clock.hpp"

namespace nolva::disk {

enum class EventKind : std::uint8_t { Any, Access, Create, Modify, Remove, Other };
enum class AccessKind : std::uint8_t { Any, Read, Open, Close, Other };
enum class AccessMode : std::uint8_t { Any, Execute, Read, Write, Other };

struct WatchEvent {
  EventKind kind = EventKind::Any;
  AccessKind access = AccessKind::Any;  // for access events
  AccessMode mode = AccessMode::Any;    // for the opening and closing of a file
  std::vector<std::filesystem::path> paths;
  // Events may have been missed anywhere (the system's queue overflowed or a
  // folder could not be watched).
  bool rescan = false;
};

// What the watcher hands its handler: a list of errors or a list of events.
struct WatchDelivery {
  std::vector<std::string> errors;
  std::vector<WatchEvent> events;
};

// Whether an event tells of a change: an access does only when it closes a
// file that was open for writing.
bool tells_of_change(const WatchEvent& event);
// Whether an event of this kind makes or removes its path (a rename is both).
bool adds_or_removes(EventKind kind);

// Most paths held waiting at once: a few batches' worth.
inline constexpr std::size_t kDebounceHeldLimit = 4096;
// Longest a path waits after its first event, however steadily it changes.
inline constexpr sync::Duration kDebounceLongestHold = std::chrono::seconds(1);

class Debouncer {
 public:
  // `longest` is at least `quiet`.
  explicit Debouncer(sync::Duration quiet, sync::Duration longest = kDebounceLongestHold,
                     std::size_t held_limit = kDebounceHeldLimit)
      : quiet_(quiet), longest_(std::max(longest, quiet)), held_limit_(held_limit) {}

  void add(const WatchEvent& event, sync::Instant now);
  // One event per path quiet for the debounce time, or held for the longest
  // hold, in the order of each path's last counted event; later events of
  // other paths wait. A path's event is
  // its last creation or removal, else its last one that tells of a change,
  // else its last one. A rescan is one event without a path.
  std::vector<WatchEvent> take_due(sync::Instant now);
  // When the earliest waiting path falls due; none when nothing waits.
  std::optional<sync::Instant> next_due() const;
  bool empty() const { return order_.empty(); }
  // Paths waiting, a waiting rescan included; never more than the bound and
  // one rescan.
  std::size_t held() const { return order_.size(); }

 private:
  struct Pending {
    std::filesystem::path path;  // empty for the rescan
    sync::Instant first;
    // The last event that counts for quiet: none counts once the quiet time
    // would carry it past the longest hold, which keeps the list in order
    // of it and the path due within the hold.
    sync::Instant last;
    EventKind kind;
    AccessKind access;
    AccessMode mode;
    bool rescan;
  };
  using Key = std::basic_string_view<std::filesystem::path::value_type>;

  void hold(const std::filesystem::path& path, const WatchEvent& event, sync::Instant now);
  void hold_rescan(sync::Instant now);
  // Counts an event of a held path for quiet, unless its hold is up.
  void touch(std::list<Pending>::iterator it, sync::Instant now);

  sync::Duration quiet_;
  sync::Duration longest_;
  std::size_t held_limit_;
  std::list<Pending> order_;  // by last event, oldest first
  // Keyed by the held path's own text.
  std::unordered_map<Key, std::list<Pending>::iterator> by_key_;
  std::optional<std::list<Pending>::iterator> rescan_;
};

}  // namespace nolva::disk
