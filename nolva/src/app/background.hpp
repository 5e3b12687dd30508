// The service turn's background workers: starting the listings that are due
// (background Claude sessions, git worktrees), at most one of each kind, and
// taking every result waiting on the background channel. The worker bodies
// are background.hpp's; this is what the App does around them.
#pragma once

#include <chrono>

#include "app.hpp"

namespace nolva::app {

inline constexpr std::chrono::seconds kAgentsPollEvery{3};
inline constexpr std::chrono::seconds kWorktreesListEvery{10};

// Starts each listing whose turn has come. Not a change.
bool start_background_listings(App& app);
// Handles every result waiting on the channel; true when a redraw is due.
bool take_background_results(App& app);

// Makes the App's workspaces follow a worktree listing: one per worktree,
// and those whose worktree has gone removed when nothing holds them.
void follow_worktrees(App& app, const std::vector<Worktree>& worktrees);

}  // namespace nolva::app
