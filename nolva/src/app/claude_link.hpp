// Each hosted agent's tracker of its own Claude session, in the least form the
// application core needs until session discovery lands: the claimed ids, the
// followed session and the directory it reports. Reads no session files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sessions.hpp"

namespace nolva::app {

using nolva::AgentState;

struct ClaudeSessionLink {
  std::filesystem::path dir;
  std::optional<std::uint32_t> process_id;
  std::uint64_t launch_ms = 0;
  std::vector<std::string> claimed;
  std::optional<std::string> followed_id;
  std::optional<std::filesystem::path> followed_cwd;
};

ClaudeSessionLink new_claude_session_link(std::filesystem::path dir, std::optional<std::uint32_t> process_id,
                                          std::uint64_t launch_ms);

// Adds the id unless the link already claims it.
void claim_session(ClaudeSessionLink& link, std::string id);

// The agent's state as its session file tells it; without session discovery
// every agent is Unknown.
AgentState follow_session_file(ClaudeSessionLink& link);

}  // namespace nolva::app
