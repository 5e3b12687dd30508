// nolva.toml as the TOML reader maps it: the records `File` and `Wire` (one
// preset) over the look settings, and the reader's errors with their report.
// Checking the presets and the file's location are config.hpp's.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"

namespace nolva::config {

// One preset as written: host (required), args, then the look settings.
struct Wire {
  std::string host;
  std::vector<std::string> args;
  Wanted look;

  friend bool operator==(const Wire&, const Wire&) = default;
};

struct File {
  Wanted defaults;
  std::map<std::string, Wire> preset;  // byte order of the keys as written
};

// Where in the file an error lies: 1-based line and column (characters),
// and how many characters it spans.
struct Place {
  std::size_t line = 0;
  std::size_t column = 0;
  std::size_t span = 1;
};

struct ReaderError {
  std::string message;
  std::optional<Place> place;
  std::vector<std::string> keys;  // the dotted path of the key it belongs to
  std::string line_text;          // the text of the line at `place`

  // "TOML parse error at line …" with the gutter and carets, or the message
  // with "in `key`"; every line ends with a line end.
  std::string describe() const;
};

std::expected<File, ReaderError> parse_config_file(std::string_view text);

}  // namespace nolva::config
