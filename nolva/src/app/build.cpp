// The constructors of the application record.
#include "app/build.hpp"

#include <atomic>

#include "app/agents.hpp"
#include "app/background.hpp"
#include "layout.hpp"
#include "platform/console_modes.hpp"
#include "platform/env.hpp"

namespace nolva::app {

namespace {
// fetch_add gives each hosted agent a distinct id counting from 0, even when agents are made on
// different threads.
std::atomic<std::uint64_t> next_agent_id{0};
}

// Numbers up to Ask map straight onto the enum; anything larger, such as 200, falls back to Git.
RightView right_view_from(std::uint8_t number) {
  return number <= std::uint8_t(RightView::Ask) ? RightView(number) : RightView::Git;
}

// The process id is read before the terminal is moved into the record. launch_ms comes from the
// clock's Unix milliseconds, against which the link judges sessions as started since launch.
HostedAgent new_hosted_agent(term::Terminal terminal, std::filesystem::path dir, std::string name,
                             const sync::Clock& clock) {
  std::optional<std::uint32_t> pid = terminal.session.process_id();
  HostedAgent agent{
      .terminal = std::move(terminal),
      .link = new_session_link(dir, pid, clock.unix_millis()),
      .name = std::move(name),
      .dir = std::move(dir),
  };
  agent.id = next_agent_id.fetch_add(1);
  return agent;
}

// A NOLVA_SHELL value, when set, overrides the shell. Each workspace opens one shell at once and
// gets the theme on its ask view.
Workspace new_workspace(std::filesystem::path dir, std::string label, bool watched, const std::string& host,
                        Theme theme) {
  std::optional<std::string> shell_override = platform::env_var_unicode("NOLVA_SHELL");
  Workspace ws{
      .shells = panes::Shells(dir, std::move(shell_override)),
      .ask = panes::AskPane(dir, host),
      .pad = panes::new_pad_pane(dir, theme),
      .dir = dir,
      .label = std::move(label),
      .watched = watched,
  };
  ws.shells.open_shell();
  ws.ask.set_theme(theme);
  return ws;
}

// keep must hold one flag per workspace. erase_if visits the elements in order, once each, so i
// matches the element's index. A dropped workspace's pad gets keep_before_closing before it goes.
void retain_workspaces(std::vector<Workspace>& workspaces, std::span<const bool> keep) {
  std::size_t i = 0;
  std::erase_if(workspaces, [&](Workspace& ws) {
    if (keep[i++]) return false;
    ws.pad.keep_before_closing();
    return true;
  });
}

// root is moved into the App only near the end, because the agent, the watcher and the panes above
// are all built from it.
App create_app(term::Terminal terminal, std::filesystem::path root, const HostLaunch& launch, Catalogue catalogue,
               const Look& look, const sync::Clock& clock, WatchRoot watch) {
  App app;
  app.clock = &clock;
  // A clipboard write counts as done when platform::write_to_host gives back a value.
  app.write_clipboard = [](std::string_view text) { return platform::write_to_host(text).has_value(); };
  app.agents.push_back(new_hosted_agent(std::move(terminal), root, launch.host, clock));
  if (watch == WatchRoot::Yes) app.watcher = disk::start_watcher(root);
  app.files = panes::viewer::new_viewer_pane(root);
  app.files.set_watching(app.watcher.has_value());
  app.files.set_theme(look.theme);
  app.launch = LaunchRecord{launch.launch.target, launch.name, launch.host, launch.preset_args, launch.user_args};
  app.current_agent = 0;
  std::vector<std::string> words{quote_for_display(launch.name)};
  for (const auto& arg : launch.user_args) words.push_back(quote_for_display(arg));
  app.git = panes::new_git_pane(root, launch.name, std::move(words), catalogue);
  app.workspaces.push_back(new_workspace(root, path_text(root), app.watcher.has_value(), launch.host, look.theme));
  app.current_workspace = 0;
  app.queue = panes::new_queue_pane(root, launch.host, clock);
  sync::Instant now = clock.now();
  app.last_frame_at = now - std::chrono::milliseconds(8);
  app.fps_window_start = now;
  // The status poll is backdated by 250 ms, the per-claude session check period, so the first one
  // is due at once.
  app.last_status_poll = clock.now() - std::chrono::milliseconds(250);
  auto [background_tx, background_rx] = sync::bounded<BackgroundResult>(kBackgroundChannelBound);
  app.background_tx = std::move(background_tx);
  app.background_rx = std::move(background_rx);
  // Both listings are due at once.
  app.agents_polled_at = now - kAgentsPollEvery;
  app.worktrees_listed_at = now - kWorktreesListEvery;
  app.latencies.reserve(kLatencyRing);
  app.view = right_view_from(look.view);
  // The view to return to is never Ask or Diagnostics; starting in either of those leaves Git to
  // return to.
  app.view_before_diagnostics = app.view == RightView::Ask || app.view == RightView::Diagnostics
                                    ? RightView::Git
                                    : app.view;
  app.right_focused = look.focus == Side::Right;
  app.right_hidden = look.zoom;
  app.theme = look.theme;
  app.agent_layout = look.agent_layout;
  app.root = std::move(root);
  app.host = launch.host;
  app.catalogue = std::move(catalogue);
  // The queue's targets are set only once the first agent and the host are in place.
  refresh_queue_targets(app);
  return app;
}

void set_no_color(App& app, bool no_color) {
  app.no_color = no_color;
  // The git pane may be absent, so it is only told when present.
  if (app.git) app.git->no_color = no_color;
  app.files.set_no_color(no_color);
  app.queue.no_color = no_color;
}

}  // namespace nolva::app
