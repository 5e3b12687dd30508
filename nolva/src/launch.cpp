// The launch plan of this system, and spawn options from a launch.
#include "launch.hpp"

#include <fmt/format.h>

#include "launch/cmd_script.hpp"
#include "paths.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"

namespace nolva {

std::expected<LaunchCommand, std::string> plan_launch(const std::filesystem::path& file,
                                                      const std::vector<std::string>& args) {
  if constexpr (kNativePathStyle == PathStyle::Windows) {
    launch::WindowsShellEnv env{platform::env_var("SystemRoot"), platform::env_var("ComSpec"),
                                [](const std::string& p) { return platform::is_regular_file(p); }};
    return launch::plan_windows_launch(file.string(), args, env);
  }
  // A file the user may execute is started directly, scripts with `#!`
  // included; there is no interpreter to choose.
  if (!platform::is_executable_file(file))
    return std::unexpected(fmt::format(
        "`{}` is not a program this system can start: it is not marked executable.", file.string()));
  return LaunchCommand{file, file, args, {}};
}

pty::SpawnOptions spawn_options_from_launch(const LaunchCommand& launch) {
  auto options = pty::SpawnOptions::make(launch.program.string()).with_args(launch.args);
  for (const auto& [key, value] : launch.env) options.env.emplace_back(key, value);
  return options;
}

}  // namespace nolva
