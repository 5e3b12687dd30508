// The requests the git view's worktree list and agent chooser leave for the
// service turn: pointing the views at another workspace, starting another
// agent in a checkout, and closing the agent of a worktree once its kill
// prompt has been drawn.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "app.hpp"

namespace nolva::app {

// The agent an x on the worktree row of `dir` would close, or why none.
std::variant<std::uint64_t, std::string> worktree_kill_target(const App& app, const std::filesystem::path& dir);

// Each takes its request from the git view; true when a redraw is due.
bool serve_switch_request(App& app);
bool serve_start_request(App& app);
bool serve_kill_requests(App& app);

}  // namespace nolva::app
