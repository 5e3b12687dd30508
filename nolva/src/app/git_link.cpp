// The git view's armed states as the core cancels them.
#include "app/git_link.hpp"

namespace nolva::app {

void open_agent_chooser(panes::GitPane& git) {
  git.chooser_directory = git.workspace_path;
  git.chooser_selection = 0;
}

void cancel_git_confirmation(panes::GitPane& git) { git.kill_request.reset(); }

void cancel_git_armed(panes::GitPane& git) {
  git.kill_request.reset();
  git.chooser_directory.reset();
}

void clear_git_prompt_shown(panes::GitPane&) {}

bool set_git_places(panes::GitPane&, const std::vector<std::filesystem::path>&) { return false; }

}  // namespace nolva::app
