// Following one agent's Claude session file: the followed file checked on
// each call, else the file named by the agent's process id, else a scan of
// the sessions folder that picks the session started first after the launch.
#include "app/claude_link.hpp"

#include <algorithm>
#include <utility>

#include "paths.hpp"
#include "platform/dir.hpp"
#include "platform/path_text.hpp"

namespace nolva::app {
namespace {

using Kind = SessionFileRead::Kind;

// A session without an id can never be claimed.
bool is_claimed(const ClaudeSessionLink& link, const ClaudeSession& s) {
  return s.session_id && std::ranges::find(link.claimed, *s.session_id) != link.claimed.end();
}

// A session with no start time never counts as started since the launch.
bool started_since_launch(const ClaudeSessionLink& link, const ClaudeSession& s) {
  return s.started_at && *s.started_at >= link.launch_ms;
}

// Not claimed, interactive, and started at or after the agent.
bool is_fresh(const ClaudeSessionLink& link, const ClaudeSession& s) {
  return !is_claimed(link, s) && s.kind == SessionKind::Interactive && started_since_launch(link, s);
}

// A session that reports no cwd is in no directory.
bool in_dir(const ClaudeSession& s, const std::filesystem::path& dir) { return s.cwd && same_path(*s.cwd, dir); }

// Both the followed record and the session need an id for the two to match.
bool has_followed_id(const ClaudeSessionLink& link, const ClaudeSession& s) {
  return link.followed && link.followed->id && s.session_id && *link.followed->id == *s.session_id;
}

// Taking up a session records its file and id, and moves session_dir to the cwd it reports.
AgentState take_up(ClaudeSessionLink& link, std::filesystem::path file, const ClaudeSession& s) {
  link.followed = FollowedSession{std::move(file), s.session_id};
  link.session_dir = s.cwd;
  return session_agent_state(s);
}

// Only ASCII letters are folded, so "JSON" and "Json" match "json". Other bytes are compared as
// they are, and different lengths never match.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The extension is what follows the last dot; ".json" alone has none.
bool is_json_name(std::string_view name) {
  // "42.JSON" passes. ".json" fails because the dot is first, and "a.json.bak" fails on its last
  // extension.
  std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && ascii_iequal(name.substr(dot + 1), "json");
}

// The stem is everything before the last dot: "4821.json" is numbered, "abc.json" is not.
bool numbered_stem(std::string_view name) {
  std::string_view stem = name.substr(0, name.rfind('.'));
  return !stem.empty() && std::ranges::all_of(stem, [](char c) { return c >= '0' && c <= '9'; });
}

// Without a sessions folder nothing can be found. First the file named by the process id is tried,
// then the whole folder is scanned.
AgentState follow_nothing(ClaudeSessionLink& link) {
  if (!link.sessions_folder) return AgentState::Unknown;
  const std::filesystem::path& folder = *link.sessions_folder;
  if (link.process_id) {
    std::filesystem::path file = folder / (std::to_string(*link.process_id) + ".json");
    SessionFileRead read = read_session_file(file);
    // Being rewritten: wait for it rather than pick another.
    if (read.kind == Kind::Unusable) return AgentState::Unknown;
    if (read.kind == Kind::Found && in_dir(*read.session, link.dir) && is_fresh(link, *read.session))
      return take_up(link, std::move(file), *read.session);
  }
  auto entries = platform::read_directory(folder);
  if (!entries) return AgentState::Unknown;
  std::vector<SessionCandidate> candidates;
  bool numbered_unusable = false;
  for (const auto& entry : *entries) {
    if (!is_json_name(entry.name)) continue;
    std::filesystem::path file = folder / platform::path_from_utf8(entry.name);
    SessionFileRead read = read_session_file(file);
    if (read.kind == Kind::Unreadable) continue;
    // A half-written numbered file blocks any choice this call, as the process-id file does above,
    // so another session is not picked in its place.
    if (read.kind == Kind::Unusable) {
      if (numbered_stem(entry.name)) numbered_unusable = true;
      continue;
    }
    const ClaudeSession& s = *read.session;
    // Sessions that are claimed, not interactive or in another directory are skipped; sessions
    // older than the launch stay in as candidates.
    if (is_claimed(link, s)) continue;
    if (s.kind != SessionKind::Interactive || !in_dir(s, link.dir)) continue;
    candidates.emplace_back(std::move(file), std::move(*read.session));
  }
  if (numbered_unusable || candidates.empty()) return AgentState::Unknown;
  // The first candidate started since the launch seeds the search for the earliest. For example,
  // with launch 1000 and starts 900, 1500, 1200, the seed is 1500 and 1200 is chosen.
  auto first_fresh = std::ranges::find_if(
      candidates, [&](const SessionCandidate& c) { return started_since_launch(link, c.second); });
  const SessionCandidate* choice = nullptr;
  if (first_fresh != candidates.end()) {
    choice = &pick_earliest_session(std::span(first_fresh + 1, candidates.end()), *first_fresh, link.launch_ms);
  } else {
    // Only sessions older than the agent: the latest of them.
    for (const auto& c : candidates)
      if (!choice || c.second.started_at.value_or(0) >= choice->second.started_at.value_or(0)) choice = &c;
  }
  return take_up(link, choice->first, choice->second);
}

}  // namespace

ClaudeSessionLink new_session_link(std::filesystem::path dir, std::optional<std::uint32_t> process_id,
                                   std::uint64_t launch_ms) {
  ClaudeSessionLink link;
  link.dir = std::move(dir);
  link.sessions_folder = sessions_folder();
  link.process_id = process_id;
  link.launch_ms = launch_ms;
  return link;
}

// A duplicate id is ignored, so claimed holds each id once.
void claim_session(ClaudeSessionLink& link, std::string id) {
  if (std::ranges::find(link.claimed, id) == link.claimed.end()) link.claimed.push_back(std::move(id));
}

std::optional<std::string> followed_session_id(const ClaudeSessionLink& link) {
  return link.followed ? link.followed->id : std::nullopt;
}

// A candidate replaces the pick only when strictly earlier and at or after the launch, so ties
// keep the first. best itself is never checked against the launch.
const SessionCandidate& pick_earliest_session(std::span<const SessionCandidate> rest, const SessionCandidate& best,
                                              std::uint64_t launch_ms) {
  const SessionCandidate* pick = &best;
  for (const auto& c : rest) {
    const auto& s = c.second.started_at;
    if (s && *s >= launch_ms && (!pick->second.started_at || *s < *pick->second.started_at)) pick = &c;
  }
  return *pick;
}

AgentState follow_session_file(ClaudeSessionLink& link) {
  if (link.followed) {
    SessionFileRead read = read_session_file(link.followed->file);
    if (read.kind == Kind::Unusable) return AgentState::Unknown;  // being rewritten
    if (read.kind == Kind::Found) {
      const ClaudeSession& s = *read.session;
      if (is_fresh(link, s)) {
        // The session is kept when it is in the agent's own directory, or when it has the followed
        // id and reports a cwd among the listed worktrees. session_dir follows it on each call.
        bool own = in_dir(s, link.dir);
        bool listed = has_followed_id(link, s) && s.cwd &&
                      std::ranges::any_of(link.listed_dirs, [&](const auto& d) { return same_path(*s.cwd, d); });
        if (own || listed) {
          link.session_dir = s.cwd;
          return session_agent_state(s);
        }
        // With the same id in an unlisted directory, the link keeps following and reports Unknown
        // rather than searching elsewhere.
        if (has_followed_id(link, s)) return AgentState::Unknown;
      }
    }
    // A missing file, an unreadable one, or a session that is claimed, non-interactive, older than
    // the launch or under another id is let go, and a new search runs at once.
    link.followed.reset();
  }
  return follow_nothing(link);
}

}  // namespace nolva::app
