// Questions to the second agent, once per turn for every workspace.
#include "app/ask_turn.hpp"

#include "app/agents.hpp"
#include "ask/mod.hpp"

namespace nolva::app {

namespace {

// A question that never reached the second agent is told, and its turn is
// ended so that the next question is taken rather than held in the composer.
void refuse_question(panes::AskPane& view, std::string notice) {
  panes::add_ask_notice(view, std::move(notice));
  panes::apply_ask_event(view, ask::unsent_question_finish());
}

// An answer that filled the most the view keeps ends its turn, and the
// second agent with it: what it goes on saying would only be thrown away.
// A `result` line that fills it has ended the turn itself; it is cautioned
// the same, and the agent ended all the same, as the caution says.
bool end_overgrown_answer(Workspace& ws, bool overflowed_before) {
  const panes::AskQuestion* q = panes::newest_question(ws.ask);
  if (!q || overflowed_before || !q->overflowed) return false;
  const bool copilot = std::holds_alternative<ask::CopilotSession>(*ws.ask_session);
  ws.ask_session.reset();
  std::string why(copilot ? kOvergrownCopilot : kOvergrownClaude);
  if (q->finished)
    panes::caution_newest_question(ws.ask, std::move(why));
  else
    panes::apply_ask_event(ws.ask, ask::event::Finish{.error = std::move(why)});
  return true;
}

void ask_in_workspace(App& app, Workspace& ws, std::string question) {
  if (ws.ask_session && !ask::ask_session_usable(*ws.ask_session)) ws.ask_session.reset();
  if (!ws.ask_session) {
    const ask::AskAgent* agent = ws.ask.resolved_agent();
    if (!agent) return refuse_question(ws.ask, std::string(kNothingToAsk));
    std::string id = ask::new_ask_session_id();
    auto started = ask::start_ask_session(*agent, ws.dir, id);
    if (!started) return refuse_question(ws.ask, started.error().describe());
    // No hosted agent may take the second agent's session for its own.
    claim_for_all_agents(app, std::move(id));
    ws.ask_session = std::move(*started);
  }
  if (auto asked = ask::ask_question(*ws.ask_session, question); !asked)
    refuse_question(ws.ask, asked.error().describe());
}

}  // namespace

bool serve_ask_sessions(App& app) {
  bool changed = false;
  for (Workspace& ws : app.workspaces) {
    // A conversation the user cleared is dropped before anything more of it
    // is taken: the session's channel goes with it, and whatever its reader
    // threads sent since the last turn (text, a finish, warnings) is thrown
    // away unread rather than landing on the fresh transcript or the next
    // question. The readers only ever send into that channel, and only this
    // turn, on the main thread, drains or drops it, so nothing of the old
    // session can reach the view once the drop is made here.
    if (ws.ask.take_clear_request()) ws.ask_session.reset();
    if (ws.ask_session)
      for (ask::AskEvent& event : ask::drain_ask_events(*ws.ask_session)) {
        const panes::AskQuestion* q = panes::newest_question(ws.ask);
        const bool overflowed = q && q->overflowed;
        panes::apply_ask_event(ws.ask, std::move(event));
        if (end_overgrown_answer(ws, overflowed)) break;
      }
    if (std::optional<std::string> question = ws.ask.take_pending_question()) {
      ask_in_workspace(app, ws, std::move(*question));
      changed = true;
    }
  }
  return changed;
}

}  // namespace nolva::app
