// The second agent a workspace can ask: which flavour it is and how its
// program, found on PATH, is started. Made by the ask view when it first
// needs one; taken by the ask session that starts the child, which builds
// each child's command from it here.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "agent_launch.hpp"
#include "launch.hpp"

namespace nolva::ask {

enum class AskKind : std::uint8_t { Claude = 0, Copilot = 1 };

struct AskAgent {
  AskKind kind = AskKind::Claude;
  LaunchCommand launch;
  friend bool operator==(const AskAgent&, const AskAgent&) = default;
};

// A failed start or question: the message and its causes; `describe` is the
// long form, each cause after ": ".
struct AskError {
  std::string message;
  std::vector<std::string> causes;
  std::string describe() const;
};

// The error of a child that could not be started from `file`, for `why`.
AskError start_error(const std::filesystem::path& file, std::string why);

// What a child of the second agent is started as.
struct AskCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
};

// The launch's file started directly with `args`, or, for a script the
// system runs through an interpreter, the file looked up again and planned
// with `args`; the failure text of the step that failed otherwise.
std::expected<AskCommand, std::string> ask_command(const LaunchCommand& launch, const std::vector<std::string>& args,
                                                   const ProgramPlanner& planner = native_planner());

}  // namespace nolva::ask
