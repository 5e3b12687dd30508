// Starting the background listings when they are due and carrying their
// results into the App: the session list, the worktrees and the workspaces
// that follow them, the links' listed directories and the git view's places.
#include "app/background.hpp"

#include <memory>
#include <string>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "app/agents.hpp"
#include "app/build.hpp"
#include "app/queue_delivery.hpp"
#include "paths.hpp"
#include "platform/console_modes.hpp"

namespace nolva::app {
namespace {

// Elapsed time is cut to whole seconds before the comparison, so 2.9 s against a 3 s period counts
// as 2 s and is not yet due. create_app backdates both stamps by a full period, so the first check
// passes.
bool whole_seconds_since(const App& app, sync::Instant at, std::chrono::seconds least) {
  return std::chrono::duration_cast<std::chrono::seconds>(app.clock->now() - at) >= least;
}

// The body runs on its own detached thread. If the thread cannot be spawned, the std::system_error
// is not passed on but ends in platform::fatal_error.
template <typename Body>
void start_detached(Body body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    platform::fatal_error("failed to spawn thread");
  }
}

// The running flag is cleared first, so the next start_background_listings may start another poll
// even after a give-up. refresh_places sits left of the ||, so it runs whether or not the queue's
// session list changed.
bool take_agents(App& app, background::Agents result) {
  app.agents_poll_running = false;
  if (result.gave_up) {
    // The listing was ended unanswered: what was known stays.
    app.notice = std::move(*result.gave_up);
    return true;
  }
  app.background_sessions = std::move(result.sessions);
  bool changed = panes::set_claude_sessions(app.queue, app.background_sessions);
  return refresh_places(app) || changed;
}

// This keeps the same flag rule as take_agents. For example, 12 worktrees with 2 left out give the
// notice "git lists 12 worktrees; nolva follows the first 10 and leaves 2 out".
bool take_worktrees(App& app, background::Worktrees result) {
  app.worktrees_listing_running = false;
  if (result.gave_up) {
    app.notice = std::move(*result.gave_up);
    return true;
  }
  follow_worktrees(app, result.worktrees);
  // Said when the count changes, not at every listing.
  if (result.left_out != app.worktrees_left_out && result.left_out > 0)
    app.notice = fmt::format("git lists {} worktrees; nolva follows the first {} and leaves {} out",
                             result.worktrees.size() + result.left_out, result.worktrees.size(), result.left_out);
  // Zero is stored too, so a count that drops away and later comes back is said again.
  app.worktrees_left_out = result.left_out;
  // Every agent's link gets the listed worktree paths; follow_session_file accepts a followed
  // session whose directory moved into one of them.
  for (auto& agent : app.agents) {
    agent.link.listed_dirs.clear();
    for (const auto& w : result.worktrees) agent.link.listed_dirs.push_back(w.path);
  }
  // This is moved only here, because follow_worktrees and the loop above still read
  // result.worktrees.
  app.worktrees = std::move(result.worktrees);
  return refresh_places(app);
}

}  // namespace

// The running flag and the stamp keep at most one of each listing in flight. The agents poll also
// needs some hosted agent named "claude", plus a succeeded dispatch or agents_wanted. The result
// is always false.
bool start_background_listings(App& app) {
  if (!app.agents_poll_running) {
    bool hosts_claude = std::ranges::any_of(app.agents, [](const HostedAgent& a) { return a.name == "claude"; });
    if (hosts_claude && (app.dispatch_succeeded || app.agents_wanted) &&
        whole_seconds_since(app, app.agents_polled_at, kAgentsPollEvery)) {
      app.agents_poll_running = true;
      app.agents_polled_at = app.clock->now();
      // The worker gets its own sender and root by value, since a detached thread may outlive this
      // turn.
      start_detached([tx = app.background_tx, root = app.root]() mutable {
        agents_poll_thread(std::move(tx), std::move(root));
      });
    }
  }
  if (!app.worktrees_listing_running && whole_seconds_since(app, app.worktrees_listed_at, kWorktreesListEvery)) {
    app.worktrees_listing_running = true;
    app.worktrees_listed_at = app.clock->now();
    start_detached([tx = app.background_tx, root = app.root]() mutable {
      worktree_thread(std::move(tx), std::move(root));
    });
  }
  return false;
}

