// The loaded configuration: nolva.toml found in the profile folder, read,
// mapped (config/file.hpp) and its presets checked; or the refusal text that
// stops the start. The catalogue built from it is catalogue.hpp's.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"

namespace nolva {

// One accepted preset: name and host trimmed, args as written.
struct Preset {
  std::string name;
  std::string host;
  std::vector<std::string> args;
  Wanted look;
};

struct Config {
  std::vector<Preset> presets;               // byte order of the keys as written
  std::optional<std::filesystem::path> path;  // when a file was read and accepted
  Wanted defaults;
};

// Reads `profile_dir`/nolva.toml; a missing folder or file is an empty
// configuration. The error is the whole refusal, ready to print.
std::expected<Config, std::string> load_config();
// The same for a given file location (none: no usable profile folder).
std::expected<Config, std::string> load_config_from(const std::optional<std::filesystem::path>& file);
// The checks after reading, over the file's text; a text over 1 MiB is refused.
std::expected<Config, std::string> config_from_text(std::string_view text, const std::filesystem::path& file);

// The configuration file's location: `profile_dir`/nolva.toml.
std::optional<std::filesystem::path> config_file_path();

}  // namespace nolva
