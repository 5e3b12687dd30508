// Starting a catalogue entry: its programs tried in order, and when none can
// be started, the report of what was tried, what else would start and how
// to install the one asked for.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.hpp"

namespace nolva {

// The lookup and the plan every child program goes through; tests give
// their own.
struct ProgramPlanner {
  std::function<std::expected<std::filesystem::path, std::string>(std::string_view name)> find;
  std::function<std::expected<LaunchCommand, std::string>(const std::filesystem::path& file,
                                                          const std::vector<std::string>& args)>
      plan;
};

// find_on_path with no preferred path, then plan_launch.
ProgramPlanner native_planner();

std::expected<HostLaunch, std::string> plan_agent_launch(const AgentEntry& entry,
                                                         const std::vector<std::string>& user_args,
                                                         const Catalogue& catalogue,
                                                         const ProgramPlanner& planner = native_planner());

}  // namespace nolva
