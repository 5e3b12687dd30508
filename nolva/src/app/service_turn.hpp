// The service turn: what every screen-loop turn does beside answering input.
// It takes the file watcher's changes, carries out the requests the views
// left in their records while they handled keys, serves the ask sessions and
// typed deliveries, and starts and hears the background workers, in a fixed
// order, and says whether a new frame must show anything it did.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app.hpp"

namespace nolva::app {

// One pass; true when something changed that the next frame must show.
// Nothing here fails or waits: refusals become notices.
bool service_turn(App& app);

// The steps this file owns, each returning its change mark.
// 2: the worktree list once shown keeps the background-session listing wanted.
void note_worktrees_shown(App& app);
// 6: a file chosen in the git view opens in the files view.
bool open_requested_file(App& app);
// 7: a question about a file, from the git view or else the files view.
bool ask_about_requested(App& app);

// What the ask view is told the user looks at: the path's last component as
// its label, or the whole path when it has none.
panes::AskContext ask_context_for(const std::filesystem::path& path);

}  // namespace nolva::app
