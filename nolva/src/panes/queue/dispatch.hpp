// Background dispatch: finding the `claude` that queue items are handed to,
// and running `claude -p --bg` for one item, with the refusals made before
// anything starts and the session ids read from what it prints. Which item
// goes and what becomes of it is the queue's (panes/queue.hpp); the thread
// that runs this is the service turn's.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "launch.hpp"
#include "panes/queue/outcome.hpp"

namespace nolva::panes {

// Where dispatched sessions work and the `claude` that starts them.
struct DispatchClaude {
  std::filesystem::path root;
  LaunchCommand launch;  // planned with no arguments
};

// The claude that the hosted session's own agent entry names, found on PATH;
// a refusal text when the session hosts something else or none is found.
std::expected<DispatchClaude, std::string> find_dispatch_claude(std::filesystem::path root, std::string_view host);

// Most of each output stream a dispatch keeps: `claude -p --bg` prints a
// line or two with the session's id. Past it the child is ended and the
// dispatch fails.
inline constexpr std::size_t kDispatchOutputLimit = std::size_t(1) << 20;

// Runs `claude -p --bg --permission-mode acceptEdits -- <text>` in the root
// and waits for it; the text is one argument, byte for byte. A requested
// stop ends the child and gives a failure.
DispatchOutcome dispatch_item(const DispatchClaude& claude, const std::string& text, std::stop_token stop = {});

// find_dispatch_claude, then dispatch_item: the work of one dispatch thread.
DispatchOutcome run_dispatch(std::filesystem::path root, std::string host, std::string text, std::stop_token stop = {});

// The ids in `claude`'s output: the first UUID-shaped token and, scanned
// separately, the first 8-hex-digit token, each trimmed of hyphens.
DispatchStarted read_dispatch_ids(std::string_view output);

}  // namespace nolva::panes
