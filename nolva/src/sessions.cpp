// Session records: the value rules of each key, the two roads (a file read
// strictly, a listing element read from an already parsed value) and the
// kind and state words.
#include "sessions.hpp"

#include <array>
#include <limits>
#include <utility>

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "platform/path_text.hpp"

namespace nolva {
namespace {

bool same_ascii_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Each field reader leaves the field absent for a missing key or null, and
// says false when the value breaks the field's rule.
template <typename U>
bool read_unsigned(const json::Value& v, std::optional<U>& out) {
  if (v.is_null()) return true;
  // Negative numbers parse as signed, fractions and exponents as floats:
  // only a plain non-negative integer is an unsigned value.
  if (!v.is_number_unsigned()) return false;
  auto n = v.get<std::uint64_t>();
  if (n > std::numeric_limits<U>::max()) return false;
  out = U(n);
  return true;
}

constexpr std::array<std::string_view, 9> kKeys = {"pid",    "id",    "sessionId", "cwd",         "kind",
                                                   "status", "state", "startedAt", "peerProtocol"};

bool read_field(std::size_t index, const json::Value& v, Wire& w) {
  switch (index) {
    case 0: return read_unsigned(v, w.pid);
    case 1: return json::read_optional_text(v, w.id);
    case 2: return json::read_optional_text(v, w.session_id);
    case 3: return json::read_optional_text(v, w.cwd);
    case 4: return json::read_optional_text(v, w.kind);
    case 5: return json::read_optional_text(v, w.status);
    case 6: return json::read_optional_text(v, w.state);
    case 7: return read_unsigned(v, w.started_at);
    default: return read_unsigned(v, w.peer_protocol);
  }
}

}  // namespace

std::string_view agent_state_word(AgentState state) {
  switch (state) {
    case AgentState::Idle: return "idle";
    case AgentState::Busy: return "busy";
    case AgentState::WaitingOnYou: return "waiting on you";
    case AgentState::Unknown: break;
  }
  return "state unknown";
}

std::optional<Wire> read_wire(const json::Value& value) {
  Wire wire;
  if (value.is_object()) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      auto it = value.find(kKeys[i]);
      if (it != value.end() && !read_field(i, *it, wire)) return std::nullopt;
    }
    return wire;
  }
  if (value.is_array()) {
    if (value.size() != kKeys.size()) return std::nullopt;
    for (std::size_t i = 0; i < kKeys.size(); ++i)
      if (!read_field(i, value[i], wire)) return std::nullopt;
    return wire;
  }
  return std::nullopt;
}

std::optional<ClaudeSession> to_claude_session(Wire wire) {
  if (wire.peer_protocol && *wire.peer_protocol != 1) return std::nullopt;
  if (!wire.pid && !wire.id && !wire.session_id) return std::nullopt;
  SessionKind kind = SessionKind::Other;
  if (wire.kind) {
    if (same_ascii_folded(*wire.kind, "interactive"))
      kind = SessionKind::Interactive;
    else if (same_ascii_folded(*wire.kind, "bg") || same_ascii_folded(*wire.kind, "background"))
      kind = SessionKind::Background;
  }
  ClaudeSession s;
  s.started_at = wire.started_at;
  s.id = std::move(wire.id);
  s.session_id = std::move(wire.session_id);
  if (wire.cwd) s.cwd = platform::path_from_utf8(*wire.cwd);
  s.status = std::move(wire.status);
  s.state = std::move(wire.state);
  s.pid = wire.pid;
  s.kind = kind;
  return s;
}

AgentState session_agent_state(const ClaudeSession& session) {
  if (session.status) {
    if (same_ascii_folded(*session.status, "idle")) return AgentState::Idle;
    if (same_ascii_folded(*session.status, "busy")) return AgentState::Busy;
    if (same_ascii_folded(*session.status, "waiting")) return AgentState::WaitingOnYou;
    return AgentState::Unknown;
  }
  if (session.state) {
    if (same_ascii_folded(*session.state, "working")) return AgentState::Busy;
    if (same_ascii_folded(*session.state, "blocked")) return AgentState::WaitingOnYou;
  }
  return AgentState::Unknown;
}

SessionFileRead read_session_file(const std::filesystem::path& file) {
  // A record past the cap is refused by its size, unread: the folder is
  // scanned every 250 ms on the screen loop. A pipe or device in a record's
  // place is passed over unopened.
  auto text = platform::read_regular_file(file, kSessionFileMaxBytes, platform::OverLimit::Refuse);
  if (!text) {
    if (text.error().is(platform::ErrorClass::TooLarge)) return {SessionFileRead::Kind::Unusable, std::nullopt};
    return {SessionFileRead::Kind::Unreadable, std::nullopt};
  }
  return read_session_text(text->bytes);
}

SessionFileRead read_session_text(std::string_view bytes) {
  using Kind = SessionFileRead::Kind;
  // A file past the cap is refused unparsed, before the UTF-8 check: only
  // its start was read, and that may end inside a character.
  if (bytes.size() > kSessionFileMaxBytes) return {Kind::Unusable, std::nullopt};
  if (!platform::is_valid_utf8(bytes)) return {Kind::Unreadable, std::nullopt};
  auto value = json::read_json(bytes, {kSessionFileMaxBytes, json::RepeatedKeys::Refuse});
  if (!value) return {Kind::Unusable, std::nullopt};
  auto wire = read_wire(*value);
  if (!wire) return {Kind::Unusable, std::nullopt};
  auto session = to_claude_session(std::move(*wire));
  if (!session) return {Kind::Unusable, std::nullopt};
  return {Kind::Found, std::move(session)};
}

std::vector<ClaudeSession> sessions_from_listing(std::vector<json::Value> values) {
  std::vector<ClaudeSession> out;
  for (auto& v : values) {
    auto wire = read_wire(v);
    if (!wire) continue;
    if (auto s = to_claude_session(std::move(*wire))) out.push_back(std::move(*s));
  }
  return out;
}

std::optional<std::filesystem::path> choose_sessions_folder(
    const std::optional<std::string>& config_dir, const std::optional<std::string>& home,
    const std::function<bool(const std::filesystem::path&)>& is_directory) {
  std::optional<std::filesystem::path> candidate;
  if (config_dir && platform::path_from_utf8(*config_dir).is_absolute())
    candidate = platform::path_from_utf8(*config_dir) / "sessions";
  else if (home && platform::path_from_utf8(*home).is_absolute())
    candidate = platform::path_from_utf8(*home) / ".claude" / "sessions";
  if (candidate && is_directory(*candidate)) return candidate;
  return std::nullopt;
}

std::optional<std::filesystem::path> sessions_folder() {
  std::optional<std::string> home;
  if (auto h = platform::home_dir()) home = platform::path_to_utf8(*h);
  return choose_sessions_folder(platform::env_var("CLAUDE_CONFIG_DIR"), home,
                                [](const std::filesystem::path& p) { return platform::is_directory(p); });
}

}  // namespace nolva
