// The start-up decision, step by step; each failure ends it where it arises.
#include "start_plan.hpp"

#include "command_line.hpp"
#include "paths.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/path_text.hpp"
#include "program_lookup.hpp"

namespace nolva {

namespace {

StartExit refuse(std::string text) { return StartExit{2, {}, std::move(text) + "\n"}; }

// The same file without its "." parts, as a person would name it in a
// message: `+./tool` is the repository's tool, not ".../repo/./tool".
std::filesystem::path without_dot_parts(const std::filesystem::path& path) {
  std::filesystem::path out;
  bool dropped = false;
  for (const auto& part : path) {
    if (part == ".") dropped = true;
    else out /= part;
  }
  return dropped ? out : path;
}

// A program named after `+` or by NOLVA_AGENT, resolved and planned.
std::expected<HostLaunch, std::string> launch_program(const ProgramTarget& target,
                                                      const std::vector<std::string>& args,
                                                      const std::filesystem::path& repo,
                                                      const ProgramPlanner& planner) {
  // A relative name with a directory part is resolved against the
  // repository only when it was typed: one from the environment would
  // follow whatever repository nolva starts in, so the lookup refuses it.
  std::string candidate = target.name;
  if (!target.from_env && has_directory_part(target.name) && !is_absolute_name(target.name))
    candidate = platform::path_to_utf8(without_dot_parts(repo / platform::path_from_utf8(target.name)));
  auto file = planner.find(candidate);
  if (!file) return std::unexpected(explain_host_refusal(target.name, target.from_env, file.error()));
  auto planned = planner.plan(*file, args);
  if (!planned) return std::unexpected(explain_host_refusal(target.name, target.from_env, planned.error()));
  return host_launch_for_program(target.name, args, std::move(*planned));
}

}  // namespace

StartEnv native_start_env() {
  return StartEnv{[] { return load_config(); }, platform::env_var_unicode("NOLVA_AGENT"),
                  [] { return platform::current_dir(); }, native_planner()};
}

std::variant<StartExit, HostPlan> plan_start(const std::vector<std::string>& args, const StartEnv& env) {
  auto config = env.load_config();
  if (!config) return refuse(config.error());
  Catalogue catalogue = build_agent_catalogue(*config);

  auto invocation = parse_command_line(args, catalogue, env.nolva_agent);
  if (std::holds_alternative<HelpRequest>(invocation)) return StartExit{0, usage_text(catalogue) + "\n", {}};
  if (std::holds_alternative<VersionRequest>(invocation)) return StartExit{0, std::string(kVersionText) + "\n", {}};
  if (auto* r = std::get_if<Refusal>(&invocation)) return refuse(r->text);
  auto& request = std::get<LaunchRequest>(invocation);

  const auto* entry = std::get_if<EntryTarget>(&request.target);
  Look look = agent_settings_for(
      *config, entry ? std::optional<std::string_view>(catalogue[entry->index].name) : std::nullopt);

  auto cwd = env.current_dir();
  if (!cwd) return StartExit{1, {}, "Error: the current directory cannot be read: " + cwd.error() + "\n"};
  auto clean = absolute_clean_path(*cwd);
  std::filesystem::path repo = clean ? *clean : *cwd;

  std::expected<HostLaunch, std::string> launch =
      entry ? plan_agent_launch(catalogue[entry->index], request.args, catalogue, env.planner)
            : launch_program(std::get<ProgramTarget>(request.target), request.args, repo, env.planner);
  if (!launch) return refuse(launch.error());
  return HostPlan{std::move(*launch), look, std::move(catalogue), std::move(repo)};
}

}  // namespace nolva
