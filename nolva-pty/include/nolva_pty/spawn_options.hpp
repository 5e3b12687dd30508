// What to start in a pseudo console: program, arguments, environment pairs
// set over the inherited environment, display name, working directory,
// scrollback and size. Builders take the options and give them back so that
// calls chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nolva::pty {

struct SpawnOptions {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}};
  std::optional<std::string> name;
  std::optional<std::filesystem::path> cwd;
  std::size_t scrollback = 5000;
  std::uint16_t rows = 24;
  std::uint16_t cols = 80;

  static SpawnOptions make(std::string program) {
    SpawnOptions o;
    o.program = std::move(program);
    return o;
  }
  SpawnOptions&& with_args(const std::vector<std::string>& more) && {
    args.insert(args.end(), more.begin(), more.end());
    return std::move(*this);
  }
  // Replaces every pair of exactly this name, then appends the new one.
  SpawnOptions&& with_env(const std::string& key, std::string value) && {
    std::erase_if(env, [&](const auto& kv) { return kv.first == key; });
    env.emplace_back(key, std::move(value));
    return std::move(*this);
  }
  SpawnOptions&& with_name(std::string n) && {
    name = std::move(n);
    return std::move(*this);
  }
  SpawnOptions&& with_cwd(std::filesystem::path dir) && {
    cwd = std::move(dir);
    return std::move(*this);
  }
  // Callers pass the inner size of the pane the child is shown in; 0 becomes 1.
  SpawnOptions&& with_size(std::uint16_t r, std::uint16_t c) && {
    rows = r == 0 ? 1 : r;
    cols = c == 0 ? 1 : c;
    return std::move(*this);
  }
  // The name shown for the program: its display name, else the program.
  const std::string& display_name() const { return name ? *name : program; }
};

// What starting a program would silently cut short or misread: a NUL inside
// the program, an argument, the folder or an environment pair, or a variable
// name that is empty or holds "=". Such a command is refused rather than
// started altered; the text says which part is at fault.
inline std::optional<std::string> unsendable_part(std::string_view program, const std::vector<std::string>& args,
                                                  std::string_view cwd,
                                                  const std::vector<std::pair<std::string, std::string>>& env) {
  auto has_nul = [](std::string_view s) { return s.find('\0') != std::string_view::npos; };
  if (has_nul(program)) return "the program's name holds a NUL character";
  for (const auto& arg : args) {
    if (has_nul(arg)) return "an argument holds a NUL character";
  }
  if (has_nul(cwd)) return "the folder's name holds a NUL character";
  for (const auto& [name, value] : env) {
    if (name.empty() || has_nul(name) || name.find('=') != std::string::npos) {
      return "`" + name + "` is not a name an environment variable can have";
    }
    if (has_nul(value)) return "the value of `" + name + "` holds a NUL character";
  }
  return std::nullopt;
}

// Whether a program file the system refused to start (no `#!`, no binary
// format it knows) is a shell script to run with /bin/sh, as execvp and the
// shells do: its first line, within the first 80 bytes, holds no NUL.
inline bool runs_as_shell_script(std::string_view head) {
  head = head.substr(0, 80);
  head = head.substr(0, head.find('\n'));
  return head.find('\0') == std::string_view::npos;
}

// The first 80 bytes of a program file, for `runs_as_shell_script`; empty
// when it cannot be read. Pseudo consoles and child processes both ask it.
std::string program_file_head(const std::string& path);

}  // namespace nolva::pty
