// The agents nolva knows by name without any configuration, and the record
// that describes one entry of the agent catalogue. Presets and the catalogue
// itself live in catalogue.hpp.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nolva {

struct AgentEntry {
  std::string name;                   // what a `+` names
  std::vector<std::string> programs;  // looked up on PATH, in order
  std::string install;                // the hint when none could be started
  std::vector<std::string> args;      // put before the user's own arguments
  std::string host;                   // the agent kind
};

// claude, copilot, codex, drovan, in this order; constant for the run.
std::span<const AgentEntry> builtin_agents();

// The built-in row whose name equals `name` ignoring ASCII case; not trimmed.
const AgentEntry* find_builtin_agent(std::string_view name);

// Same length, A-Z folded to a-z, every other byte equal.
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace nolva
