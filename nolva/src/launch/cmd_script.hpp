// The Windows launch rules as plain functions: .exe and .com directly, .cmd
// and .bat through cmd.exe with a script line it expands from NOLVA_LAUNCH,
// every other kind refused. The Windows build plans with these.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launch.hpp"

namespace nolva::launch {

inline constexpr std::size_t kScriptLineLimit = 8124;

// What planning asks of the Windows system.
struct WindowsShellEnv {
  std::optional<std::string> system_root;
  std::optional<std::string> comspec;
  std::function<bool(const std::string&)> is_file;
};

std::expected<LaunchCommand, std::string> plan_windows_launch(std::string_view file,
                                                              const std::vector<std::string>& args,
                                                              const WindowsShellEnv& env);

// One argument as the script line carries it: bare when every character may
// stand unquoted, else in double quotes with cmd.exe's doubling.
std::string cmd_line_argument(std::string_view arg);

// The script line: the quoted script path and each argument; a refusal
// when an argument or the length cannot pass through cmd.exe.
std::expected<std::string, std::string> cmd_script_line(std::string_view file,
                                                        const std::vector<std::string>& args);

}  // namespace nolva::launch
