// The agent catalogue (built-in agents, then one entry per preset), the start
// settings resolved for one agent, and the records that carry what a name
// resolved to and what is hosted. Loading nolva.toml is config.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agents.hpp"
#include "config/settings.hpp"
#include "launch.hpp"

namespace nolva {

struct Config;
struct Preset;

// The start settings of one agent.
struct Look {
  Side focus = Side::Left;
  bool zoom = false;  // the right pane is hidden at start
  Theme theme = Theme::Dark;
  AgentLayout agent_layout = AgentLayout::Auto;
  std::uint8_t view = 0;  // the application's view number (view_number)

  friend bool operator==(const Look&, const Look&) = default;
};

// A program name, with whether it came from NOLVA_AGENT (or the `claude`
// fallback) rather than from after a `+`.
struct ProgramTarget {
  std::string name;
  bool from_env = false;
};

// What a name resolved to: a catalogue entry (an index into the catalogue)
// or a program.
struct EntryTarget {
  std::size_t index = 0;
};
using HostTarget = std::variant<EntryTarget, ProgramTarget>;

// What is started as the hosted agent.
struct HostLaunch {
  std::string name;  // session name and the name on the exit line
  std::string host;  // the agent kind
  std::vector<std::string> preset_args;
  std::vector<std::string> user_args;
  LaunchCommand launch;
};

using Catalogue = std::vector<AgentEntry>;

Catalogue build_agent_catalogue(const Config& config);
AgentEntry agent_entry_from_preset(const Config& config, const Preset& preset);
Look agent_settings_for(const Config& config, std::optional<std::string_view> name);
HostLaunch host_launch_for_program(const std::string& name, const std::vector<std::string>& user_args,
                                   LaunchCommand launch);

}  // namespace nolva
