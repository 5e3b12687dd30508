// The porcelain listing read field by field, git run with an argument list
// and no optional locks, and the places built from worktrees, agents and
// sessions.
#include "worktrees.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "background.hpp"
#include "disk/utf8.hpp"
#include "paths.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"

namespace nolva {
namespace {

// A later session of the same directory wins: an absent start counts as
// the earliest, and of equal starts the later one in the list.
bool starts_later(const ClaudeSession& s, const ClaudeSession* best) {
  // A session without a start never replaces one with a start, and equal starts, or two absent
  // ones, go to the later session in the list: against a best started at 5, a session started at 5
  // wins, while one started at 4 or with no start does not.
  return !best || (s.started_at && (!best->started_at || *s.started_at >= *best->started_at)) ||
         (!s.started_at && !best->started_at);
}

// No session gives no label, and a set status is preferred over the state: id "abc" with no status
// and state "busy" gives "abc · busy", and a session with neither id nor word gives nullopt.
std::optional<std::string> label_of(const ClaudeSession* best) {
  if (!best) return std::nullopt;
  const std::optional<std::string>& word = best->status ? best->status : best->state;
  if (best->id) return word ? *best->id + " · " + *word : *best->id;
  return word;
}

// What places need of the agents, the sessions and the current and watched
// directories, by path key: gathered once, so that each place is one fold of
// its path and a few lookups, however many worktrees there are.
class PlaceFacts {
 public:
  // The stored pointers point into `sessions`, so a PlaceFacts must not outlive that vector;
  // sessions without a cwd are skipped.
  PlaceFacts(const std::vector<ClaudeSession>& sessions, const std::vector<std::filesystem::path>& agent_dirs,
             const std::filesystem::path& current, const std::optional<std::filesystem::path>& watched_root)
      : current_(path_key(current)) {
    for (const auto& s : sessions) {
      if (!s.cwd) continue;
      // operator[] adds a null entry for a new key, which starts_later accepts, so a directory's
      // first session starts out as its best.
      const ClaudeSession*& best = sessions_[path_key(*s.cwd)];
      if (starts_later(s, best)) best = &s;
    }
    // Two agents in one directory give a count of 2 for its key.
    for (const auto& d : agent_dirs) ++agents_[path_key(d)];
    if (watched_root) watched_root_ = path_key(*watched_root);
  }

  // `key` must be path_key(dir), computed once by the caller. A directory with no session or agent
  // gets no label and 0 agents, and `inside` stays false when there is no watched root.
  Place place(std::string text, const std::filesystem::path& dir, const std::string& key) const {
    auto session = sessions_.find(key);
    auto agents = agents_.find(key);
    return Place{
        .text = std::move(text),
        .path = dir,
        .label = label_of(session == sessions_.end() ? nullptr : session->second),
        .agents = agents == agents_.end() ? 0 : agents->second,
        .current = key == current_,
        .inside = watched_root_ && key_starts_with(*watched_root_, key),
    };
  }

