// The service turn's order of steps, and the steps that carry the git and
// files views' open and ask requests.
#include "app/service_turn.hpp"

#include "app/agents.hpp"
#include "app/ask_turn.hpp"
#include "app/background.hpp"
#include "app/dispatch.hpp"
#include "app/file_changes.hpp"
#include "app/further_agents.hpp"
#include "app/handoff.hpp"
#include "app/hub.hpp"
#include "app/queue_delivery.hpp"

namespace nolva::app {

bool service_turn(App& app) {
  bool changed = false;
  // 1. File changes.
  if (take_file_changes(app)) changed = true;
  // 2. The worktree list, once shown, wants the background sessions listed.
  note_worktrees_shown(app);
  // 3. Switch request from the worktree list: point the views at another checkout.
  if (serve_switch_request(app)) changed = true;
  // 4. Start request: another agent in a checkout.
  if (serve_start_request(app)) changed = true;
  // 5. Kill requests from the worktree list: kill_armed, then kill_confirmed.
  if (serve_kill_requests(app)) changed = true;
  // 6. Open request from the git view.
  if (open_requested_file(app)) changed = true;
  // 7. Ask-about request from the git view or the files view.
  if (ask_about_requested(app)) changed = true;
  // 8. Shell hand-off.
  if (hand_off_to_shell(app)) changed = true;
  // 9. Ask sessions of every workspace: events, fresh conversations, questions.
  if (serve_ask_sessions(app)) changed = true;
  // 10. Typed delivery: owed Enters, then at most one queue item pasted.
  if (deliver_typed(app)) changed = true;
  // 11. Background workers that are due: dispatch, session listing, worktree listing.
  if (start_dispatch(app)) changed = true;
  start_background_listings(app);
  // 12. Background results.
  if (take_background_results(app)) changed = true;
  // 13. The OR of the steps' change marks.
  return changed;
}

void note_worktrees_shown(App& app) {
  if (app.git->places_wanted) app.agents_wanted = true;
}

bool open_requested_file(App& app) {
  std::optional<std::filesystem::path> path = panes::take_git_open_request(*app.git);
  if (!path) return false;
  // A refusal (unsaved text) is the files view's own notice; the focus stays.
  if (open_document(app.files, std::move(*path))) set_right_view(app, RightView::Files);
  return true;
}

panes::AskContext ask_context_for(const std::filesystem::path& path) {
  std::optional<std::filesystem::path> last;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  bool named = last && *last != ".." && *last != path.root_directory() && *last != path.root_name();
  return panes::AskContext{named ? path_text(*last) : path_text(path), path};
}

bool ask_about_requested(App& app) {
  // Both are taken; when both views asked, the git view's request wins.
  auto from_git = std::exchange(app.git->ask_request, std::nullopt);
  auto from_files = std::exchange(app.files.ask_request, std::nullopt);
  std::optional<std::filesystem::path> file;
  if (from_git)
    file = std::move(from_git->file);
  else if (from_files)
    file = std::move(from_files->path);
  else
    return false;
  std::optional<panes::AskContext> context;
  if (file) context = ask_context_for(*file);
  app.workspaces[app.current_workspace].ask.set_context(std::move(context));
  set_right_view(app, RightView::Ask);
  // On a terminal too narrow for a right pane the focus stays with the agent.
  if (screen_has_right_pane(app)) set_right_focus(app, true);
  return true;
}

}  // namespace nolva::app
