// The porcelain listing read field by field, git run with an argument list
// and no optional locks, and the places built from worktrees, agents and
// sessions.
#include "worktrees.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "background.hpp"
#include "disk/utf8.hpp"
#include "paths.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"

namespace nolva {
namespace {

std::uint64_t agents_in(const std::vector<std::filesystem::path>& agent_dirs, const std::filesystem::path& dir) {
  return std::uint64_t(std::ranges::count_if(agent_dirs, [&](const auto& a) { return same_path(a, dir); }));
}

Place place_at(std::string text, const std::filesystem::path& dir, const std::vector<ClaudeSession>& sessions,
               const std::vector<std::filesystem::path>& agent_dirs, const std::filesystem::path& current,
               const std::optional<std::filesystem::path>& watched_root) {
  return Place{
      .text = std::move(text),
      .path = dir,
      .label = place_session_label(sessions, dir),
      .agents = agents_in(agent_dirs, dir),
      .current = same_path(dir, current),
      .inside = watched_root && path_starts_with(*watched_root, dir),
  };
}

}  // namespace

std::vector<Worktree> parse_worktree_listing(std::string_view output) {
  std::string text = disk::decode_utf8_lossy(output);
  std::vector<Worktree> out;
  std::optional<Worktree> current;
  std::size_t start = 0;
  for (;;) {
    std::size_t nul = text.find('\0', start);
    std::string_view field(text.data() + start, (nul == std::string::npos ? text.size() : nul) - start);
    if (field.empty()) {
      if (current) out.push_back(std::move(*current));
      current.reset();
    } else {
      std::size_t space = field.find(' ');
      std::string_view key = field.substr(0, space);
      std::optional<std::string_view> value;
      if (space != std::string_view::npos) value = field.substr(space + 1);
      if (key == "worktree") {
        if (current) out.push_back(std::move(*current));
        current.reset();
        // A record without a path names nothing to show or switch to; its
        // fields must not land on the record before it either.
        if (value && !value->empty()) current = Worktree{.path = platform::path_from_utf8(*value)};
      } else if (current) {
        if (key == "HEAD" && value) {
          current->head = std::string(*value);
        } else if (key == "branch" && value) {
          constexpr std::string_view kHeads = "refs/heads/";
          current->branch = std::string(value->starts_with(kHeads) ? value->substr(kHeads.size()) : *value);
        } else if (key == "bare") {
          current->bare = true;
        } else if (key == "detached") {
          current->detached = true;
        }
      }
    }
    if (nul == std::string::npos) break;
    start = nul + 1;
  }
  if (current) out.push_back(std::move(*current));
  return out;
}

std::optional<std::vector<Worktree>> list_worktrees_within(const std::filesystem::path& dir,
                                                           std::chrono::milliseconds limit) {
  platform::ProcessSpec spec{
      .program = "git",
      .args = {"worktree", "list", "--porcelain", "-z"},
      .cwd = dir,
      .env = {{"GIT_OPTIONAL_LOCKS", "0"}},
      .stdin_mode = platform::StdinMode::Null,
  };
  auto ran = platform::run_process(spec, limit);
  if (!ran) {
    if (ran.error().kind == platform::SpawnError::Kind::TimedOut) return std::nullopt;
    return std::vector<Worktree>{};
  }
  if (!ran->exit.success()) return std::vector<Worktree>{};
  return parse_worktree_listing(ran->out);
}

std::vector<Worktree> list_worktrees(const std::filesystem::path& dir) {
  return list_worktrees_within(dir, std::chrono::milliseconds::max()).value_or(std::vector<Worktree>{});
}

std::string path_text(const std::filesystem::path& path) {
  std::filesystem::path name = path.filename();
  // "dir/" names its directory like "dir" does.
  if (name.empty() && path.has_relative_path()) name = path.parent_path().filename();
  const std::string n = platform::path_to_utf8(name);
  if (!n.empty() && n != "." && n != "..") return disk::decode_utf8_lossy(n);
  return disk::decode_utf8_lossy(platform::path_to_utf8(path));
}

std::optional<std::string> place_session_label(const std::vector<ClaudeSession>& sessions,
                                               const std::filesystem::path& dir) {
  const ClaudeSession* best = nullptr;
  for (const auto& s : sessions) {
    if (!s.cwd || !same_path(*s.cwd, dir)) continue;
    // Absent starts count as earliest; equal starts go to the later one.
    if (!best || (s.started_at && (!best->started_at || *s.started_at >= *best->started_at)) ||
        (!s.started_at && !best->started_at))
      best = &s;
  }
  if (!best) return std::nullopt;
  const std::optional<std::string>& word = best->status ? best->status : best->state;
  if (best->id) return word ? *best->id + " · " + *word : *best->id;
  return word;
}

void collect_worktree_places(std::vector<Place>& places, const std::vector<Worktree>& worktrees,
                             const std::vector<ClaudeSession>& sessions,
                             const std::vector<std::filesystem::path>& agent_dirs,
                             const std::filesystem::path& current,
                             const std::optional<std::filesystem::path>& watched_root) {
  for (const auto& w : worktrees)
    places.push_back(place_at(w.branch ? *w.branch : path_text(w.path), w.path, sessions, agent_dirs, current,
                              watched_root));
}

std::vector<Place> list_places(const std::vector<Worktree>& worktrees, const std::vector<ClaudeSession>& sessions,
                               const std::filesystem::path& root,
                               const std::vector<std::filesystem::path>& agent_dirs,
                               const std::filesystem::path& current,
                               const std::optional<std::filesystem::path>& watched_root) {
  std::vector<Place> places;
  std::vector<const std::filesystem::path*> candidates{&root, &current};
  for (const auto& d : agent_dirs) candidates.push_back(&d);
  for (const auto* dir : candidates) {
    if (std::ranges::any_of(worktrees, [&](const Worktree& w) { return same_path(w.path, *dir); })) continue;
    if (std::ranges::any_of(places, [&](const Place& p) { return same_path(p.path, *dir); })) continue;
    places.push_back(place_at(path_text(*dir), *dir, sessions, agent_dirs, current, watched_root));
  }
  collect_worktree_places(places, worktrees, sessions, agent_dirs, current, watched_root);
  return places;
}

void worktree_thread(sync::Sender<BackgroundResult> tx, std::filesystem::path root, std::chrono::milliseconds limit) {
  background::Worktrees result;
  if (auto listed = list_worktrees_within(root, limit))
    result.worktrees = std::move(*listed);
  else
    result.gave_up = fmt::format("`git worktree list` did not answer within {} s; nolva ended it and will ask again",
                                 std::chrono::duration_cast<std::chrono::seconds>(limit).count());
  (void)tx.send(BackgroundResult{std::move(result)});
}

}  // namespace nolva