 private:
  std::unordered_map<std::string, const ClaudeSession*> sessions_;
  std::unordered_map<std::string, std::uint64_t> agents_;
  std::string current_;
  std::optional<std::string> watched_root_;
};

// Places follow the listing's order after whatever `places` already holds; a worktree with no
// branch line is shown by path_text of its path.
void collect_places(std::vector<Place>& places, const std::vector<Worktree>& worktrees, const PlaceFacts& facts) {
  places.reserve(places.size() + worktrees.size());
  for (const auto& w : worktrees)
    places.push_back(facts.place(w.branch ? *w.branch : path_text(w.path), w.path, path_key(w.path)));
}

}  // namespace

// With the largest size as the number kept, no record is ever counted as left out.
std::vector<Worktree> parse_worktree_listing(std::string_view output) {
  return parse_worktree_listing(output, std::numeric_limits<std::size_t>::max()).worktrees;
}

// The output is decoded to UTF-8, then cut at each NUL into fields, and an empty field ends a
// record: "worktree /a\0HEAD h\0branch refs/heads/main\0\0" gives one record {/a, h, main}.
WorktreeListing parse_worktree_listing(std::string_view output, std::size_t keep) {
  std::string text = disk::decode_utf8_lossy(output);
  WorktreeListing listing;
  // Records past the number kept are counted, not kept.
  auto finish = [&](std::optional<Worktree>& record) {
    // With no record open this does nothing, so repeated empty fields are harmless.
    if (!record) return;
    if (listing.worktrees.size() < keep)
      listing.worktrees.push_back(std::move(*record));
    else
      ++listing.left_out;
    record.reset();
  };
  std::optional<Worktree> current;
  std::size_t start = 0;
  for (;;) {
    std::size_t nul = text.find('\0', start);
    std::string_view field(text.data() + start, (nul == std::string::npos ? text.size() : nul) - start);
    if (field.empty()) {
      finish(current);
    } else {
      // The key runs to the first space and the value is the rest, spaces included, so a path with
      // spaces stays whole; a field such as "bare" has no value.
      std::size_t space = field.find(' ');
      std::string_view key = field.substr(0, space);
      std::optional<std::string_view> value;
      if (space != std::string_view::npos) value = field.substr(space + 1);
      if (key == "worktree") {
        finish(current);
        // A record without a path names nothing to show or switch to; its
        // fields must not land on the record before it either.
        if (value && !value->empty()) current = Worktree{.path = platform::path_from_utf8(*value)};
      } else if (current) {
        if (key == "HEAD" && value) {
          current->head = std::string(*value);
        } else if (key == "branch" && value) {
          constexpr std::string_view kHeads = "refs/heads/";
          // "refs/heads/main" becomes "main", and any other ref is kept whole.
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
  // Output that does not end in an empty field still yields its last record.
  finish(current);
  return listing;
}

std::expected<WorktreeListing, std::string> list_worktrees_within(const std::filesystem::path& dir,
                                                                  std::chrono::milliseconds limit) {
  // GIT_OPTIONAL_LOCKS=0 keeps git from taking optional locks while it lists, and a null stdin
  // gives it nothing to wait on.
  platform::ProcessSpec spec{
      .program = "git",
      .args = {"worktree", "list", "--porcelain", "-z"},
      .cwd = dir,
      .env = {{"GIT_OPTIONAL_LOCKS", "0"}},
      .stdin_mode = platform::StdinMode::Null,
      .output_limit = kWorktreeListingMaxBytes,
  };
  auto ran = platform::run_process(spec, limit);
  if (!ran) {
    // Only a timeout or too much output becomes a notice, with the limit cut to whole seconds
    // (1,500 ms shows as 1); any other failure to run git gives an empty listing.
    if (ran.error().kind == platform::SpawnError::Kind::TimedOut)
      return std::unexpected(
          fmt::format("`git worktree list` did not answer within {} s; nolva ended it and will ask again",
                      std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    if (ran.error().kind == platform::SpawnError::Kind::TooMuchOutput)
      return std::unexpected(fmt::format("`git worktree list` printed more than {}; nolva ended it and will ask again",
                                         platform::output_limit_text(kWorktreeListingMaxBytes)));
    return WorktreeListing{};
  }
  // A git that exits unsuccessfully also gives an empty listing rather than a notice.
  if (!ran->exit.success()) return WorktreeListing{};
  return parse_worktree_listing(ran->out, kWorktreesKept);
}

// The largest duration is passed as the limit and any notice is dropped, so every failure gives an
// empty vector.
std::vector<Worktree> list_worktrees(const std::filesystem::path& dir) {
  auto listed = list_worktrees_within(dir, std::chrono::milliseconds::max());
  return listed ? std::move(listed->worktrees) : std::vector<Worktree>{};
}

// "/repo/feature/" has an empty filename, so its parent's "feature" is used; "/" has no relative
// path and ".." is not a name, so each of those is shown whole.
std::string path_text(const std::filesystem::path& path) {
  std::filesystem::path name = path.filename();
  // "dir/" names its directory like "dir" does.
  if (name.empty() && path.has_relative_path()) name = path.parent_path().filename();
  const std::string n = platform::path_to_utf8(name);
  if (!n.empty() && n != "." && n != "..") return disk::decode_utf8_lossy(n);
  return disk::decode_utf8_lossy(platform::path_to_utf8(path));
}

// Makes the same choice PlaceFacts makes, but for one directory, comparing each session's cwd with
// same_path.
std::optional<std::string> place_session_label(const std::vector<ClaudeSession>& sessions,
                                               const std::filesystem::path& dir) {
  const ClaudeSession* best = nullptr;
  for (const auto& s : sessions)
    if (s.cwd && same_path(*s.cwd, dir) && starts_later(s, best)) best = &s;
  return label_of(best);
}

void collect_worktree_places(std::vector<Place>& places, const std::vector<Worktree>& worktrees,
                             const std::vector<ClaudeSession>& sessions,
                             const std::vector<std::filesystem::path>& agent_dirs,
                             const std::filesystem::path& current,
                             const std::optional<std::filesystem::path>& watched_root) {
  collect_places(places, worktrees, PlaceFacts(sessions, agent_dirs, current, watched_root));
}

// The root, the current directory and the agent directories come first, in that order. A root that
// is itself a worktree appears only once, as that worktree's row with its branch text.
std::vector<Place> list_places(const std::vector<Worktree>& worktrees, const std::vector<ClaudeSession>& sessions,
                               const std::filesystem::path& root,
                               const std::vector<std::filesystem::path>& agent_dirs,
                               const std::filesystem::path& current,
                               const std::optional<std::filesystem::path>& watched_root) {
  const PlaceFacts facts(sessions, agent_dirs, current, watched_root);
  std::unordered_set<std::string> taken;
  for (const auto& w : worktrees) taken.insert(path_key(w.path));
  std::vector<Place> places;
  std::vector<const std::filesystem::path*> candidates{&root, &current};
  for (const auto& d : agent_dirs) candidates.push_back(&d);
  for (const auto* dir : candidates) {
    std::string key = path_key(*dir);
    // A worktree's path, or one already a place.
    if (!taken.insert(key).second) continue;
    places.push_back(facts.place(path_text(*dir), *dir, key));
  }
  collect_places(places, worktrees, facts);
  return places;
}

// Sends one result: the kept worktrees and the left_out count, or the notice in gave_up. A git
// that failed arrives as no worktrees and no notice.
void worktree_thread(sync::Sender<BackgroundResult> tx, std::filesystem::path root, std::chrono::milliseconds limit) {
  background::Worktrees result;
  if (auto listed = list_worktrees_within(root, limit)) {
    result.worktrees = std::move(listed->worktrees);
    result.left_out = listed->left_out;
  } else {
    result.gave_up = std::move(listed.error());
  }
  (void)tx.send(BackgroundResult{std::move(result)});
}

}  // namespace nolva