// This drains until try_recv gives nothing. With |= every result is handled, even after one has
// already reported a change.
bool take_background_results(App& app) {
  bool changed = false;
  while (auto result = app.background_rx.try_recv()) {
    if (auto* agents = std::get_if<background::Agents>(&*result))
      changed |= take_agents(app, std::move(*agents));
    else if (auto* dispatched = std::get_if<background::Dispatched>(&*result))
      changed |= take_dispatched(app, std::move(*dispatched));
    else if (auto* worktrees = std::get_if<background::Worktrees>(&*result))
      changed |= take_worktrees(app, std::move(*worktrees));
  }
  return changed;
}

// Keys and by_key stay parallel to app.workspaces, so a worktree appended below can be matched by
// a later duplicate path rather than added twice.
void follow_worktrees(App& app, const std::vector<Worktree>& worktrees) {
  // Each path is folded once into its key; every match is then a lookup.
  std::vector<std::string> keys;
  keys.reserve(app.workspaces.size() + worktrees.size());
  std::unordered_map<std::string, std::size_t> by_key;
  for (std::size_t i = 0; i < app.workspaces.size(); ++i) {
    keys.push_back(path_key(app.workspaces[i].dir));
    by_key.emplace(keys.back(), i);
  }
  const std::string root = path_key(app.root);
  std::unordered_set<std::string> listed;
  for (const auto& w : worktrees) {
    std::string key = path_key(w.path);
    // The branch name is used when git gives one, else the path as text.
    std::string label = w.branch ? *w.branch : path_text(w.path);
    bool watched = app.watcher.has_value() && key_starts_with(root, key);
    // An existing workspace is updated in place, so its shells, pad and ask view survive the
    // listing.
    if (auto it = by_key.find(key); it != by_key.end()) {
      Workspace& ws = app.workspaces[it->second];
      ws.label = std::move(label);
      ws.watched = watched;
    } else {
      app.workspaces.push_back(new_workspace(w.path, std::move(label), watched, app.host, app.theme));
      keys.push_back(key);
      by_key.emplace(key, app.workspaces.size() - 1);
    }
    listed.insert(std::move(key));
  }
  // A listing that found nothing removes nothing.
  if (worktrees.empty()) return;
  // The current workspace's key is copied before retain_workspaces shifts the indices.
  const std::string current = keys[app.current_workspace];
  // std::vector<bool> has no span; a plain array of flags does.
  std::unique_ptr<bool[]> keep(new bool[app.workspaces.size()]);
  std::vector<std::string> kept_keys;
  for (std::size_t i = 0; i < app.workspaces.size(); ++i) {
    Workspace& ws = app.workspaces[i];
    // The first workspace, the current one, any with running shells and any still listed survive.
    // A dropped one first saves unsaved pad edits.
    keep[i] = i == 0 || i == app.current_workspace || ws.shells.any_running() || listed.contains(keys[i]);
    // kept_keys gains keys in workspace order, so it lines up with the workspaces that remain
    // after retain_workspaces.
    if (keep[i])
      kept_keys.push_back(std::move(keys[i]));
    else if (ws.pad.has_unsaved_edits())
      ws.pad.save();
  }
  retain_workspaces(app.workspaces, std::span<const bool>(keep.get(), app.workspaces.size()));
  auto cur = std::ranges::find(kept_keys, current);
  // The current index is found again by key. For example, with [root, a, b, c], current 3 and b
  // dropped, kept_keys is [root, a, c] and current becomes 2.
  app.current_workspace = cur == kept_keys.end() ? 0 : std::size_t(cur - kept_keys.begin());
}

}  // namespace nolva::app
