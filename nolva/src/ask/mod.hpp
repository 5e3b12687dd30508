// A workspace's second agent, `AskSession`: the Claude flavour (one
// long-lived `claude` child in stream mode, defined here) or the Copilot
// flavour (copilot.hpp), and the entry points the service turn calls for
// either. The stream's lines are proto.hpp, the reader threads reader.hpp.
//
// How the service turn drives a session, once per turn and per workspace:
// drain_ask_events and hand each event to the ask view; drop the session on
// a fresh conversation; for a waiting question, drop a session that is not
// `usable`, start one when there is none, then ask_question. A question
// whose start or write failed will never be answered: after showing the
// error, the service turn applies `unsent_question_finish` so that the
// question's turn ends and the next question is taken. Failures the session
// finds later (the question could not be written in full, the child ended
// before it finished its answer) end the turn from drain_ask_events itself.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent_launch.hpp"
#include "ask/agent.hpp"
#include "ask/copilot.hpp"
#include "ask/proto.hpp"
#include "ask/reader.hpp"
#include "platform/process.hpp"
#include "sync/channel.hpp"
#include "sync/clock.hpp"

namespace nolva::ask {

struct ClaudeSession;
void drop_ask_session(ClaudeSession& session);

struct ClaudeSession {
  std::optional<platform::ChildProcess> child;
  // The child's standard input; absent once a write to it has failed.
  std::optional<platform::PipeWriter> input;
  sync::Receiver<AskEvent> events;
  std::string session_id;
  bool alive = true;
  // The end of a question line the child has not taken yet: the pipe never
  // makes the screen loop wait, and the rest is written at the next drains.
  std::string unsent;
  // A question was written and its `result` has not been drained yet.
  bool answering = false;
  // The stream's `End` has been drained.
  bool output_ended = false;
  // Since when the stream's `End` is held back: an ending child's output can
  // close a moment before its input, and while part of a question is unsent
  // the turn waits to end with the write's failure.
  std::optional<sync::Instant> end_held_since;
  // When the child was first seen to have exited; what it started may still
  // hold its pipes open, so their end is waited for only so long.
  std::optional<sync::Instant> exited_at;
  ReadersStop readers;
  const sync::Clock* clock = &sync::SteadyClock::instance();

  ClaudeSession() = default;
  ClaudeSession(ClaudeSession&&) noexcept = default;
  ClaudeSession& operator=(ClaudeSession&&) noexcept = default;
  ~ClaudeSession() { drop_ask_session(*this); }
};

using AskSession = std::variant<ClaudeSession, CopilotSession>;

// The eighteen arguments of a Claude ask child; the identifier is the
// sixteenth.
std::vector<std::string> claude_arguments(std::string_view session_id);

// Starts the Claude child in `directory`, or makes a Copilot session that
// starts one child per question.
std::expected<AskSession, AskError> start_ask_session(const AskAgent& agent, const std::filesystem::path& directory,
                                                      std::string session_id,
                                                      const ProgramPlanner& planner = native_planner());

// Claude: queues the question line for the child's input and writes what
// the pipe takes now; never waits for the child. Copilot: starts one run.
std::expected<void, AskError> ask_question(AskSession& session, std::string_view question);

// The events that arrived since the last call, in arrival order, within
// the budget; never waits. Claude: an end of output, a channel without
// senders or an exited child makes the session not alive. A child that has
// exited, with its output still open after kAskExitedOutputGrace, is ended
// with whatever it started and its readers stopped: its turn then ends as a
// child gone mid-answer does, and the stream's `End` follows. While a drain
// takes its whole budget the output waits only on nolva, so that grace is
// counted from the last drain that left the channel empty.
std::vector<AskEvent> drain_ask_events(AskSession& session, DrainBudget budget = kAskDrainPerTurn);

// A Copilot session, or a Claude session that is still alive.
bool ask_session_usable(const AskSession& session);

// The event that ends the turn of a question that never reached the second
// agent; see the top of this file.
AskEvent unsent_question_finish();

// A new 36-character identifier shaped like a version-4 UUID.
std::string new_ask_session_id();
// Its layout: process id, nanoseconds since 1970 and the counter, most
// significant byte first, with the version and variant bits set.
std::string format_ask_session_id(std::uint32_t pid, std::uint64_t unix_nanos, std::uint32_t counter);

}  // namespace nolva::ask
