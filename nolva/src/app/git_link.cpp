// The git view's armed states as the core cancels them.
#include "app/git_link.hpp"

namespace nolva::app {

void open_agent_chooser(panes::GitPane& git) {
  git.kill_confirmation.reset();
  git.list_open = false;
  panes::open_agent_chooser_in(git, git.workspace_path);
}

void cancel_git_confirmation(panes::GitPane& git) { git.kill_confirmation.reset(); }

void cancel_git_armed(panes::GitPane& git) {
  git.kill_confirmation.reset();
  git.chooser_directory.reset();
}

// The git view keeps no prompt-shown mark of its own yet.
void clear_git_prompt_shown(panes::GitPane&) {}

}  // namespace nolva::app
