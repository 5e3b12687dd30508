// The screen loop: waiting, routing, the turn's work and the draws.
#include "app/screen_loop.hpp"

#include "nolva_pty/descendants.hpp"

#include <memory>
#include <system_error>
#include <thread>

#include "app/agents.hpp"
#include "app/draw.hpp"
#include "app/end_drafts.hpp"
#include "app/end_keep.hpp"
#include "app/hub.hpp"
#include "app/routing.hpp"
#include "app/service_turn.hpp"
#include "panes/queue/keep.hpp"
#include "paths.hpp"
#include "platform/console_modes.hpp"
#include "platform/end_request.hpp"
#include "term/frame.hpp"

namespace nolva {

void send_output_arrived(sync::Sender<AppEvent>& tx, const sync::Clock& clock) {
  (void)tx.try_send(AppEvent{OutputArrived{clock.now()}});
}

}  // namespace nolva

namespace nolva::app {

using namespace std::chrono_literals;

constexpr sync::Duration kFramePacing = 8ms;
constexpr sync::Duration kIdleWait = 10ms;
constexpr sync::Duration kBatchTime = 2ms;
constexpr std::size_t kBatchEvents = 64;
constexpr sync::Duration kStatusPoll = 250ms;
constexpr sync::Duration kFinalOutputGrace = 50ms;

void input_reader_thread(sync::Sender<AppEvent> tx, ReadEvent read_event, const sync::Clock& clock) {
  for (;;) {
    std::optional<pty::Event> event = read_event();
    if (!event) {
      // Nobody can type any more: the loop must not run on blind.
      (void)tx.send(AppEvent{InputEnded{}});
      return;
    }
    if (!tx.send(AppEvent{InputArrived{std::move(*event), clock.now()}})) return;
  }
}

namespace {

bool any_shell_running(const App& app) {
  for (const auto& ws : app.workspaces)
    if (ws.shells.any_running()) return true;
  return false;
}

std::size_t shells_running(const App& app) {
  std::size_t n = 0;
  for (const auto& ws : app.workspaces) n += ws.shells.running_count();
  return n;
}

void poll_agent_status(App& app, bool& changed) {
  bool places_changed = false;
  for (auto& agent : app.agents) {
    AgentState next = AgentState::Unknown;
    if (agent_running(agent) && agent.name == "claude") {
      bool bracketed = agent.terminal.session.lock_live()->bracketed_paste();
      if (bracketed) next = follow_session_file(agent.link);
    }
    if (next != agent.status) {
      agent.status = next;
      changed = true;
    }
    // Compared where it stands: the place is copied only when it moves.
    const auto& cwd = agent.link.session_dir;
    if (!cwd || same_path(*cwd, agent.dir)) {
      if (agent.elsewhere) {
        agent.elsewhere.reset();
        places_changed = true;
      }
    } else if (!(agent.elsewhere && same_path(*agent.elsewhere, *cwd))) {
      agent.elsewhere = *cwd;
      places_changed = true;
    }
  }
  for (auto& agent : app.agents) {
    if (agent.status != AgentState::Busy)
      agent.typed_while_busy = false;
    else if (!agent.typed_while_busy)
      agent.typed = false;
  }
  if (places_changed && refresh_places(app)) changed = true;
  if (panes::set_queue_targets(app.queue, queue_targets(app), app.agents[app.current_agent].id)) changed = true;
}

// Stop and continue from outside. The console is given back before the
// process stops, as a shell expects of a stopped job; once the process is the
// terminal's foreground again it is taken back and everything redrawn. While
// the process runs in the background the console stays the shell's: `away`
// holds every draw until then.
std::expected<void, AppError> follow_job_control(term::HostSurface& host, bool& away, bool& owed) {
  platform::JobControl job = platform::take_job_control();
  if (!job.stop && !job.continued && !away) return {};
  if (job.stop) {
    // A terminal gone meanwhile takes nothing; the stop goes on regardless.
    if (!away) (void)platform::give_console_back();
    away = true;
    platform::stop_as_asked();
    job.continued = true;
  }
  const bool foreground = platform::console_in_foreground();
  if (!away && job.continued && !foreground) {
    // Stopped by a signal nobody can catch, and continued in the background.
    (void)platform::give_console_back();
    away = true;
  }
  if (!foreground) return {};
  if (away) {
    if (auto on = platform::take_console_again(); !on) return std::unexpected(app_error(on.error()));
    away = false;
    job.continued = true;
  }
  if (!job.continued) return {};
  // What the terminal showed meanwhile is not known: every cell is drawn anew.
  if (auto cleared = term::clear_host_screen(host); !cleared) return std::unexpected(app_error(cleared.error()));
  owed = true;
  return {};
}

}  // namespace

std::expected<bool, AppError> turn_work(App& app, bool& ended) {
  const sync::Clock& clock = *app.clock;
  sync::Instant start = clock.now();
  bool changed = false;
  // Exit polls.
  for (auto& agent : app.agents) {
    auto r = agent.terminal.exit_status();
    if (!r) return std::unexpected(app_error(r.error()));
  }
  // The session agent's outcome, once, after its last output reached its screen.
  HostedAgent& first = app.agents.front();
  if (first.terminal.exit && !first.outcome) {
    pty::ExitStatus status = *first.terminal.exit;
    std::this_thread::sleep_for(kFinalOutputGrace);
    first.outcome = AgentOutcome{std::move(status), first.terminal.screen_lines()};
    changed = true;
  }
  // The end check.
  if (first.outcome) {
    if (app.files.unsaved_path()) app.hold = true;
    bool agent_alive = std::ranges::any_of(app.agents, [](const HostedAgent& a) { return agent_running(a); });
    if (!app.hold && !agent_alive && !any_shell_running(app)) {
      ended = true;
      return changed;
    }
  }
  // The agents' status.
  if (clock.now() - app.last_status_poll >= kStatusPoll) {
    app.last_status_poll = clock.now();
    // Orphans that came back to nolva and ended are no zombies for long.
    pty::reap_adopted();
    poll_agent_status(app, changed);
  }
  // New output.
  for (auto& agent : app.agents)
    if (agent.terminal.session.take_new_output()) changed = true;
  // Ticks. The git view learns first whether it is on screen.
  panes::set_git_shown(*app.git, app.view == RightView::Git && screen_has_right_pane(app));
  if (app.git->tick()) changed = true;
  // What the git view says once (it gave up its copy of the index).
  if (app.git->notice) {
    app.notice = std::move(*app.git->notice);
    app.git->notice.reset();
    changed = true;
  }
  app.files.on_screen = app.view == RightView::Files && screen_has_right_pane(app);
  if (app.files.tick()) changed = true;
  // Once the session agent is gone its title tells whether a shell still
  // runs, so a shell's end shows there whatever view is up.
  const std::size_t shells_before = first.outcome ? shells_running(app) : 0;
  for (std::size_t i = 0; i < app.workspaces.size(); ++i) {
    Workspace& ws = app.workspaces[i];
    bool current = i == app.current_workspace;
    bool shells = ws.shells.tick();
    bool ask = ws.ask.tick();
    bool pad = ws.pad.tick();
    if (current && ((shells && app.view == RightView::Shell) || (ask && app.view == RightView::Ask) ||
                    (pad && app.view == RightView::Pad)))
      changed = true;
  }
  if (first.outcome && shells_running(app) != shells_before) changed = true;
  // The queue's deliveries and the countdown it shows.
  if (panes::tick_queue(app.queue)) changed = true;
  if (app.queue.set_countdown(panes::seconds_to_next_send(app.queue))) changed = true;
  // The requests the views left, the watcher's changes, the workers' results.
  if (service_turn(app)) changed = true;
  app.turn_work_time = clock.now() - start;
  return changed;
}

RunResult run_app(App app, term::HostSurface& host, ReadEvent read_event, std::vector<std::string>* after_exit) {
  const sync::Clock& clock = *app.clock;
  auto [tx, rx] = sync::bounded<AppEvent>(kLoopChannelBound);
  app.loop_tx = tx;
  for (auto& agent : app.agents) {
    sync::Sender<AppEvent> waker = tx;
    agent.terminal.session.set_wake([waker, &clock]() mutable { send_output_arrived(waker, clock); });
  }
  // The input thread is never joined; without it the program cannot go on.
  try {
    std::thread(input_reader_thread, std::move(tx), std::move(read_event), std::cref(clock)).detach();
  } catch (const std::system_error&) {
    platform::fatal_error("failed to spawn thread");
  }

  // Kept current after every turn, so that an end the loop cannot answer (it
  // waits on the terminal or on a save) still keeps what was typed.
  auto end_keep = std::make_shared<EndKeep>();
  platform::set_end_keeper([end_keep] { return end_keep->keep_now(); });

  auto finish = [&](std::optional<AppError> error) -> RunResult {
    keep_on_exit_path(app, *end_keep, after_exit);
    if (error) return std::unexpected(std::move(*error));
    std::optional<AgentOutcome> outcome = std::move(app.agents.front().outcome);
    return outcome;
  };

  if (auto r = draw_app_frame(app, host); !r) return finish(r.error());
  bool away = false;
  for (;;) {
    bool owed = false;
    // Wait and route until the frame pacing allows the next frame.
    do {
      // Asked from outside to end (the terminal closed, a polite kill): no
      // question is asked, and what is unsaved is kept on the way out.
      if (platform::end_requested()) return finish(std::nullopt);
      if (auto r = follow_job_control(host, away, owed); !r) return finish(r.error());
      sync::Instant paced = app.last_frame_at + kFramePacing;
      sync::Instant now = clock.now();
      sync::Duration timeout = owed ? (paced > now ? paced - now : sync::Duration::zero()) : kIdleWait;
      sync::RecvError why{};
      std::optional<AppEvent> event = rx.recv_timeout(timeout, &why);
      if (!event && why == sync::RecvError::Disconnected) return finish(std::nullopt);
      if (event) {
        sync::Instant batch_start = clock.now();
        std::size_t routed = 0;
        while (event) {
          std::expected<Routed, AppError> outcome = Routed::Redraw;
          sync::Instant at;
          if (auto* input = std::get_if<InputArrived>(&*event)) {
            at = input->at;
            outcome = route_input(app, input->event);
          } else if (auto* output = std::get_if<OutputArrived>(&*event)) {
            at = output->at;
          } else {
            return finish(AppError{std::string(kInputEnded)});
          }
          if (!outcome) return finish(outcome.error());
          if (*outcome == Routed::Quit) return finish(std::nullopt);
          if (*outcome == Routed::Redraw) {
            owed = true;
            if (!app.earliest_unanswered || at < *app.earliest_unanswered) app.earliest_unanswered = at;
          }
          if (++routed >= kBatchEvents || clock.now() - batch_start >= kBatchTime) break;
          event = rx.try_recv();
        }
      }
    } while (clock.now() - app.last_frame_at < kFramePacing);

    bool ended = false;
    auto work = turn_work(app, ended);
    if (!work) return finish(work.error());
    if (ended) return finish(std::nullopt);
    panes::drop_stale_queue_file(app.queue);
    record_end_keep(app, *end_keep);
    if ((owed || *work) && !away)
      if (auto r = draw_app_frame(app, host); !r) return finish(r.error());
  }
}

}  // namespace nolva::app
