// The least form of the Claude session link: ids claimed, nothing followed.
#include "app/claude_link.hpp"

#include <algorithm>
#include <utility>

namespace nolva::app {

ClaudeSessionLink new_claude_session_link(std::filesystem::path dir, std::optional<std::uint32_t> process_id,
                                          std::uint64_t launch_ms) {
  ClaudeSessionLink link;
  link.dir = std::move(dir);
  link.process_id = process_id;
  link.launch_ms = launch_ms;
  return link;
}

void claim_session(ClaudeSessionLink& link, std::string id) {
  if (std::ranges::find(link.claimed, id) == link.claimed.end()) link.claimed.push_back(std::move(id));
}

AgentState follow_session_file(ClaudeSessionLink&) { return AgentState::Unknown; }

}  // namespace nolva::app
