// The second agent a workspace can ask: which flavour it is and how its
// program, found on PATH, is started. Made by the ask view when it first
// needs one; taken by the ask session that starts the child.
#pragma once

#include <cstdint>

#include "launch.hpp"

namespace nolva::ask {

enum class AskKind : std::uint8_t { Claude = 0, Copilot = 1 };

struct AskAgent {
  AskKind kind = AskKind::Claude;
  LaunchCommand launch;
  friend bool operator==(const AskAgent&, const AskAgent&) = default;
};

}  // namespace nolva::ask
