// Claude session records as the program reads them: the record of one
// session (from a session file or an element of `claude agents --json`), the
// form the program keeps, its kind and state, and where the session files
// are. Pure reading; following a hosted agent's file and running the listing
// live with their callers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/strict_reader.hpp"

namespace nolva {

// The state shown for an agent and used by the queue.
enum class AgentState : std::uint8_t { Idle = 0, Busy = 1, WaitingOnYou = 2, Unknown = 3 };

// "idle", "busy", "waiting on you", "state unknown".
std::string_view agent_state_word(AgentState state);

enum class SessionKind : std::uint8_t { Interactive = 0, Background = 1, Other = 2 };

// The record of one Claude session, every key optional. Written either as an
// object or as an array of exactly nine values in this order.
struct Wire {
  std::optional<std::uint32_t> pid;
  std::optional<std::string> id;
  std::optional<std::string> session_id;
  std::optional<std::string> cwd;
  std::optional<std::string> kind;
  std::optional<std::string> status;
  std::optional<std::string> state;
  std::optional<std::uint64_t> started_at;
  std::optional<std::uint64_t> peer_protocol;
};

struct ClaudeSession {
  std::optional<std::uint64_t> started_at;  // milliseconds since 1970
  std::optional<std::string> id;
  std::optional<std::string> session_id;
  std::optional<std::filesystem::path> cwd;
  std::optional<std::string> status;
  std::optional<std::string> state;
  std::optional<std::uint32_t> pid;
  SessionKind kind = SessionKind::Other;
};

struct SessionFileRead {
  enum class Kind : std::uint8_t {
    Unreadable,  // the file cannot be read as text
    Unusable,    // the text is no usable record (empty, cut short, too big...)
    Found,
  };
  Kind kind = Kind::Unreadable;
  std::optional<ClaudeSession> session;  // with Found only
};

// A session file longer than this is no record; it is not parsed.
inline constexpr std::size_t kSessionFileMaxBytes = 1 << 20;
// The most of `claude agents --json` output that is parsed.
inline constexpr std::size_t kSessionListingMaxBytes = 16 << 20;

// The record read from a parsed JSON value: an object (unknown keys ignored)
// or an array of nine values. None when the value is neither, or a known
// key's value breaks its rule (wrong type, negative, fraction or exponent,
// beyond the field's width).
std::optional<Wire> read_wire(const json::Value& value);

// Drops records of another protocol and records with no pid, id or
// sessionId; derives the kind from the kind word.
std::optional<ClaudeSession> to_claude_session(Wire wire);

// From the status word, or the state word when there is no status.
AgentState session_agent_state(const ClaudeSession& session);

// Reads one session file; a repeated key makes it Unusable.
SessionFileRead read_session_file(const std::filesystem::path& file);
// The same for the bytes of a file already read (at most the cap + 1).
SessionFileRead read_session_text(std::string_view bytes);

// The usable records of an already parsed listing, in its order; anything
// else is left out without a word.
std::vector<ClaudeSession> sessions_from_listing(std::vector<json::Value> values);

// The folder of Claude's session files. `config_dir` is CLAUDE_CONFIG_DIR,
// `home` the user's home value; the folder must exist when asked.
std::optional<std::filesystem::path> choose_sessions_folder(
    const std::optional<std::string>& config_dir, const std::optional<std::string>& home,
    const std::function<bool(const std::filesystem::path&)>& is_directory);

// The same, from the environment and the file system.
std::optional<std::filesystem::path> sessions_folder();

}  // namespace nolva
