// What the files view asks about the tree it shows: repository roots, the
// names never shown, markdown paths, the whole-tree walk (on a thread of its
// own) and the one-level listing of a folder. Both views of the tree use the
// same walker rules (disk/walker.hpp), so they never disagree about what is
// hidden or ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/walker.hpp"
#include "sync/channel.hpp"

namespace nolva::disk {

inline constexpr std::uint64_t kWalkItemLimit = 50000;  // items a walk takes from the walker
inline constexpr std::size_t kWalkFileLimit = 20000;    // paths kept in `RepoWalk::files`
inline constexpr std::size_t kRecentMarkdownLimit = 200;
inline constexpr std::size_t kListingLimit = 2000;      // rows of one listing, ".." not counted

// One walk of the repository, moved whole to its receiver.
struct RepoWalk {
  // Full paths of markdown files, newest modification first.
  std::vector<std::filesystem::path> recent_markdown;
  // Every plain file, relative to the root with "/" between components, in
  // case-folded order.
  std::vector<std::string> files;
  // The walk did not cover the whole tree, or `files` is full.
  bool capped = false;
};

enum class ListingKind : std::uint8_t { ParentEntry = 0, DirectoryEntry = 1, FileEntry = 2 };

struct ListingEntry {
  std::string label;  // "..", a folder's name and "/", or a file's name
  std::filesystem::path full_path;
  ListingKind kind = ListingKind::FileEntry;
};

// One folder level for the file list: the ".." row when present, then the
// folders, then the files.
struct DirListing {
  std::vector<ListingEntry> entries;
  bool capped = false;
};

// A folder holding `.git` (file or folder, links followed) or `.jj`.
bool is_repository_root(const std::filesystem::path& folder);
// The folder or one above it is a repository root, searching no higher than
// the home folder (which itself never counts).
bool inside_repository(const std::filesystem::path& start);
// Extension md, mdx or markdown, ASCII letter case disregarded.
bool is_markdown_path(const std::filesystem::path& path);
// Below the root, a component is one of the names never shown
// (.git, node_modules, target, ...; letter case included).
bool is_excluded_path(const std::filesystem::path& root, const std::filesystem::path& path);
bool is_excluded_name(std::string_view name);
// The folder's `.git` is a file whose "gitdir:" line names a folder under
// `worktrees` (a linked git worktree, not a submodule).
bool is_linked_worktree(const std::filesystem::path& folder);
// The walk's filter: excluded names and linked worktrees are refused.
bool keep_walk_entry(const std::filesystem::path& root, const WalkEntry& entry);
// The path below the root (or the whole path when outside it) as text with
// "/" separators; bytes that are not UTF-8 become U+FFFD.
std::string relative_path(const std::filesystem::path& root, const std::filesystem::path& path);

RepoWalk walk_repository(const std::filesystem::path& root, std::uint64_t item_limit);
DirListing list_directory(const std::filesystem::path& root, const std::filesystem::path& dir);

// Ignore files up to this size are parsed where a listing is asked for: a
// usual one takes well under a millisecond. A larger one is parsed off the
// screen loop.
inline constexpr std::size_t kQuickIgnoreFile = std::size_t(64) << 10;
// list_directory for the screen loop: none when ignore rules that apply to
// the folder are not parsed yet and would take long (a larger file, or one
// another thread is parsing); `spawn_listing_worker` then lists it.
std::optional<DirListing> list_directory_now(const std::filesystem::path& root, const std::filesystem::path& dir);
// Starts a detached thread that sends list_directory of the folder.
sync::Receiver<DirListing> spawn_listing_worker(std::filesystem::path root, std::filesystem::path dir);

// Starts a detached thread that walks `root` and sends one `RepoWalk`.
sync::Receiver<RepoWalk> spawn_walk_worker(std::filesystem::path root);
void walk_worker(const std::filesystem::path& root, sync::Sender<RepoWalk> sender);

}  // namespace nolva::disk
