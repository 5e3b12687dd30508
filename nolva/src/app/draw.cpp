// The draw step and its frame statistics.
#include "app/draw.hpp"

#include "app/dispatch.hpp"
#include "app/render.hpp"

namespace nolva::app {

// Latency is taken after every agent's terminal has recorded its own, and runs from the earliest
// input the screen had not yet answered to that moment. Frame time runs from `t0`, the instant
// before the draw, to now. Frames are also counted into a window of at least one second for the
// rate.
void record_frame(App& app, sync::Instant t0, const term::FrameStats& stats) {
  const sync::Clock& clock = *app.clock;
  sync::Instant t1 = clock.now();
  for (auto& agent : app.agents) agent.terminal.record_latency(t1);
  sync::Instant t2 = clock.now();
  app.last_latency = sync::Duration::zero();
  // Only a frame that answers pending input adds a latency sample; any other frame leaves
  // `last_latency` at zero. Taking the instant clears it, so the next sample starts from the next
  // unanswered input.
  if (app.earliest_unanswered) {
    sync::Instant at = *app.earliest_unanswered;
    app.earliest_unanswered.reset();
    app.last_latency = t2 > at ? t2 - at : sync::Duration::zero();
    // The ring never grows past kLatencyRing: when full, the oldest sample is dropped from the
    // front before the new one is pushed.
    if (app.latencies.size() >= kLatencyRing) app.latencies.erase(app.latencies.begin());
    app.latencies.push_back(app.last_latency);
  }
  app.last_frame_at = t0;
  sync::Instant now = clock.now();
  app.last_frame_time = now > t0 ? now - t0 : sync::Duration::zero();
  ++app.frames_drawn;
  ++app.frames_in_window;
  app.longest_frame = std::max(app.longest_frame, app.last_frame_time);
  sync::Instant window_end = clock.now();
  sync::Duration elapsed = window_end - app.fps_window_start;
  // The rate divides by the window's true length. For example, 90 frames over 1.5 s give s = 1 and
  // ns = 500000000, so 90 / 1.5 = 60 frames per second.
  if (elapsed >= std::chrono::seconds(1)) {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - s);
    app.frames_per_second = float(app.frames_in_window) / (float(s.count()) + float(ns.count()) / 1e9f);
    // The closed window's longest frame is kept as the previous one, then both counters restart
    // with the new window.
    app.longest_frame_previous = app.longest_frame;
    app.fps_window_start = window_end;
    app.frames_in_window = 0;
    app.longest_frame = sync::Duration::zero();
  }
  app.last_frame_stats = stats;
}

// Every motion of the mouse is asked of the console while a running agent
// that is shown (or the current one) wants it; moves then reach the agent
// pane under the pointer, and over the right pane go nowhere.
bool any_motion_wanted(const App& app) {
  for (std::size_t i = 0; i < app.agents.size(); ++i) {
    const HostedAgent& agent = app.agents[i];
    // Exited agents never count, and neither does an agent whose pane is empty, unless it is the
    // current one.
    if (agent.terminal.exit || (agent.pane.is_empty() && i != app.current_agent)) continue;
    if (agent.terminal.wants_any_motion()) return true;
  }
  return false;
}

std::expected<void, AppError> draw_app_frame(App& app, term::HostSurface& host) {
  // The motion request is set on the output before the frame is written, so this frame carries it.
  host.out().ask_any_motion(any_motion_wanted(app));
  sync::Instant t0 = app.clock->now();
  auto stats = term::draw_host_frame(host, [&](tui::Frame& frame) { render_app(app, frame); }, *app.clock);
  if (!stats) return std::unexpected(app_error(stats.error()));
  record_frame(app, t0, *stats);

  sync::Instant t3 = app.clock->now();
  // `finish` runs on every return after the frame, the early resize error included. So
  // `post_draw_time` always covers the resizes and the right pane's area.
  auto finish = [&] { app.post_draw_time = app.clock->now() - t3; };
  for (auto& agent : app.agents) {
    // An agent with no inner area keeps its pseudo console size. Resize takes rows first, then
    // columns.
    if (agent.inner.is_empty()) continue;
    auto r = agent.terminal.session.resize(agent.inner.height, agent.inner.width);
    if (!r) {
      finish();
      return std::unexpected(app_error(r.error()));
    }
  }
  std::expected<void, AppError> result;
  if (app.right_area) {
    auto r = active_pane_mut(app).set_area(*app.right_area);
    // A failure here is held in `result` rather than returned at once, so `finish` still runs.
    if (!r) result = std::unexpected(app_error(r.error()));
  }
  finish();
  return result;
}

}  // namespace nolva::app
