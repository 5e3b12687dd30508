// Debouncing of file-system events: an event waits until its path has been
// quiet for the debounce time, so that a burst (a build, a checkout, a save
// through a temporary) is reported once. Time comes from the caller, so the
// rule is tested with a fake clock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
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

class Debouncer {
 public:
  explicit Debouncer(sync::Duration quiet) : quiet_(quiet) {}

  void add(WatchEvent event, sync::Instant now);
  // The events of every path quiet for the debounce time, in the order of
  // each path's last event; later events of other paths wait.
  std::vector<WatchEvent> take_due(sync::Instant now);
  // When the earliest waiting path falls due; none when nothing waits.
  std::optional<sync::Instant> next_due() const;
  bool empty() const { return order_.empty(); }

 private:
  struct Pending {
    std::string key;
    sync::Instant last;
    std::vector<WatchEvent> events;
  };
  sync::Duration quiet_;
  std::list<Pending> order_;  // by last event, oldest first
  std::unordered_map<std::string, std::list<Pending>::iterator> by_key_;
};

}  // namespace nolva::disk
