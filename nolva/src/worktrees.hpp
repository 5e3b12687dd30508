// Where agents can work: the repository's worktrees as git lists them, read
// on a worker thread, and the places the git view's worktree list draws (the
// checkouts with the hosted agents and Claude sessions standing in them).
// Carrying a listing into the App lives with the service turn.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions.hpp"

namespace nolva {

// One record of `git worktree list --porcelain -z`.
struct Worktree {
  std::filesystem::path path;
  std::optional<std::string> head;
  std::optional<std::string> branch;  // without a leading "refs/heads/"
  bool bare = false;
  bool detached = false;
  friend bool operator==(const Worktree&, const Worktree&) = default;
};

// One row of the worktree list.
struct Place {
  std::string text;
  std::filesystem::path path;
  std::optional<std::string> label;
  std::uint64_t agents = 0;
  bool current = false;
  bool inside = false;
  friend bool operator==(const Place&, const Place&) = default;
};

// A listing that runs longer than this is given up and its git ended.
inline constexpr std::chrono::milliseconds kWorktreeListingLimit{20'000};
// A listing that prints more than this is given up and its git ended.
inline constexpr std::size_t kWorktreeListingMaxBytes = std::size_t(16) << 20;
// Most worktrees followed: each becomes a workspace and a place. The rest of
// a longer listing is counted, not kept.
inline constexpr std::size_t kWorktreesKept = 1000;

// A listing's first worktrees, up to the number kept, and how many more it
// held.
struct WorktreeListing {
  std::vector<Worktree> worktrees;
  std::size_t left_out = 0;
};

// The records of the porcelain output, in git's order.
std::vector<Worktree> parse_worktree_listing(std::string_view output);
// The same, keeping the first `keep` records and counting the rest.
WorktreeListing parse_worktree_listing(std::string_view output, std::size_t keep);

// Runs git in `dir`; an empty listing when git cannot start or fails. The
// notice saying so when git was ended, unanswered within `limit` or past
// kWorktreeListingMaxBytes of output.
std::expected<WorktreeListing, std::string> list_worktrees_within(const std::filesystem::path& dir,
                                                                  std::chrono::milliseconds limit);
std::vector<Worktree> list_worktrees(const std::filesystem::path& dir);

// The directory's last component when it is a name, else the whole path;
// bytes that are no UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// "<id> · <word>", the id or the word alone, of the latest session in `dir`.
std::optional<std::string> place_session_label(const std::vector<ClaudeSession>& sessions,
                                               const std::filesystem::path& dir);

void collect_worktree_places(std::vector<Place>& places, const std::vector<Worktree>& worktrees,
                             const std::vector<ClaudeSession>& sessions,
                             const std::vector<std::filesystem::path>& agent_dirs,
                             const std::filesystem::path& current,
                             const std::optional<std::filesystem::path>& watched_root);

// The root, the current directory and the agents' directories that are no
// worktree, then one place per worktree.
std::vector<Place> list_places(const std::vector<Worktree>& worktrees, const std::vector<ClaudeSession>& sessions,
                               const std::filesystem::path& root,
                               const std::vector<std::filesystem::path>& agent_dirs,
                               const std::filesystem::path& current,
                               const std::optional<std::filesystem::path>& watched_root);

}  // namespace nolva
