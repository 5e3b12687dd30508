// Agent and focus operations, and the copies of the agents that the queue
// and the git view keep.
#include "app/agents.hpp"

#include <fmt/format.h>

#include "app/git_link.hpp"
#include "panes/git/worktree_list.hpp"
#include "paths.hpp"
#include "tui/buffer.hpp"

namespace nolva::app {

// An agent counts as running until its terminal has recorded an exit.
bool agent_running(const HostedAgent& agent) { return !agent.terminal.exit.has_value(); }

HostedAgent* agent_by_id(App& app, std::uint64_t id) {
  for (auto& a : app.agents)
    if (a.id == id) return &a;
  return nullptr;
}

const std::filesystem::path& agent_place(const HostedAgent& agent) {
  // A place set elsewhere takes priority over the directory the agent was started in.
  return agent.elsewhere ? *agent.elsewhere : agent.dir;
}

std::string place_label(const App& app, const std::filesystem::path& dir) {
  // An agent's place is mostly the very path of its workspace: the same text
  // needs no folding.
  for (const auto& ws : app.workspaces)
    if (ws.dir.native() == dir.native() || same_path(ws.dir, dir)) return ws.label;
  // With no matching workspace, the label is the path's own text.
  return path_text(dir);
}

// Every current agent gets the claim before the id is moved into claimed_session_ids.
void claim_for_all_agents(App& app, std::string id) {
  for (auto& agent : app.agents) claim_session(agent.link, id);
  app.claimed_session_ids.push_back(std::move(id));
}

// Each part starts with " · "; the third of three agents that is busy and sits in root gives " ·
// 3/3 · busy".
std::string agent_pane_title(const App& app, std::size_t index, bool show_state) {
  std::string out;
  const HostedAgent& agent = app.agents[index];
  if (app.agents.size() >= 2) out += fmt::format(" · {}/{}", index + 1, app.agents.size());
  if (show_state) {
    switch (agent.status) {
      case AgentState::Idle: out += " · idle"; break;
      case AgentState::Busy: out += " · busy"; break;
      case AgentState::WaitingOnYou: out += " · waiting on you"; break;
      case AgentState::Unknown: break;
    }
  }
  const auto& place = agent_place(agent);
  // The place is named only when it differs from the root.
  if (!same_path(place, app.root)) out += fmt::format(" · {}", place_label(app, place));
  return out;
}

void select_agent(App& app, std::size_t index) {
  // An index out of range, or the one already current, changes nothing and skips the queue
  // refresh.
  if (index >= app.agents.size() || index == app.current_agent) return;
  app.current_agent = index;
  refresh_queue_targets(app);
}

void set_right_focus(App& app, bool focused) {
  if (focused == app.right_focused) return;
  // Focus leaving the right pane while the pad is shown saves the current workspace's pad if it
  // has unsaved edits.
  if (app.right_focused && !focused && app.view == RightView::Pad) {
    Workspace& ws = app.workspaces[app.current_workspace];
    if (ws.pad.has_unsaved_edits()) ws.pad.save();
  }
  // Any real change of focus clears selection_took_focus.
  app.selection_took_focus = false;
  app.right_focused = focused;
}

std::vector<panes::QueueTarget> queue_targets(const App& app) {
  std::vector<panes::QueueTarget> targets;
  targets.reserve(app.agents.size());
  for (const auto& agent : app.agents) {
    panes::QueueTarget t;
    t.label = place_label(app, agent_place(agent));
    t.agent_id = agent.id;
    t.user_typing = agent.typed;
    // Only a running agent named "claude" can receive from the queue.
    t.can_receive = agent.name == "claude" && agent_running(agent);
    t.state = agent.status;
    targets.push_back(std::move(t));
  }
  return targets;
}

void refresh_queue_targets(App& app) {
  // This needs at least one agent, since current_agent indexes app.agents.
  panes::set_queue_targets(app.queue, queue_targets(app), app.agents[app.current_agent].id);
}

void note_agent_typing(App& app, pty::KeyCode code) {
  using pty::KeyCode;
  // Only these editing and movement keys count as typing; every other key returns without touching
  // the agent.
  switch (code) {
    case KeyCode::Backspace:
    case KeyCode::Enter:
    case KeyCode::Up:
    case KeyCode::Down:
    case KeyCode::Tab:
    case KeyCode::Delete:
    case KeyCode::Char: break;
    default: return;
  }
  HostedAgent& agent = app.agents[app.current_agent];
  agent.typed = true;
  // A key pressed while the agent is busy, waiting or in an unknown state also sets
  // typed_while_busy.
  if (agent.status != AgentState::Idle) agent.typed_while_busy = true;
  refresh_queue_targets(app);
  agent.enter_pending = false;
}

// One place is collected per agent, and root is passed as watched only when the file watcher
// started; the result is whatever set_git_places returns.
bool refresh_places(App& app) {
  std::vector<std::filesystem::path> dirs;
  dirs.reserve(app.agents.size());
  for (const auto& agent : app.agents) dirs.push_back(agent_place(agent));
  std::optional<std::filesystem::path> watched;
  if (app.watcher.has_value()) watched = app.root;
  return panes::set_git_places(*app.git, list_places(app.worktrees, app.background_sessions, app.root, dirs,
                                                     app.workspaces[app.current_workspace].dir, watched));
}

}  // namespace nolva::app
