// Typed delivery and background dispatch, as the service turn runs them.
#include "app/queue_delivery.hpp"

#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/agents.hpp"
#include "platform/console_modes.hpp"

namespace nolva::app {

namespace {

// The {} takes the reason the Enter failed: one of the two fixed reasons below, or the description
// of the error that send_key returned.
constexpr std::string_view kEnterRefused = "pasted, but the Enter after it could not be written: {}";
constexpr std::string_view kConsoleClosed = "the agent's console had closed";
constexpr std::string_view kAgentEnded = "the agent had ended";

// Empty for an id that names no hosted agent; otherwise whether the agent runs and whether its
// terminal is in bracketed paste mode, which next_typed_delivery uses to choose an item.
std::optional<panes::AgentReadiness> readiness(App& app, std::uint64_t id) {
  HostedAgent* agent = agent_by_id(app, id);
  if (!agent) return std::nullopt;
  return panes::AgentReadiness{agent_running(*agent), agent->terminal.bracketed_paste()};
}

}  // namespace

// Works in two phases: first it settles the Enters owed by the previous turn's paste, then it
// pastes at most one queued item. Returns true when either phase recorded anything on the queue.
bool deliver_typed(App& app) {
  bool changed = false;
  // Collected before the loop below clears the flags, so that it still names every agent whose
  // Enter is settled this turn when it is passed to next_typed_delivery.
  std::vector<std::uint64_t> owed;
  for (const auto& agent : app.agents)
    if (agent.enter_pending) owed.push_back(agent.id);
  for (auto& agent : app.agents) {
    if (!agent.enter_pending) continue;
    // The flag is cleared before anything is tried, so each Enter is attempted exactly once,
    // whether it succeeds or fails.
    agent.enter_pending = false;
    // An Enter that never reached the agent leaves its text unsubmitted: the
    // item failed, whatever the paste before it did. Input for an ended
    // agent would only wait in its console's queue.
    std::optional<std::string> failure;
    if (!agent_running(agent)) {
      failure = fmt::format(fmt::runtime(kEnterRefused), kAgentEnded);
      panes::record_enter(app.queue, agent.id, std::move(failure));
      changed = true;
      continue;
    }
    // The send can fail in two ways: an error, or a false result, which is reported as a closed
    // console. Both fail the item; on success, failure stays empty and the Enter is recorded as
    // delivered.
    auto sent = agent.terminal.session.send_key(pty::KeyEvent::key(pty::KeyCode::Enter));
    if (!sent)
      failure = fmt::format(fmt::runtime(kEnterRefused), sent.error().describe());
    else if (!*sent)
      failure = fmt::format(fmt::runtime(kEnterRefused), kConsoleClosed);
    panes::record_enter(app.queue, agent.id, std::move(failure));
    changed = true;
  }
  // The ids in owed are passed along with a readiness callback, which answers for an agent at the
  // moment next_typed_delivery asks.
  auto delivery = panes::next_typed_delivery(
      app.queue, [&](std::uint64_t id) { return readiness(app, id); }, owed);
  if (!delivery) return changed;
  HostedAgent* agent = agent_by_id(app, delivery->agent_id);
  // A failed paste is recorded on the queue and no Enter becomes owed. A successful paste sets
  // enter_pending, so the Enter goes in the first loop of the next turn, one turn after the text.
  if (auto pasted = agent->terminal.session.paste(delivery->text); !pasted) {
    panes::record_delivery_failure(app.queue, pasted.error().describe());
  } else {
    agent->enter_pending = true;
    panes::record_delivery_pasted(app.queue, agent->id);
  }
  // True whenever an item was chosen, whether the paste failed or succeeded.
  return true;
}

// The check for a stuck worker runs first, so a worker given up on this turn frees its slot and a
// waiting background item can start in the same turn.
bool start_dispatch(App& app) {
  bool changed = false;
  if (std::optional<std::string> notice = app.dispatch_worker.abandon_if_stuck(app.queue, app.clock->now())) {
    app.notice = std::move(*notice);
    changed = true;
  }
  // Most turns have nothing to dispatch: the sender's copy and the closure
  // holding it are made only for a start.
  if (app.dispatch_worker.running() || !panes::dispatch_waiting(app.queue)) return changed;
  // The closure owns its own copy of the sender and is mutable so that send can be called on that
  // copy. A failed send is ignored.
  auto send = [tx = app.background_tx](Dispatched d) mutable { (void)tx.send(BackgroundResult(std::move(d))); };
  if (app.dispatch_worker.start(app.queue, app.root, app.host, std::move(send), app.clock->now())) changed = true;
  return changed;
}

// The success flag is only ever set to true here and never cleared.
bool take_dispatched(App& app, Dispatched result) {
  return app.dispatch_worker.take(app.queue, std::move(result), app.dispatch_succeeded);
}

// Runs on the worker thread. It takes its own path, host and text, so nothing it reads belongs to
// App. The stop token lets abandon_if_stuck ask run_dispatch to end.
void dispatch_thread(std::function<void(Dispatched)> send, std::filesystem::path root, std::string host,
                     std::string text, std::uint64_t serial, std::stop_token stop) {
  panes::DispatchOutcome outcome = panes::run_dispatch(std::move(root), std::move(host), std::move(text), stop);
  send(Dispatched{serial, std::move(outcome)});
}

// Lets a caller choose how the body is run, in place of a new thread.
DispatchWorker::DispatchWorker(Spawn spawn) : spawn_(std::move(spawn)) {}

// By default each body runs on a detached thread; if the thread cannot be created, the program
// ends with a fatal error.
DispatchWorker::DispatchWorker()
    : spawn_([](std::function<void()> body) {
        try {
          std::thread(std::move(body)).detach();
        } catch (const std::system_error&) {
          platform::fatal_error("failed to spawn thread");
        }
      }) {}

// Does nothing while a worker runs, or when start_next_dispatch yields no text. The serial is
// increased on every start so that take can tell the answer of an abandoned worker from the
// current one. Each start gets a new stop_source, so a stop already requested on an abandoned
// worker does not reach the new one.
bool DispatchWorker::start(panes::QueuePane& queue, const std::filesystem::path& root, const std::string& host,
                           std::function<void(Dispatched)> send, sync::Instant now) {
  if (running_) return false;
  std::optional<std::string> text = panes::start_next_dispatch(queue);
  if (!text) return false;
  running_ = true;
  started_at_ = now;
  ++serial_;
  stop_ = std::stop_source();
  // The closure takes copies of root and host because the detached worker can outlive this call
  // and its arguments.
  spawn_([send = std::move(send), root, host, text = std::move(*text), serial = serial_,
          stop = stop_.get_token()]() mutable {
    dispatch_thread(std::move(send), std::move(root), std::move(host), std::move(text), serial, stop);
  });
  return true;
}

std::optional<std::string> DispatchWorker::abandon_if_stuck(panes::QueuePane& queue, sync::Instant now) {
  // Nothing happens until a running worker's age reaches kDispatchAnswerBound; a worker younger
  // than that bound is left to run.
  if (!running_ || now - started_at_ < kDispatchAnswerBound) return std::nullopt;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kDispatchAnswerBound).count();
  // The worker is asked to stop and then forgotten. Its answer may still arrive later, and take
  // drops it because running_ is false or the serial has moved on.
  stop_.request_stop();
  running_ = false;
  panes::record_dispatch(
      queue, std::unexpected(fmt::format("`claude -p --bg` gave no answer within {} seconds and was ended; the task "
                                         "may have started: see `claude agents` before queuing it again.",
                                         seconds)));
  // This notice is returned to start_dispatch, which makes it the App's notice.
  return fmt::format(
      "nolva gave up on a background dispatch after {} seconds without an answer and ended its `claude`; the next "
      "background item can go.",
      seconds);
}

bool DispatchWorker::take(panes::QueuePane& queue, Dispatched result, bool& succeeded) {
  // Drops a stale answer. For example, if worker 3 was abandoned and worker 4 then started, an
  // answer that carries serial 3 meets serial_ 4 and is ignored.
  if (!running_ || result.serial != serial_) return false;
  running_ = false;
  if (result.outcome) succeeded = true;
  panes::record_dispatch(queue, std::move(result.outcome));
  return true;
}

}  // namespace nolva::app
