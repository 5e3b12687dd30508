// The launch plan of this system, and spawn options from a launch.
#include "launch.hpp"

#include <fmt/format.h>

#include "debug_quote.hpp"
#include "launch/cmd_script.hpp"
#include "paths.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/path_text.hpp"

namespace nolva {

std::expected<LaunchCommand, std::string> plan_launch(const std::filesystem::path& file,
                                                      const std::vector<std::string>& args) {
  if constexpr (kNativePathStyle == PathStyle::Windows) {
    launch::WindowsShellEnv env{platform::env_var("SystemRoot"), platform::env_var("ComSpec"),
                                [](const std::string& p) { return platform::is_regular_file(platform::path_from_utf8(p)); }};
    return launch::plan_windows_launch(platform::path_to_utf8(file), args, env);
  }
  // A file the user may execute is started directly, scripts with `#!`
  // included; there is no interpreter to choose.
  if (!platform::is_executable_file(file))
    return std::unexpected(fmt::format(
        "`{}` is not a program this system can start: it is not marked executable.", debug_escaped(platform::path_to_utf8(file))));
  return LaunchCommand{file, file, args, {}};
}

pty::SpawnOptions spawn_options_from_launch(const LaunchCommand& launch) {
  auto options = pty::SpawnOptions::make(platform::path_to_utf8(launch.program)).with_args(launch.args);
  for (const auto& [key, value] : launch.env) options.env.emplace_back(key, value);
  return options;
}

}  // namespace nolva
