// PATH set for one test and put back as it was when the test ends, however
// it ends.
#pragma once

#include <optional>
#include <string>

#include "platform/env.hpp"

namespace nolva::testing {

struct PathGuard {
  std::optional<std::string> old = platform::env_var("PATH");
  explicit PathGuard(const std::string& value) { platform::set_env_var("PATH", value); }
  ~PathGuard() {
    if (old) platform::set_env_var("PATH", *old); else platform::unset_env_var("PATH");
  }
  PathGuard(const PathGuard&) = delete;
  PathGuard& operator=(const PathGuard&) = delete;
};

}  // namespace nolva::testing
