// What a backend starts in its pseudo console: the same on every system.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace nolva::pty::backend {

struct Command {
  std::string program;
  std::vector<std::string> args;
  std::filesystem::path cwd;
  std::vector<std::pair<std::string, std::string>> env;
};

}  // namespace nolva::pty::backend
