// The message of the App's background channel: what a worker thread (a dispatch,
// the background-session listing, the worktree listing) hands back to the main
// thread. Each worker owns its copies and touches nothing else of the App.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "panes/queue/outcome.hpp"
#include "sessions.hpp"
#include "sessions_listing.hpp"
#include "sync/channel.hpp"
#include "worktrees.hpp"

namespace nolva {
namespace background {

// `claude agents --json`: the sessions listed (empty when it failed). A
// listing past its time or output limit was ended and carries the notice
// saying so.
struct Agents {
  std::vector<ClaudeSession> sessions;
  std::optional<std::string> gave_up;
};

// `git worktree list`: the worktrees listed, or the notice of one given up
// (past its time or output limit). `left_out` counts the worktrees listed
// past kWorktreesKept, which are not in `worktrees`.
struct Worktrees {
  std::vector<Worktree> worktrees;
  std::optional<std::string> gave_up;
  std::size_t left_out = 0;
};

// A finished dispatch, numbered so that the answer of a worker given up on
// is told apart from the one running now.
struct Dispatched {
  std::uint64_t serial = 0;
  panes::DispatchOutcome outcome;
};

}  // namespace background

using BackgroundResult = std::variant<background::Agents, background::Dispatched, background::Worktrees>;

// One worker of each kind at a time never fills it.
inline constexpr std::size_t kBackgroundChannelBound = 8;

// The worker bodies: each lists once, sends its result (dropped when the App
// has gone) and ends. A listing still running after `limit` is ended.
void agents_poll_thread(sync::Sender<BackgroundResult> tx, std::filesystem::path dir,
                        std::chrono::milliseconds limit = kAgentsListingLimit);
void worktree_thread(sync::Sender<BackgroundResult> tx, std::filesystem::path root,
                     std::chrono::milliseconds limit = kWorktreeListingLimit);

}  // namespace nolva
