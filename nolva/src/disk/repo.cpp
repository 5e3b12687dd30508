/*
 * Answers what the file view asks about a tree on disk: which names are never shown, whether a
 * folder lies in a repository, which files are markdown, a capped walk of the whole tree and a
 * one-level listing of one folder. The walk and the listing both drive a DirWalker whose
 * skip_hidden is set only when the root is not inside a repository. The walk drops excluded names
 * through keep_walk_entry, and the listing drops them through is_excluded_path. The spawn
 * functions run this work through answer_on_thread, on a detached thread, and send the single
 * result down a channel, so the caller only holds the receiver.
 */
#include "disk/repo.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <thread>
#include <utility>

#include "disk/name_order.hpp"
#include "disk/utf8.hpp"
#include "paths.hpp"
#include "platform/dir.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "platform/path_text.hpp"

namespace nolva::disk {

namespace {

// Names are compared byte for byte, so ".Git" or "Node_Modules" are shown.
constexpr std::array<std::string_view, 10> kExcludedNames = {
    ".git", ".jj", ".venv", ".next", ".idea", "venv", "dist", "target", "__pycache__", "node_modules"};

// The components of `path` below `root`, or all of them when it is not below.
std::filesystem::path below_root(const std::filesystem::path& root, const std::filesystem::path& path) {
  // Walks both paths one component at a time: root /a/b with path /a/b/c/d gives c/d, root /a/x
  // with path /a/b/c gives the whole path, and a path equal to the root gives an empty path.
  auto r = root.begin(), p = path.begin();
  for (; r != root.end() && p != path.end(); ++r, ++p) {
    if (r->empty()) break;  // a trailing separator on the root
    if (*r != *p) return path;
  }
  // The root has components left that the path lacks (root /a/b, path /a), so the path is not
  // below it.
  if (r != root.end() && !r->empty()) return path;
  std::filesystem::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return rest;
}

// Each '/'-separated component is checked: "src/node_modules/x" is refused at its second
// component. An empty component, as in "a//b", matches no excluded name.
bool is_excluded_relative(std::string_view relative) {
  while (!relative.empty()) {
    auto slash = relative.find('/');
    if (is_excluded_name(relative.substr(0, slash))) return true;
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return false;
}

// The bytes are cast to unsigned char because std::isspace is undefined for negative values other
// than EOF.
std::string trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// A lone "/" is kept, so the filesystem root stays a root: "/a/b//" becomes "/a/b", and "/" stays
// "/".
std::filesystem::path without_trailing_slashes(const std::filesystem::path& p) {
  auto text = platform::path_to_utf8(p);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return platform::path_from_utf8(text);
}

}  // namespace

bool is_excluded_name(std::string_view name) {
  return std::find(kExcludedNames.begin(), kExcludedNames.end(), name) != kExcludedNames.end();
}

bool is_repository_root(const std::filesystem::path& folder) {
  return platform::target_kind(folder / ".git").has_value() || platform::target_kind(folder / ".jj").has_value();
}

bool inside_repository(const std::filesystem::path& start_in) {
  std::error_code ec;
  // lexically_normal drops "." and ".." so that the walk up by parent_path climbs real levels; if
  // absolute fails, the given path is used as it is.
  auto start = std::filesystem::absolute(start_in, ec).lexically_normal();
  if (ec) start = start_in;
  start = without_trailing_slashes(start);
  // The home folder is the ceiling: it and the folders above are never searched.
  std::optional<std::filesystem::path> ceiling;
  if (auto home = platform::home_dir()) {
    // The ceiling is the home folder with links resolved when that works, else the home folder as
    // given.
    auto real = platform::real_path(*home);
    ceiling = without_trailing_slashes(real ? *real : *home);
    if (path_starts_with(start, *ceiling)) return false;
  }
  // Climbs one parent at a time. With home /home/u and start /home/u/p/src, src and p are checked,
  // then /home/u stops the search before its own .git is looked at. A filesystem root is its own
  // parent, and the parent of a relative path runs out to an empty path; either ends the loop.
  for (auto folder = start;; folder = folder.parent_path()) {
    if (ceiling && same_path(folder, *ceiling)) return false;
    if (is_repository_root(folder)) return true;
    if (folder.empty() || folder == folder.parent_path()) return false;
  }
}

namespace {

bool is_markdown_name(std::string_view name) {
  auto dot = name.rfind('.');
  // A leading dot alone does not make an extension, so ".md" is not markdown but "notes.md" is.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(name.substr(dot + 1));
  // Only ASCII letters are lowered, so "README.MD" matches "md".
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext == "md" || ext == "mdx" || ext == "markdown";
}

}  // namespace

bool is_markdown_path(const std::filesystem::path& path) {
  return is_markdown_name(platform::path_to_utf8(path.filename()));
}

bool is_excluded_path(const std::filesystem::path& root, const std::filesystem::path& path) {
  // When the path is not below the root, every component is checked, including those of the root's
  // own location.
  for (const auto& part : below_root(root, path))
    if (is_excluded_name(platform::path_to_utf8(part))) return true;
  return false;
}

bool is_linked_worktree(const std::filesystem::path& folder) {
  const auto dot_git = folder / ".git";
  // Only a .git that is a file can name a linked worktree; a .git folder is an ordinary
  // repository.
  if (platform::target_kind(dot_git) != platform::EntryKind::File) return false;
  // At most 4096 bytes are read, and text that is not UTF-8 counts as no worktree.
  auto text = platform::read_regular_bytes(dot_git, 4096);
  if (!text || !is_utf8(*text)) return false;
  std::string_view rest(*text);
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string line = trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.size() < 7 || !line.starts_with("gitdir:")) continue;
    // "gitdir: /r/.git/worktrees/feat" yields /r/.git/worktrees/feat, whose parent's name
    // "worktrees" makes this a linked worktree. "gitdir: /r/.git/modules/sub" has "modules" there
    // and is not one.
    std::filesystem::path dir = without_trailing_slashes(platform::path_from_utf8(trim(std::string_view(line).substr(7))));
    if (!dir.has_filename()) continue;
    auto parent = dir.parent_path();
    if (!parent.has_filename()) continue;
    auto before = platform::path_to_utf8(parent.filename());
    if (before == "." || before == "..") continue;
    if (before == "worktrees") return true;
  }
  return false;
}

