// The launch plan of this system, and spawn options from a launch.
#include "launch.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "debug_quote.hpp"
#include "launch/cmd_script.hpp"
#include "paths.hpp"
#include "program_lookup.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/path_text.hpp"

namespace nolva {

namespace {

// What the system reads of a script to find its interpreter.
constexpr std::size_t kScriptHeadBytes = 256;

// A `#!` line as the system reads it: the interpreter is the word after
// "#!" and any blanks, up to a blank or the line's end (a carriage return is
// part of it); the rest of the line, blanks trimmed, is its one argument.
struct ScriptLine {
  std::string interpreter;
  std::string argument;
};

std::optional<ScriptLine> script_line(std::string_view head) {
  if (!head.starts_with("#!")) return std::nullopt;
  head.remove_prefix(2);
  head = head.substr(0, std::min(head.find_first_of(std::string_view("\n\0", 2)), head.size()));
  constexpr std::string_view blanks = " \t";
  const std::size_t start = std::min(head.find_first_not_of(blanks), head.size());
  const std::size_t end = std::min(head.find_first_of(blanks, start), head.size());
  if (end == start) return std::nullopt;
  std::string_view rest = head.substr(end);
  rest.remove_prefix(std::min(rest.find_first_not_of(blanks), rest.size()));
  rest = rest.substr(0, rest.find_last_not_of(blanks) + 1);
  return ScriptLine{std::string(head.substr(start, end - start)), std::string(rest)};
}

// Whether `env` searches PATH where the lookup does: every entry absolute.
// Without PATH it searches a default of its own, and an empty or relative
// entry is searched from the child's folder.
bool env_searches_as_lookup() {
  const auto value = platform::env_var("PATH");
  return value && posix_search_dirs(*value).size() == std::size_t(std::ranges::count(*value, ':')) + 1;
}

// Why a script cannot start though it is marked executable: the program
// its `#!` line names is not there, or may not be run, or `env` would not
// find the bare name it is given on PATH. An interpreter named by a
// relative path is found from the child's folder, and `env` with options
// or settings reads its argument its own way, so those are left to the
// start; so is a file that cannot be read here.
std::optional<std::string> interpreter_fault(const std::filesystem::path& file) {
  auto head = platform::read_file(file, kScriptHeadBytes);
  if (!head) return std::nullopt;
  auto line = script_line(*head);
  if (!line || !line->interpreter.starts_with('/')) return std::nullopt;
  const auto path = platform::path_from_utf8(line->interpreter);
  if (!platform::is_executable_file(path))
    return fmt::format("its interpreter `{}` {}", debug_escaped(line->interpreter),
                       platform::is_regular_file(path) ? "is not marked executable" : "was not found");
  const std::string& name = line->argument;
  const bool plain_name = !name.empty() && !name.starts_with('-') &&
                          name.find_first_of(" \t=/") == std::string::npos;
  if (path.filename() == "env" && plain_name && env_searches_as_lookup() && !find_on_path(name))
    return fmt::format("its interpreter `{}`, which `{}` looks for on PATH, was not found", debug_escaped(name),
                       debug_escaped(line->interpreter));
  return std::nullopt;
}

}  // namespace

std::expected<LaunchCommand, std::string> plan_launch(const std::filesystem::path& file,
                                                      const std::vector<std::string>& args) {
  if constexpr (kNativePathStyle == PathStyle::Windows) {
    launch::WindowsShellEnv env{platform::env_var("SystemRoot"), platform::env_var("ComSpec"),
                                [](const std::string& p) { return platform::is_regular_file(platform::path_from_utf8(p)); }};
    return launch::plan_windows_launch(platform::path_to_utf8(file), args, env);
  }
  // A file the user may execute is started directly, scripts with `#!`
  // included; there is no interpreter to choose. A script whose interpreter
  // is missing is refused here, before the screen is switched, rather than
  // failing once it is.
  auto refused = [&](std::string_view why) {
    return std::unexpected(fmt::format("`{}` is not a program this system can start: {}.",
                                       debug_escaped(platform::path_to_utf8(file)), why));
  };
  if (!platform::is_executable_file(file)) return refused("it is not marked executable");
  if (auto fault = interpreter_fault(file)) return refused(*fault);
  return LaunchCommand{file, file, args, {}};
}

pty::SpawnOptions spawn_options_from_launch(const LaunchCommand& launch) {
  auto options = pty::SpawnOptions::make(platform::path_to_utf8(launch.program)).with_args(launch.args);
  for (const auto& [key, value] : launch.env) options.env.emplace_back(key, value);
  return options;
}

}  // namespace nolva
