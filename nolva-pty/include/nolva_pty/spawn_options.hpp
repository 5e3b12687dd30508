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

}  // namespace nolva::pty
