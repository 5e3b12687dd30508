// Planning a catalogue entry's launch, and the start failure report.
#include "agent_launch.hpp"

#include <optional>

#include <fmt/format.h>

#include "debug_quote.hpp"
#include "program_lookup.hpp"

namespace nolva {

namespace {

// The first of the entry's programs that is found and planned, or the last
// failure (none when the entry has no programs).
std::expected<LaunchCommand, std::optional<std::string>> first_startable(const AgentEntry& entry,
                                                                         const std::vector<std::string>& args,
                                                                         const ProgramPlanner& planner) {
  // This stays empty only when the entry lists no programs; the caller also treats an empty
  // message as nothing to report.
  std::optional<std::string> last;
  for (const auto& program : entry.programs) {
    auto file = planner.find(program);
    // A program that is not found does not end the search; its error is kept in case no later
    // program starts.
    if (!file) {
      last = file.error();
      continue;
    }
    auto planned = planner.plan(*file, args);
    if (!planned) {
      last = planned.error();
      continue;
    }
    // The first program that is both found and planned wins, and the programs after it are not
    // looked up.
    return *planned;
  }
  return std::unexpected(last);
}

}  // namespace

ProgramPlanner native_planner() {
  return ProgramPlanner{[](std::string_view name) { return find_on_path(name); },
                        [](const std::filesystem::path& file, const std::vector<std::string>& args) {
                          return plan_launch(file, args);
                        }};
}

std::expected<HostLaunch, std::string> plan_agent_launch(const AgentEntry& entry,
                                                         const std::vector<std::string>& user_args,
                                                         const Catalogue& catalogue,
                                                         const ProgramPlanner& planner) {
  // Preset args come first, then the user's: entry args {"--x"} and user args {"y"} give {"--x",
  // "y"}.
  std::vector<std::string> args = entry.args;
  args.insert(args.end(), user_args.begin(), user_args.end());
  auto started = first_startable(entry, args, planner);
  // HostLaunch keeps the preset and user args apart as well as the planned command that joined
  // them.
  if (started) return HostLaunch{entry.name, entry.host, entry.args, user_args, std::move(*started)};

  std::vector<std::string> lines;
  lines.push_back(fmt::format("nolva could not start `{}`.", debug_escaped(entry.name)));
  lines.emplace_back();
  std::string tried;
  // Only the first name gets no separator, so programs {"a", "b"} give "`a`, `b`".
  for (const auto& p : entry.programs) tried += fmt::format("{}`{}`", tried.empty() ? "" : ", ", debug_escaped(p));
  lines.push_back(fmt::format("Tried: {}.", tried));
  // The last failure is added only when some program was tried and its message is not empty.
  if (started.error() && !started.error()->empty()) lines.push_back(*started.error());
  lines.emplace_back();
  for (const auto& other : catalogue) {
    // Every other entry with programs is probed with no arguments, through find and plan, so the
    // report lists each agent that would start.
    if (other.name == entry.name || other.programs.empty()) continue;
    if (first_startable(other, {}, planner))
      lines.push_back(fmt::format("`{0}` is installed; `nolva +{0}` would host it.", debug_escaped(other.name)));
  }
  lines.push_back(entry.install);
  lines.emplace_back();
  lines.emplace_back(
      "(`nolva +help` is nolva's own help. Everything else on the command line, `--help` included, "
      "belongs to the agent.)");
  std::string report;
  // Lines are joined with a newline between them and none at the end; each empty line becomes a
  // blank line.
  for (std::size_t i = 0; i < lines.size(); ++i) report += (i ? "\n" : "") + lines[i];
  return std::unexpected(report);
}

}  // namespace nolva
