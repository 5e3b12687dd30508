// Each hosted agent's tracker of its own Claude session: finds the session
// file that belongs to the agent, follows it while it stays plausible, lets
// go of it when it disappears or belongs to somebody else, and remembers the
// directory the session last reported. Reading one file is sessions.hpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sessions.hpp"

namespace nolva::app {

using nolva::AgentState;

struct FollowedSession {
  std::filesystem::path file;
  std::optional<std::string> id;  // the sessionId it had when taken up
};

struct ClaudeSessionLink {
  std::filesystem::path dir;                      // where the agent was started
  std::vector<std::filesystem::path> listed_dirs;  // the repository's worktrees
  std::vector<std::string> claimed;                // never followed; only grows
  std::optional<std::filesystem::path> sessions_folder;
  std::optional<FollowedSession> followed;
  std::optional<std::filesystem::path> session_dir;  // set on acceptance, never cleared
  std::optional<std::uint32_t> process_id;
  std::uint64_t launch_ms = 0;
};

// A link following nothing; the sessions folder is resolved now, once.
ClaudeSessionLink new_session_link(std::filesystem::path dir, std::optional<std::uint32_t> process_id,
                                   std::uint64_t launch_ms);

// Adds the id unless the link already claims it.
void claim_session(ClaudeSessionLink& link, std::string id);

// The id of the session the link follows, when it follows one with an id.
std::optional<std::string> followed_session_id(const ClaudeSessionLink& link);

// The agent's state as its session file tells it; may take up or let go of a
// file and move the session directory. Called every 250 ms per running claude.
AgentState follow_session_file(ClaudeSessionLink& link);

using SessionCandidate = std::pair<std::filesystem::path, ClaudeSession>;

// The earliest start at or after the launch among `rest` and `best`; on equal
// starts the earlier in the list wins (`best` comes first).
const SessionCandidate& pick_earliest_session(std::span<const SessionCandidate> rest, const SessionCandidate& best,
                                              std::uint64_t launch_ms);

}  // namespace nolva::app
