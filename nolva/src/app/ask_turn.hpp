// Step 9 of the service turn: every workspace's ask view meets its second
// agent. A fresh conversation drops the session (its undrained events with
// it), the session's events go to the view, and a waiting question is asked,
// starting the agent when none runs. The sessions themselves are ask/mod.
#pragma once

#include "app.hpp"

namespace nolva::app {

inline constexpr std::string_view kNothingToAsk =
    "there is nothing to ask, so this question has not gone anywhere. The pane says which agent nolva is hosting "
    "and why that one cannot be asked; the question can still be put to the session in the left pane.";

// The end of a turn whose answer passed panes::kAskAnswerMaxBytes.
inline constexpr std::string_view kOvergrownClaude =
    "The answer passed 8 MiB, so nolva ended `claude`; asking again starts a fresh session.";
inline constexpr std::string_view kOvergrownCopilot =
    "The answer passed 8 MiB, so nolva ended `copilot`; asking again starts a fresh session.";

// True when a waiting question was handled (asked, or refused with a
// notice); events applied to a view mark that view, not the turn.
bool serve_ask_sessions(App& app);

}  // namespace nolva::app
