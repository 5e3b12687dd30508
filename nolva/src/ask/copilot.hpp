// The Copilot flavour of the second agent: one `copilot` run per question,
// named on the first run and resumed by that name on every later one, its
// terminal output cleaned into answer text. The entry points that hand a
// Copilot session here are mod.hpp; the reader threads are reader.hpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_launch.hpp"
#include "ask/agent.hpp"
#include "ask/proto.hpp"
#include "ask/reader.hpp"
#include "launch.hpp"
#include "platform/process.hpp"
#include "sync/channel.hpp"
#include "sync/clock.hpp"

namespace nolva::ask {

struct CopilotSession;
void kill_child_on_drop(CopilotSession& session);

struct CopilotSession {
  // Kept so the channel stays open between questions; each run's readers
  // get their own sending ends from it.
  sync::Sender<AskEvent> sender;
  sync::Receiver<AskEvent> events;
  // The latest run's child, until it is found to have exited after its turn.
  std::optional<platform::ChildProcess> child;
  std::string session_id;
  LaunchCommand launch;
  std::filesystem::path directory;
  std::uint64_t questions_asked = 0;
  bool answering = false;
  // When the answering run was first seen to have exited; what it started
  // may still hold its output open, which is waited for only so long.
  std::optional<sync::Instant> exited_at;
  // Every run's readers stop when the session is dropped.
  ReadersStop readers;
  ProgramPlanner planner = native_planner();
  const sync::Clock* clock = &sync::SteadyClock::instance();

  CopilotSession() = default;
  CopilotSession(CopilotSession&&) noexcept = default;
  CopilotSession& operator=(CopilotSession&&) noexcept = default;
  ~CopilotSession() { kill_child_on_drop(*this); }
};

// "nolva-ask-" and the session identifier.
std::string copilot_session_name(std::string_view session_id);

// The arguments of one run: the first names the session, later ones resume
// it; the question is the last argument.
std::vector<std::string> copilot_arguments(std::string_view session_id, std::uint64_t questions_asked,
                                           std::string_view question);

// A session with a new channel and no child; starts nothing.
CopilotSession new_copilot_session(LaunchCommand launch, std::filesystem::path directory, std::string session_id);

// Starts one run for the question; refused while a run is answering.
std::expected<void, AskError> ask_copilot_question(CopilotSession& session, std::string_view question);

// The events that have arrived, within the budget, then the exit notice of
// a failed run once it is found to have exited. Never waits. A run that has
// exited with its output still open after kAskExitedOutputGrace (counted
// from the last drain that left the channel empty) is ended with whatever
// it started, its readers are stopped and its turn finishes.
std::vector<AskEvent> drain_copilot_events(CopilotSession& session, DrainBudget budget = kAskDrainPerTurn);

// How long the pipes of a child that has exited are still read: a process
// it started may hold them open, and is then ended with it.
inline constexpr sync::Duration kAskExitedOutputGrace = std::chrono::seconds(1);

// One output line (without its ending, UTF-8) with escape sequences and
// control characters removed, as answer text ending in a line feed; none
// for a line that was nothing but escape sequences.
std::optional<AskEvent> clean_copilot_line(std::string_view line);

// Kills the held child and waits for it, and stops the readers of every run;
// what dropping the session does.
void kill_child_on_drop(CopilotSession& session);

}  // namespace nolva::ask