bool keep_walk_entry(const std::filesystem::path& root, const WalkEntry& entry) {
  // Entries of the walk lie below the root, so the relative text holds every
  // component that matters.
  (void)root;
  if (is_excluded_relative(entry.relative)) return false;
  // Only folders are tested, since only a folder can hold a worktree's .git file.
  if (entry.kind == platform::EntryKind::Directory && is_linked_worktree(entry.path)) return false;
  return true;
}

std::string relative_path(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto text = decode_utf8_lossy(platform::path_to_generic_utf8(below_root(root, path)));
  // Backslashes become '/' even where they are part of a name, so the text always uses '/' between
  // components.
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

RepoWalk walk_repository(const std::filesystem::path& root, std::uint64_t item_limit) {
  RepoWalk walk;
  WalkerOptions options;
  options.skip_hidden = !inside_repository(root);
  options.keep = [root](const WalkEntry& e) { return keep_walk_entry(root, e); };
  DirWalker walker(root, std::move(options));

  std::vector<std::pair<std::int64_t, std::filesystem::path>> markdown;
  std::uint64_t taken = 0;
  // The item limit counts everything the walker yields, including the root, folders, links and
  // errors, not only the files that are kept.
  while (taken < item_limit) {
    auto item = walker.next();
    if (!item) break;
    ++taken;
    // Depth 0 is the root itself.
    if (item->error || item->depth == 0) continue;
    if (item->kind == platform::EntryKind::Directory || item->kind == platform::EntryKind::Link) continue;
    // The relative text ends in the entry's name: no path to take apart.
    const std::string_view relative = item->relative;
    // `relative` views item->relative, so the markdown test must come before that string is moved
    // out. For a top-level name, rfind gives npos, and npos + 1 wraps to 0, so the whole text is
    // the name.
    const bool is_markdown = is_markdown_name(relative.substr(relative.rfind('/') + 1));
    // The name's bytes as they are, so that opening and grep reach the very
    // file; what shows it puts U+FFFD for bytes that are not UTF-8.
    if (walk.files.size() < kWalkFileLimit) walk.files.push_back(std::move(item->relative));
    if (is_markdown)
      markdown.emplace_back(platform::modified_time_nanos(item->path).value_or(0), std::move(item->path));
  }
  // The walk is capped when `files` is full, or when the limit was used up and the walker still
  // has an item. If the limit is met exactly as the walker ends, the next call returns none and
  // the walk is not capped.
  walk.capped = walk.files.size() >= kWalkFileLimit || (taken == item_limit && walker.next().has_value());

  // The stable sort keeps walk order among files with the same time, and then only the newest
  // kRecentMarkdownLimit files remain.
  std::stable_sort(markdown.begin(), markdown.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (markdown.size() > kRecentMarkdownLimit) markdown.resize(kRecentMarkdownLimit);
  walk.recent_markdown.reserve(markdown.size());
  for (auto& [time, path] : markdown) walk.recent_markdown.push_back(std::move(path));

  stable_sort_names(walk.files, [](const std::string& f) -> std::string_view { return f; });
  return walk;
}

namespace {

std::optional<DirListing> list_folder(const std::filesystem::path& root, const std::filesystem::path& dir_in,
                                      std::optional<std::size_t> parse_at_most) {
  DirListing listing;
  const auto dir = without_trailing_slashes(dir_in);
  WalkerOptions options;
  options.skip_hidden = !inside_repository(root);
  options.max_depth = 1;
  options.parse_at_most = parse_at_most;
  DirWalker walker(dir, std::move(options));

  std::vector<ListingEntry> folders, files;
  for (;;) {
    auto item = walker.next();
    // This is checked before the end of items, so a listing whose ignore rules are still being
    // parsed gives none, never a partial result.
    if (walker.rules_pending()) return std::nullopt;
    if (!item) break;
    if (item->error || item->depth == 0) continue;
    if (is_excluded_path(root, item->path)) continue;
    const std::string name = platform::path_to_utf8(item->path.filename());
    // Unlike the walk, the listing drops names that are empty or not UTF-8.
    if (name.empty() || !is_utf8(name)) continue;
    if (item->kind == platform::EntryKind::Link) continue;
    // The test runs before an entry is added: with kListingLimit rows already held, a further
    // entry that qualifies sets capped and is dropped. A folder with exactly that many entries is
    // not capped.
    if (folders.size() + files.size() >= kListingLimit) {
      listing.capped = true;
      break;
    }
    if (item->kind == platform::EntryKind::Directory)
      folders.push_back({name + "/", std::move(item->path), ListingKind::DirectoryEntry});
    else
      files.push_back({name, std::move(item->path), ListingKind::FileEntry});
  }
  // Folders and files are sorted apart, so all folders come before all files.
  auto label = [](const ListingEntry& e) -> std::string_view { return e.label; };
  stable_sort_names(folders, label);
  stable_sort_names(files, label);

  // There is no ".." at the root of the view (compared without trailing slashes), nor at a
  // filesystem root or a path with no parent. This row does not count toward the limit.
  if (!same_path(dir, without_trailing_slashes(root)) && dir.has_parent_path() && dir.parent_path() != dir)
    listing.entries.push_back({"..", dir.parent_path(), ListingKind::ParentEntry});
  for (auto& f : folders) listing.entries.push_back(std::move(f));
  for (auto& f : files) listing.entries.push_back(std::move(f));
  return listing;
}

}  // namespace

DirListing list_directory(const std::filesystem::path& root, const std::filesystem::path& dir) {
  // No parse bound is given, so an ignore file of any size is parsed here, on the calling thread.
  return *list_folder(root, dir, std::nullopt);
}

std::optional<DirListing> list_directory_now(const std::filesystem::path& root, const std::filesystem::path& dir) {
  // Ignore files up to kQuickIgnoreFile (64 KiB) are parsed in place; a larger one yields none.
  return list_folder(root, dir, kQuickIgnoreFile);
}

namespace {

// Runs `work` on a thread of its own and hands its answer over; a receiver
// that is gone by then drops it.
template <class T, class Work>
sync::Receiver<T> answer_on_thread(Work work) {
  auto [sender, receiver] = sync::unbounded<T>();
  // The thread owns both the work and the sender and is detached, so it runs to its end whether or
  // not the caller still waits.
  std::thread([work = std::move(work), sender = std::move(sender)]() mutable { sender.send(work()); }).detach();
  return std::move(receiver);
}

}  // namespace

sync::Receiver<DirListing> spawn_listing_worker(std::filesystem::path root, std::filesystem::path dir) {
  // Root and dir are moved into the closure, so the thread holds its own copies and not the
  // caller's.
  return answer_on_thread<DirListing>(
      [root = std::move(root), dir = std::move(dir)] { return list_directory(root, dir); });
}

void walk_worker(const std::filesystem::path& root, sync::Sender<RepoWalk> sender) {
  // A receiver that is gone drops the result without a word.
  sender.send(walk_repository(root, kWalkItemLimit));
}

sync::Receiver<RepoWalk> spawn_walk_worker(std::filesystem::path root) {
  return answer_on_thread<RepoWalk>([root = std::move(root)] { return walk_repository(root, kWalkItemLimit); });
}

}  // namespace nolva::disk
