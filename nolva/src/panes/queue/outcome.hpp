// The outcome of one background dispatch, as the dispatch worker hands it to
// the main thread over the App's background channel. Header only: the
// channel's message type names it without linking the queue.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace nolva::panes {

// The ids `claude -p --bg` printed for the session it started; either may be
// absent.
struct DispatchStarted {
  std::optional<std::string> session_id;
  std::optional<std::string> short_id;
  friend bool operator==(const DispatchStarted&, const DispatchStarted&) = default;
};

// A started session, or the failure text.
using DispatchOutcome = std::expected<DispatchStarted, std::string>;

}  // namespace nolva::panes
