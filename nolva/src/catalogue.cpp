// The agent catalogue and the start settings of one agent.
#include "catalogue.hpp"

#include <fmt/format.h>

#include "config.hpp"
#include "debug_quote.hpp"
#include "platform/path_text.hpp"

namespace nolva {

// The preset keeps its own name and args either way; when its host names a built-in agent, it
// borrows that agent's programs, install text and host, so `[preset.fast]` with `host = "claude"`
// starts what the built-in starts.
AgentEntry agent_entry_from_preset(const Config& config, const Preset& preset) {
  AgentEntry entry;
  entry.name = preset.name;
  entry.args = preset.args;
  if (const auto* row = find_builtin_agent(preset.host)) {
    entry.programs = row->programs;
    entry.install = row->install;
    entry.host = row->host;
    return entry;
  }
  // Otherwise the host itself is the one program to look for, and the install text points back at
  // the preset and the file it came from.
  entry.programs = {preset.host};
  entry.host = preset.host;
  entry.install = fmt::format(
      "`{}` is a preset in {}, and its `host` is `{}` — a program nolva looks up on PATH rather than an "
      "agent it knows how to install. Check the spelling there, or install `{}` however that program is "
      "installed.",
      debug_escaped(preset.name),
      config.path ? debug_escaped(platform::path_to_utf8(*config.path)) : std::string("nolva.toml"),
      debug_escaped(preset.host), debug_escaped(preset.host));
  return entry;
}

Catalogue build_agent_catalogue(const Config& config) {
  // Built-ins come first and presets follow in the config's order, which is the order find_host
  // searches and usage_text lists.
  Catalogue catalogue(builtin_agents().begin(), builtin_agents().end());
  for (const auto& preset : config.presets) catalogue.push_back(agent_entry_from_preset(config, preset));
  return catalogue;
}

// The first preset whose name matches, ignoring case, is used; with no name or no match, only the
// defaults apply.
Look agent_settings_for(const Config& config, std::optional<std::string_view> name) {
  const Preset* preset = nullptr;
  if (name)
    for (const auto& p : config.presets)
      if (ascii_iequal(p.name, *name)) {
        preset = &p;
        break;
      }
  // Each field is taken from the preset when it sets it, else from the defaults; when neither sets
  // it, the field keeps Look's own default.
  auto pick = [&](auto field) {
    if (preset && preset->look.*field) return preset->look.*field;
    return config.defaults.*field;
  };
  Look look;
  if (auto v = pick(&Wanted::focus)) look.focus = *v;
  if (auto v = pick(&Wanted::zoom)) look.zoom = *v;
  if (auto v = pick(&Wanted::theme)) look.theme = *v;
  if (auto v = pick(&Wanted::agent_layout)) look.agent_layout = *v;
  if (auto v = pick(&Wanted::view)) look.view = view_number(*v);
  return look;
}

HostLaunch host_launch_for_program(const std::string& name, const std::vector<std::string>& user_args,
                                   LaunchCommand launch) {
  // The name doubles as the host, and there are no preset args.
  return HostLaunch{name, name, {}, user_args, std::move(launch)};
}

}  // namespace nolva
