// Typed delivery and background dispatch, as the service turn runs them.
#include "app/queue_delivery.hpp"

#include <vector>

#include <fmt/format.h>

#include "app/agents.hpp"

namespace nolva::app {

namespace {

constexpr std::string_view kEnterRefused = "pasted, but the Enter after it could not be written: {}";
constexpr std::string_view kConsoleClosed = "the agent's console had closed";
constexpr std::string_view kAgentEnded = "the agent had ended";

std::optional<panes::AgentReadiness> readiness(App& app, std::uint64_t id) {
  HostedAgent* agent = agent_by_id(app, id);
  if (!agent) return std::nullopt;
  return panes::AgentReadiness{agent_running(*agent), agent->terminal.bracketed_paste()};
}

}  // namespace

bool deliver_typed(App& app) {
  bool changed = false;
  std::vector<std::uint64_t> owed;
  for (const auto& agent : app.agents)
    if (agent.enter_pending) owed.push_back(agent.id);
  for (auto& agent : app.agents) {
    if (!agent.enter_pending) continue;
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
    auto sent = agent.terminal.session.send_key(pty::KeyEvent::key(pty::KeyCode::Enter));
    if (!sent)
      failure = fmt::format(fmt::runtime(kEnterRefused), sent.error().describe());
    else if (!*sent)
      failure = fmt::format(fmt::runtime(kEnterRefused), kConsoleClosed);
    panes::record_enter(app.queue, agent.id, std::move(failure));
    changed = true;
  }
  auto delivery = panes::next_typed_delivery(
      app.queue, [&](std::uint64_t id) { return readiness(app, id); }, owed);
  if (!delivery) return changed;
  HostedAgent* agent = agent_by_id(app, delivery->agent_id);
  if (auto pasted = agent->terminal.session.paste(delivery->text); !pasted) {
    panes::record_delivery_failure(app.queue, pasted.error().describe());
  } else {
    agent->enter_pending = true;
    panes::record_delivery_pasted(app.queue, agent->id);
  }
  return true;
}

}  // namespace nolva::app
