// Operations on the hosted agents that the loop, the hub, the renderer and
// the selection share: claimed sessions, an agent pane's title piece, the
// current agent, the focus, and the queue's and git view's copies of the
// agents (targets, typing marks, places).
#pragma once

#include <string>
#include <vector>

#include "app.hpp"
#include "nolva_pty/input.hpp"
#include "worktrees.hpp"

namespace nolva::app {

void claim_for_all_agents(App& app, std::string id);
std::string agent_pane_title(const App& app, std::size_t index, bool show_state);
void select_agent(App& app, std::size_t index);
void set_right_focus(App& app, bool focused);

// The directory an agent works in: where its Claude session says, else its own.
const std::filesystem::path& agent_place(const HostedAgent& agent);
// The label of the first workspace at that directory, else the path as text.
std::string place_label(const App& app, const std::filesystem::path& dir);

std::vector<panes::QueueTarget> queue_targets(const App& app);
// Hands the queue its targets with the current agent's id.
void refresh_queue_targets(App& app);
void note_agent_typing(App& app, pty::KeyCode code);
bool refresh_places(App& app);

using nolva::path_text;

// The agent with this id, or null.
HostedAgent* agent_by_id(App& app, std::uint64_t id);
bool agent_running(const HostedAgent& agent);

}  // namespace nolva::app
