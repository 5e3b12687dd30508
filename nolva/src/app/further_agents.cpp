// Switching workspaces, starting further agents and killing a worktree's
// agent from the git view's requests.
#include "app/further_agents.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/agents.hpp"
#include "app/build.hpp"
#include "app/dispatch.hpp"
#include "agent_launch.hpp"
#include "app/hub.hpp"
#include "launch.hpp"
#include "layout.hpp"
#include "paths.hpp"
#include "platform/path_text.hpp"
#include "program_lookup.hpp"

namespace nolva::app {
namespace {

struct PlannedAgent {
  LaunchCommand command;
  std::string name;
  std::string host;
};

// Looks up the launch file on PATH and starts from the preset arguments. The user's own arguments
// are appended only for an "as launched" start. An error text from the lookup or the plan is
// passed on unchanged.
std::expected<PlannedAgent, std::string> plan_hosted(const App& app, bool as_launched) {
  auto found = find_on_path(platform::path_to_utf8(app.launch.file));
  if (!found) return std::unexpected(found.error());
  std::vector<std::string> args = app.launch.preset_args;
  if (as_launched) args.insert(args.end(), app.launch.user_args.begin(), app.launch.user_args.end());
  auto command = plan_launch(*found, args);
  if (!command) return std::unexpected(command.error());
  return PlannedAgent{std::move(*command), app.launch.name, app.launch.host};
}

// The new agent's pseudo console size: its pane as the column will be with
// it added and focused; a one-row strip takes the whole column instead.
std::pair<std::uint16_t, std::uint16_t> new_agent_size(const App& app) {
  tui::Rect column = split_screen(app.screen, app.right_hidden).agents;
  std::size_t n = app.agents.size();
  // The column is laid out with one more pane than there are agents, and the new pane is focused
  // at index n. Its rectangle is taken last.
  tui::Rect rect = place_agent_panes(column, n + 1, n, app.agent_layout).back();
  tui::Rect inner = inner_of_bordered(rect);
  if (inner.is_empty()) {
    rect = tui::Rect{rect.x, column.y, rect.width, column.height};
    inner = inner_of_bordered(rect);
  }
  // Each side is at least 1, and the pair is given as rows, then columns.
  return {std::max<std::uint16_t>(inner.height, 1), std::max<std::uint16_t>(inner.width, 1)};
}

}  // namespace

std::variant<std::uint64_t, std::string> worktree_kill_target(const App& app, const std::filesystem::path& dir) {
  std::vector<std::size_t> here;
  for (std::size_t i = 0; i < app.agents.size(); ++i)
    if (same_path(agent_place(app.agents[i]), dir)) here.push_back(i);
  if (here.empty()) return fmt::format("no agent here. `a` starts one in {}.", path_text(dir));
  if (here.size() == 1) {
    // A single agent at index 0 is the session pane and is refused.
    if (here[0] == 0) return std::string(kSessionPaneRefusal);
    return app.agents[here[0]].id;
  }
  // With several agents in `dir`, the current one is picked only when it is among them and is not
  // the session pane. Otherwise the message asks to pick one.
  if (app.current_agent != 0 && std::ranges::find(here, app.current_agent) != here.end())
    return app.agents[app.current_agent].id;
  return fmt::format("{} agents in {}; F4 F4 to pick one, F5 back, then x", here.size(), path_text(dir));
}

bool serve_switch_request(App& app) {
  if (!app.git->point_request) return false;
  std::filesystem::path dir = std::move(*app.git->point_request);
  // The request is taken once. An unknown directory, or the workspace already shown, yields false.
  app.git->point_request.reset();
  auto it = std::ranges::find_if(app.workspaces, [&](const Workspace& ws) { return same_path(ws.dir, dir); });
  if (it == app.workspaces.end()) return false;
  std::size_t index = std::size_t(it - app.workspaces.begin());
  if (index == app.current_workspace) return false;
  // The files view answers whether it may leave; it shows its own notice when not.
  if (panes::viewer::refuse_leaving_unsaved(app.files)) {
    app.current_workspace = index;
    app.selection.reset();
    panes::set_git_workspace(*app.git, it->dir);
    panes::viewer::set_viewer_root(app.files, it->dir);
    app.files.set_watching(app.watcher.has_value() && it->watched);
  }
  refresh_places(app);
  return true;
}

bool serve_start_request(App& app) {
  if (!app.git->start_request) return false;
  panes::AgentStartRequest request = std::move(*app.git->start_request);
  app.git->start_request.reset();
  // The directory is made absolute and clean where that succeeds; otherwise it is used as given.
  std::filesystem::path dir = absolute_clean_path(request.directory).value_or(request.directory);

  std::expected<PlannedAgent, std::string> planned;
  switch (request.kind) {
    case panes::StartKind::Hosted: planned = plan_hosted(app, false); break;
    case panes::StartKind::HostedAsLaunched: planned = plan_hosted(app, true); break;
    case panes::StartKind::Entry: {
      // Catalogue names are matched ignoring ASCII case. A request without a name looks for an
      // empty one.
      std::string name = request.agent.value_or("");
      auto entry = std::ranges::find_if(app.catalogue, [&](const AgentEntry& e) { return ascii_iequal(e.name, name); });
      if (entry == app.catalogue.end()) {
        app.notice = fmt::format("nolva knows no agent called `{}`.", name);
        return true;
      }
      auto launch = plan_agent_launch(*entry, {}, app.catalogue);
      if (launch) planned = PlannedAgent{std::move(launch->launch), std::move(launch->name), std::move(launch->host)};
      else planned = std::unexpected(std::move(launch.error()));
      break;
    }
  }
  // Once a request is taken, every failure is reported as a notice and still returns true, so the
  // turn is marked changed.
  if (!planned) {
    app.notice = std::move(planned.error());
    return true;
  }
  // The pseudo console is sized before the spawn, so the agent starts at the size its pane will
  // have.
  auto [rows, columns] = new_agent_size(app);
  auto options = spawn_options_from_launch(planned->command)
                     .with_name(planned->name)
                     .with_cwd(dir)
                     .with_size(rows, columns);
  auto terminal = term::spawn_terminal(std::move(options));
  if (!terminal) {
    app.notice = terminal.error().describe();
    return true;
  }
  HostedAgent agent = new_hosted_agent(std::move(*terminal), dir, planned->host, *app.clock);
  if (app.loop_tx) {
    // The callback holds its own copy of the loop's sender, so the agent's output wakes the loop.
    sync::Sender<AppEvent> waker = *app.loop_tx;
    const sync::Clock* clock = app.clock;
    agent.terminal.session.set_wake([waker, clock]() mutable { send_output_arrived(waker, *clock); });
  }
  // Never a session the program started itself or another agent follows.
  for (const auto& w : app.worktrees) agent.link.listed_dirs.push_back(w.path);
  // The new agent claims every session the program already claimed and every session another agent
  // follows.
  for (const auto& id : app.claimed_session_ids) claim_session(agent.link, id);
  for (const auto& other : app.agents)
    if (auto id = followed_session_id(other.link)) claim_session(agent.link, std::move(*id));
  app.agents.push_back(std::move(agent));
  // The agent is pushed first so that the geometry, the places and the selection all see it. It is
  // then selected at the last index.
  reset_geometry(app);
  refresh_places(app);
  select_agent(app, app.agents.size() - 1);
  return true;
}

bool serve_kill_requests(App& app) {
  bool changed = false;
  panes::GitPane& git = *app.git;
  // A pending confirmation is checked again each turn. When its directory no longer has a single
  // target, it is dropped with the reason as a notice.
  if (git.kill_confirmation) {
    auto target = worktree_kill_target(app, *git.kill_confirmation);
    if (auto* why = std::get_if<std::string>(&target)) {
      app.notice = std::move(*why);
      git.kill_confirmation.reset();
      changed = true;
    }
  }
  if (git.kill_request) {
    std::filesystem::path dir = std::move(*git.kill_request);
    git.kill_request.reset();
    auto target = worktree_kill_target(app, dir);
    if (auto* why = std::get_if<std::string>(&target)) {
      app.notice = std::move(*why);
    } else if (std::get<std::uint64_t>(target) == app.kill_prompt_drawn) {
      if (auto refused = close_agent_pane(app, std::get<std::uint64_t>(target))) app.notice = std::move(*refused);
    } else {
      // The prompt never showed on that pane: the next x confirms against one that did.
      git.kill_confirmation = std::move(dir);
    }
    changed = true;
  }
  return changed;
}

}  // namespace nolva::app
