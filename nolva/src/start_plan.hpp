// What the start-up routine decides before the console is touched: from the
// arguments, the environment and nolva.toml to either text to print with an
// exit status, or the launch to hand to the hosting run.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent_launch.hpp"
#include "catalogue.hpp"
#include "config.hpp"

namespace nolva {

// The start ends here: what to write to each stream (each text already
// ends with its newline) and the exit status.
struct StartExit {
  int status = 0;
  std::string out;
  std::string err;
};

// Everything the hosting run is handed.
struct HostPlan {
  HostLaunch launch;
  Look look;
  Catalogue catalogue;
  std::filesystem::path repo;
};

// What the decision reads from the system; tests give their own.
struct StartEnv {
  std::function<std::expected<Config, std::string>()> load_config;
  std::optional<std::string> nolva_agent;  // none: unset or not Unicode
  std::function<std::expected<std::filesystem::path, std::string>()> current_dir;
  ProgramPlanner planner;
};

StartEnv native_start_env();

std::variant<StartExit, HostPlan> plan_start(const std::vector<std::string>& args, const StartEnv& env);

}  // namespace nolva
