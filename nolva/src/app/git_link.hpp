// What the application core asks of the git view beyond the pane interface:
// opening its agent chooser, cancelling its confirmations and armed states,
// the prompt-shown mark and its places.
#pragma once

#include <filesystem>
#include <vector>

#include "panes/git.hpp"

namespace nolva::app {

void open_agent_chooser(panes::GitPane& git);
// Its pending confirmation and armed worktree kill (set_right_view).
void cancel_git_confirmation(panes::GitPane& git);
// A mouse press or a paste: the armed worktree kill and the chooser's target.
void cancel_git_armed(panes::GitPane& git);
// Cleared by the renderer before the right pane and after the hub pop-up.
void clear_git_prompt_shown(panes::GitPane& git);

}  // namespace nolva::app
