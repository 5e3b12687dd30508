// Building the command of one of the second agent's children.
#include "ask/agent.hpp"

#include <fmt/format.h>

#include "paths.hpp"
#include "platform/path_text.hpp"

namespace nolva::ask {

std::string AskError::describe() const {
  std::string out = message;
  for (const auto& cause : causes) out += ": " + cause;
  return out;
}

AskError start_error(const std::filesystem::path& file, std::string why) {
  return AskError{fmt::format("nolva could not start `{}` to ask it a question", platform::path_to_utf8(file)), {std::move(why)}};
}

std::expected<AskCommand, std::string> ask_command(const LaunchCommand& launch, const std::vector<std::string>& args,
                                                   const ProgramPlanner& planner) {
  if (same_path(launch.program, launch.target)) return AskCommand{launch.program, args, {}};
  // A script: its launch was planned without these arguments, so it is
  // planned again with them, from the file as it is found now.
  auto file = planner.find(platform::path_to_utf8(launch.target));
  if (!file) return std::unexpected(file.error());
  auto planned = planner.plan(*file, args);
  if (!planned) return std::unexpected(planned.error());
  return AskCommand{std::move(planned->program), std::move(planned->args), std::move(planned->env)};
}

}  // namespace nolva::ask
