// How a resolved file is started: the launch command, the plan that makes it
// (directly, or through cmd.exe for a script on Windows), and its conversion
// into pseudo-console spawn options. Finding the file is program_lookup.hpp.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "nolva_pty/spawn_options.hpp"

namespace nolva {

struct LaunchCommand {
  std::filesystem::path program;  // what is run: the file, or cmd.exe
  std::filesystem::path target;   // the resolved file
  std::vector<std::string> args;  // arguments for `program`
  std::vector<std::pair<std::string, std::string>> env;  // added to the child's

  friend bool operator==(const LaunchCommand&, const LaunchCommand&) = default;
};

// Plans how this system starts `file` with `args`; a refusal text when it
// cannot start it faithfully.
std::expected<LaunchCommand, std::string> plan_launch(const std::filesystem::path& file,
                                                      const std::vector<std::string>& args);

// Program, arguments and environment pairs of a launch; the caller sets the
// name, working directory and size.
pty::SpawnOptions spawn_options_from_launch(const LaunchCommand& launch);

}  // namespace nolva
