#include "disk/watch.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "disk/git_folders.hpp"
#include "disk/global_ignore_files.hpp"
#include "disk/ignore.hpp"
#include "disk/repo.hpp"
#include "disk/walker.hpp"
#include "paths.hpp"
#include "platform/change_notifier.hpp"
#include "platform/dir.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/path_text.hpp"
#include "platform/thread_name.hpp"

namespace nolva::disk {

namespace {

bool is_save_temporary(const std::filesystem::path& path) {
  const std::string name = platform::path_to_utf8(path.filename());
  return name.size() >= 14 && name.front() == '.' && name.ends_with(".nolva-save~");
}

bool is_ignore_file(const std::filesystem::path& path) {
  const auto name = path.filename();
  return name == ".gitignore" || name == ".ignore";
}

bool is_lock_file(const std::filesystem::path& path) { return platform::path_to_utf8(path.filename()).ends_with(".lock"); }

bool in_git_folder(const std::vector<std::filesystem::path>& git_folders, const std::filesystem::path& path) {
  return std::any_of(git_folders.begin(), git_folders.end(),
                     [&](const std::filesystem::path& f) { return path_starts_with(f, path); });
}

// Whether a root below the top of its work tree may have the whole tree
// watched: not when the top is the home folder or above it (a repository of
// one's settings would have the watch read all of home), nor when the root
// lies under a name the watch never enters.
bool may_watch_from_top(const std::filesystem::path& top, const std::filesystem::path& root) {
  if (auto home = platform::home_dir()) {
    auto real = platform::real_path(*home);
    if (path_starts_with(top, real ? *real : *home) || path_starts_with(top, *home)) return false;
  }
  return !is_excluded_path(top, root);
}

void move_to_end(std::vector<std::filesystem::path>& list, const std::filesystem::path& path) {
  std::erase(list, path);
  list.push_back(path);
}

// How often the watch thread looks for due events: four times per debounce.
constexpr auto kTick = std::chrono::milliseconds(75);

// Folder entries read while `start_watcher` waits (a tree this small is
// watched whole before it returns), and per step of the watch thread after.
constexpr std::size_t kEntriesBeforeReturn = 256;
constexpr std::size_t kEntriesPerStep = 1024;

}  // namespace

// The running watch: the notifier, the folders it watches and the thread that
// reads, debounces and hands deliveries to `on_watch_events`.
class NativeWatch {
 public:
  // What a watch watches.
  struct Watched {
    std::string path;
    bool git = false;      // in a git folder: no name is excluded there
    bool shallow = false;  // a git folder's top level: its subfolders are not watched
    bool tracked = false;  // under an excluded name, watched for the tracked files it holds
    bool global = false;   // watched only for the files that decide git's global excludes file
    bool on_global_way = false;  // holds one of those files, or a folder above one
    bool git_top = false;  // a git folder's top level: its info/ and refs/ are watched, made later too
  };

  NativeWatch(std::filesystem::path root, sync::Sender<WatchBatch> sender, WatcherOptions options)
      : root_(std::move(root)), sender_(std::move(sender)), notifier_(options.watch_limit), debouncer_(kWatchDebounce) {}

  ~NativeWatch() {
    stop_ = true;
    notifier_.wake();
    if (thread_.joinable()) thread_.join();
  }

  // Watches the root and the folders below it; false when the root itself
  // cannot be watched. A small tree is watched whole before this returns; a
  // larger one is finished on the watch thread, so that a deep or wide tree
  // never holds up the caller (the screen loop's first frame), and one
  // rescan then tells that changes made meanwhile may have gone unseen.
  bool start() {
    if (notifier_.open_error()) return false;
    if (platform::target_kind(root_) != platform::EntryKind::Directory) return false;
    auto first = notifier_.add_watch(root_);
    if (!first) return false;
    remember(*first, {platform::path_to_utf8(root_)});
    const auto now = sync::SteadyClock::instance().now();
    watch_git_folders(now);
    follow_global_ignore();
    // Below the top, the rest of the work tree is watched too: git's status
    // covers it all.
    if (!scope_.top.empty()) {
      auto top = notifier_.add_watch(scope_.top);
      if (top) {
        remember(*top, {platform::path_to_utf8(scope_.top)});
      } else {
        scope_.top.clear();
        git_seen_ = false;
      }
    }
    pending_.push_back(platform::path_to_utf8(scope_.top.empty() ? root_ : scope_.top));
    watch_pending(kEntriesBeforeReturn, now);
    thread_ = std::thread([this] { run(); });
    return true;
  }

  // From the main thread: the next turn of the watch thread takes it.
  void hand_tracked(std::optional<std::vector<std::string>> below_top) {
    {
      std::lock_guard lock(handed_mutex_);
      handed_ = std::move(below_top);
      handed_fresh_ = true;
    }
    notifier_.wake();
  }

  bool sees_repository(sync::Instant now) const {
    if (!git_seen_ || !global_seen_ || !tracked_known_ || incomplete_ || registering_) return false;
    const auto overflowed = overflowed_at_.load();
    return overflowed == kNever || now - sync::Instant(sync::Duration(overflowed)) >= kWatchDistrustAfterOverflow;
  }

 private:
  static constexpr sync::Duration::rep kNever = std::numeric_limits<sync::Duration::rep>::min();

  void remember(int wd, Watched watched) {
    if (auto old = by_watch_.find(wd); old != by_watch_.end()) by_path_.erase(old->second.path);
    watched.on_global_way = global_.on_the_way(platform::path_from_utf8(watched.path));
    by_path_[watched.path] = wd;
    by_watch_[wd] = std::move(watched);
  }

  // The git folders: each one's top level alone (HEAD, index, packed-refs,
  // FETCH_HEAD; its objects/ and logs/ change with every command and tell
  // the view nothing), info/ (the repository's own ignore rules) and refs/
  // whole. The git view's own readings write nothing there, or it would
  // read itself in a loop.
  void watch_git_folders(sync::Instant now) {
    auto found = find_git_folders(root_);
    if (!found) return;
    // The common folder's config may name the global excludes file.
    repo_config_ = found->folders.back() / "config";
    work_top_ = found->top;
    if (!found->at_start && may_watch_from_top(found->top, root_)) scope_.top = found->top;
    bool all = found->at_start || !scope_.top.empty();
    for (const auto& folder : found->folders) {
      scope_.git_folders.push_back(folder);
      const std::string top = platform::path_to_utf8(folder);
      auto wd = notifier_.add_watch(folder);
      if (!wd) {
        all = false;
        continue;
      }
      remember(*wd, {.path = top, .git = true, .shallow = true, .git_top = true});
      for (std::string_view name : kGitSubfolders)
        if (!watch_git_subfolder(top + "/" + std::string(name), false, now)) all = false;
    }
    git_seen_ = all;
  }

  // What a git folder's top level holds that is watched: info/ (the
  // repository's own ignore rules) its own entries alone, refs/ whole.
  static constexpr std::string_view kGitSubfolders[] = {"info", "refs"};

  // Watches one of those; a folder not there is let be (its making is heard
  // at the top level, and it is watched then). With `report`, what it already
  // holds is reported made: it was made before its watch. False when it
  // could not be watched.
  bool watch_git_subfolder(const std::string& path, bool report, sync::Instant now) {
    const auto folder = platform::path_from_utf8(path);
    if (!platform::leads_to_folder(folder)) return true;
    auto wd = notifier_.add_watch(folder);
    if (!wd) return false;
    const bool info = folder.filename() == "info";
    remember(*wd, {.path = path, .git = true, .shallow = info});
    if (!info) {
      std::vector<std::string> todo{path};
      return watch_folders(todo, report, SIZE_MAX, now, true);
    }
    if (!report) return true;
    if (auto entries = platform::read_directory(folder))
      for (const auto& e : *entries)
        debouncer_.add(WatchEvent{EventKind::Create, {}, {}, {folder / platform::path_from_utf8(e.name)}, false}, now);
    return true;
  }

  // Follows the files that decide which global excludes file git reads, and
  // that file: watches where each is or would be made, lets go of watches
  // that no longer lead to one. Again whenever one of them, or a folder on
  // the way to one, changes: the excludes file git reads may be another now.
  void follow_global_ignore() {
    bool all = true;
    bool moved = false;
    std::unordered_set<std::string> wanted;
    // A folder on the way made or removed while this looks went unheard: it
    // looks again until what it found holds still.
    for (int round = 0; round < 8; ++round) {
      global_ = find_global_ignore_files(repo_config_);
      all = true;
      moved = false;
      wanted.clear();
      for (const auto& folder : global_.folders) {
        const std::string text = platform::path_to_utf8(folder);
        wanted.insert(text);
        // Watched already, for these files or as part of the tree.
        if (by_path_.contains(text)) continue;
        // Its own entries alone: on Windows a watch of the home folder
        // would otherwise take in the whole profile.
        if (auto wd = notifier_.add_watch(folder, true))
          remember(*wd, {.path = text, .global = true});
        else if (platform::leads_to_folder(folder))
          all = false;
        else
          moved = true;
      }
      if (!moved && find_global_ignore_files(repo_config_).folders == global_.folders) break;
    }
    scope_.git_files = global_.files;
    std::vector<int> unneeded;
    for (auto& [wd, watched] : by_watch_) {
      if (watched.global && !wanted.contains(watched.path))
        unneeded.push_back(wd);
      else
        watched.on_global_way = global_.on_the_way(platform::path_from_utf8(watched.path));
    }
    for (int wd : unneeded) forget_watch(wd);
    global_seen_ = all && !moved;
  }

  void forget_watch(int wd) {
    notifier_.remove_watch(wd);
    by_path_.erase(by_watch_[wd].path);
    by_watch_.erase(wd);
  }

  // After changes on the way to those files: they are followed again, and
  // each of them at or below a changed path is reported changed (a folder
  // made with the file already in it, a file gone with its folder).
  void take_global_changes(sync::Instant now) {
    if (global_changed_.empty()) return;
    follow_global_ignore();
    for (const auto& changed : global_changed_)
      for (auto& file : global_.at_or_below(changed))
        debouncer_.add(WatchEvent{EventKind::Modify, {}, {}, {std::move(file)}, false}, now);
    global_changed_.clear();
  }

  // Takes the tracked files the rules drop, as last handed over: watches the
  // folders holding them that the walk left out (those under an excluded
  // name), and lets go of such folders that hold none any more.
  void take_tracked(sync::Instant now) {
    std::optional<std::vector<std::string>> below_top;
    {
      std::lock_guard lock(handed_mutex_);
      if (!handed_fresh_) return;
      handed_fresh_ = false;
      below_top = std::move(handed_);
      handed_.reset();
    }
    std::vector<std::filesystem::path> folders;
    if (below_top && !work_top_.empty()) {
      const auto before = std::move(scope_.tracked_dropped);
      folders = scope_.know_tracked(work_top_, *below_top);
      // A file newly among them (just added with `git add -f`, say) went
      // unheard until now: an edit since the listing was dropped as ignored.
      // One change for it has the git view read them all again.
      for (const auto& relative : *below_top) {
        auto full = (work_top_ / platform::path_from_utf8(relative)).lexically_normal();
        if (before.contains(path_key(full))) continue;
        debouncer_.add(WatchEvent{EventKind::Modify, {}, {}, {std::move(full)}, false}, now);
        break;
      }
    } else {
      scope_.tracked_dropped.clear();
      scope_.tracked_folders.clear();
    }
    std::vector<int> unneeded;
    for (const auto& [wd, watched] : by_watch_)
      if (watched.tracked && !scope_.tracked_folders.contains(path_key(platform::path_from_utf8(watched.path))))
        unneeded.push_back(wd);
    for (int wd : unneeded) {
      notifier_.remove_watch(wd);
      by_path_.erase(by_watch_[wd].path);
      by_watch_.erase(wd);
    }
    for (const auto& folder : folders) watch_tracked_folder(folder, now);
    tracked_known_ = below_top.has_value();
  }

  // Watches a folder that holds tracked files the walk does not enter.
  void watch_tracked_folder(const std::filesystem::path& folder, sync::Instant now) {
    const std::string text = platform::path_to_utf8(folder);
    if (by_path_.contains(text) || !platform::leads_to_folder(folder)) return;
    auto wd = notifier_.add_watch(folder);
    if (wd) {
      if (!by_watch_.contains(*wd)) remember(*wd, {text, false, false, true});
    } else if (platform::watch_table_full(wd.error())) {
      lost_folder(now);
    }
  }

  // A folder the watch passes over by name (node_modules, dist, ...) in a
  // repository whose rules leave it in: git lists it as untracked once it
  // holds a file. Its own entries are watched, not its depth, so that a
  // first file made in it (or the last removed) reaches the git view while
  // the churn below stays unheard; one the rules leave out is not watched at
  // all. Changes below it that the rules leave in are git's alone
  // (on_watch_events).
  void watch_passed_over(const std::string& path, sync::Instant now) {
    const auto folder = platform::path_from_utf8(path);
    if (work_top_.empty() || folder.filename() == ".git" || by_path_.contains(path)) return;
    DirWalker rules(scope_.top.empty() ? root_ : scope_.top, WalkerOptions{.parse_at_most = kQuickIgnoreFile});
    if (rules.leaves_out(folder, true)) return;
    auto wd = notifier_.add_watch(folder);
    if (wd) {
      if (!by_watch_.contains(*wd)) remember(*wd, {.path = path, .shallow = true});
    } else if (platform::watch_table_full(wd.error())) {
      lost_folder(now);
    }
  }

  void forget_below(const std::string& path) {
    auto it = by_path_.lower_bound(path);
    while (it != by_path_.end() && (it->first == path || it->first.starts_with(path + "/"))) {
      notifier_.remove_watch(it->second);
      if (by_watch_[it->second].git_top) git_seen_ = false;
      by_watch_.erase(it->second);
      it = by_path_.erase(it);
    }
  }

  // A folder that could not be watched for want of room: changes there go
  // unseen for the rest of the run.
  void lost_folder(sync::Instant now) {
    incomplete_ = true;
    rescan(now);
  }

  void rescan(sync::Instant now) {
    WatchEvent e;
    e.kind = EventKind::Other;
    e.rescan = true;
    debouncer_.add(std::move(e), now);
  }

  // Adds watches for the folders below `dir`; with `report`, every entry met
  // is reported created (a folder that arrived with content in it).
  void watch_below(const std::string& dir, bool report, sync::Instant now, bool git) {
    std::vector<std::string> todo{dir};
    watch_folders(todo, report, SIZE_MAX, now, git);
  }

  // Takes folders from `todo`, watching the folders found in each, until
  // none is left or `budget` entries were read; false when some are left.
  // In a git folder (`git`) no name is excluded: a branch may be called
  // target/x.
  bool watch_folders(std::vector<std::string>& todo, bool report, std::size_t budget, sync::Instant now,
                     bool git = false) {
    std::size_t seen = 0;
    while (!todo.empty()) {
      if (seen >= budget || stop_) return false;
      std::string folder = std::move(todo.back());
      todo.pop_back();
      auto entries = platform::read_directory(platform::path_from_utf8(folder));
      if (!entries) continue;
      seen += entries->size() + 1;
      for (const auto& e : *entries) {
        std::string path = folder == "/" ? "/" + e.name : folder + "/" + e.name;
        if (!git && is_excluded_name(e.name)) {
          if (e.kind == platform::EntryKind::Directory) watch_passed_over(path, now);
          continue;
        }
        if (report) debouncer_.add(WatchEvent{EventKind::Create, {}, {}, {platform::path_from_utf8(path)}, false}, now);
        if (e.kind != platform::EntryKind::Directory) continue;
        auto wd = notifier_.add_watch(platform::path_from_utf8(path));
        if (wd) {
          remember(*wd, {path, git});
          todo.push_back(path);
        } else if (platform::watch_table_full(wd.error())) {
          lost_folder(now);
        }
      }
    }
    return true;
  }

  // Goes on with the folders of the start; when the start left some, their
  // end is one rescan.
  void watch_pending(std::size_t budget, sync::Instant now) {
    if (pending_.empty()) return;
    const bool first = !registering_.load();
    if (watch_folders(pending_, false, budget, now)) {
      if (!first) rescan(now);
      registering_ = false;
      return;
    }
    registering_ = true;
  }

  void translate(const platform::ChangeEvent& ev, sync::Instant now) {
    namespace change = platform::change;
    if (ev.flags & change::kOverflow) {
      overflowed_at_ = now.time_since_epoch().count();
      rescan(now);
      return;
    }
    auto dir_it = by_watch_.find(ev.watch);
    if (dir_it == by_watch_.end()) return;
    const Watched watched = dir_it->second;
    const std::string& dir = watched.path;
    if (watched.global) {
      global_event(ev, watched);
      return;
    }
    if (ev.flags & change::kWatchGone) {
      if (watched.git_top) git_seen_ = false;
      if (watched.on_global_way) global_changed_.push_back(platform::path_from_utf8(dir));
      by_path_.erase(dir);
      by_watch_.erase(dir_it);
      return;
    }
    if (ev.name.empty()) {
      // The folder itself went away; its parent reports it, except the root's.
      if ((ev.flags & (change::kSelfDeleted | change::kSelfMoved)) && dir == platform::path_to_utf8(root_))
        debouncer_.add(WatchEvent{EventKind::Remove, {}, {}, {platform::path_from_utf8(dir)}, false}, now);
      return;
    }
    const std::string path = dir == "/" ? "/" + ev.name : dir + "/" + ev.name;
    const bool is_dir = ev.flags & change::kIsDirectory;
    if (ev.flags & (change::kCreated | change::kMovedTo)) {
      debouncer_.add(WatchEvent{EventKind::Create, {}, {}, {platform::path_from_utf8(path)}, false}, now);
      // Below a git folder's top level only refs/ is watched (a rebase's
      // folder, say, is not).
      if (is_dir && watched.git_top) {
        if (std::ranges::find(kGitSubfolders, ev.name) != std::end(kGitSubfolders) &&
            !watch_git_subfolder(path, true, now))
          git_seen_ = false;
      } else if (is_dir && !watched.shallow && !watched.tracked && (watched.git || !is_excluded_name(ev.name))) {
        auto wd = notifier_.add_watch(platform::path_from_utf8(path));
        if (wd) {
          remember(*wd, {path, watched.git});
          watch_below(path, true, now, watched.git);
        } else if (platform::watch_table_full(wd.error())) {
          lost_folder(now);
        }
      } else if (is_dir && !watched.git) {
        // A folder of tracked files the walk leaves out, made again (a
        // checkout): watched for them; the reading its creation brings
        // about hands over what it holds.
        const auto made = platform::path_from_utf8(path);
        if (scope_.tracked_folders.contains(path_key(made)))
          watch_tracked_folder(made, now);
        else if (!watched.shallow && !watched.tracked)
          watch_passed_over(path, now);
      }
    }
    if (ev.flags & (change::kModified | change::kAttributes))
      debouncer_.add(WatchEvent{EventKind::Modify, {}, {}, {platform::path_from_utf8(path)}, false}, now);
    if (ev.flags & change::kClosedWrite)
      debouncer_.add(WatchEvent{EventKind::Access, AccessKind::Close, AccessMode::Write, {platform::path_from_utf8(path)}, false}, now);
    if (ev.flags & (change::kDeleted | change::kMovedFrom)) {
      debouncer_.add(WatchEvent{EventKind::Remove, {}, {}, {platform::path_from_utf8(path)}, false}, now);
      if (is_dir) forget_below(path);
    }
    if (watched.on_global_way) {
      auto changed = platform::path_from_utf8(path);
      if (global_.on_the_way(changed)) global_changed_.push_back(std::move(changed));
    }
  }

  // An event of a folder watched only for the files that decide git's
  // global excludes file: the rest of what happens there is no concern.
  void global_event(const platform::ChangeEvent& ev, const Watched& watched) {
    namespace change = platform::change;
    const auto folder = platform::path_from_utf8(watched.path);
    if (ev.flags & change::kWatchGone) {
      by_path_.erase(watched.path);
      by_watch_.erase(ev.watch);
      global_changed_.push_back(folder);
    } else if (ev.name.empty()) {
      // Moved, the watch would go on under a name that leads nowhere.
      if (ev.flags & change::kSelfMoved) forget_watch(ev.watch);
      if (ev.flags & (change::kSelfDeleted | change::kSelfMoved)) global_changed_.push_back(folder);
    } else if (auto path = folder / platform::path_from_utf8(ev.name); global_.on_the_way(path)) {
      global_changed_.push_back(std::move(path));
    }
  }

  void run() {
    platform::set_current_thread_name("nolva-watch");
    const auto& clock = sync::SteadyClock::instance();
    while (!stop_) {
      take_tracked(clock.now());
      // While the start's folders are still being watched, events are taken
      // between steps without waiting.
      watch_pending(kEntriesPerStep, clock.now());
      auto wait = registering_ ? std::chrono::milliseconds(0)
                               : std::chrono::duration_cast<std::chrono::milliseconds>(kTick);
      for (const auto& ev : notifier_.wait(wait)) translate(ev, clock.now());
      take_global_changes(clock.now());
      auto due = debouncer_.take_due(clock.now());
      if (!due.empty()) on_watch_events(root_, sender_, WatchDelivery{{}, std::move(due)}, scope_);
    }
  }

  std::filesystem::path root_;
  sync::Sender<WatchBatch> sender_;
  platform::ChangeNotifier notifier_;
  Debouncer debouncer_;
  std::vector<std::string> pending_;  // folders of the start not yet read
  std::atomic<bool> registering_{false};
  WatchScope scope_;  // the watch thread's own once it runs
  std::filesystem::path work_top_;  // the top of the root's work tree, when in one
  std::optional<std::filesystem::path> repo_config_;  // the config of its common git folder
  GlobalIgnoreFiles global_;  // as last followed
  std::vector<std::filesystem::path> global_changed_;  // on the way to them, since last followed
  std::atomic<bool> git_seen_{false};      // the work tree is watched from its top, its git folders watched
  std::atomic<bool> tracked_known_{false};  // the tracked files the rules drop are known and watched
  std::atomic<bool> global_seen_{false};    // the files deciding the global excludes file are watched
  std::mutex handed_mutex_;
  std::optional<std::vector<std::string>> handed_;
  bool handed_fresh_ = false;
  std::atomic<bool> incomplete_{false};             // a folder went unwatched for want of room
  std::atomic<sync::Duration::rep> overflowed_at_{kNever};
  std::unordered_map<int, Watched> by_watch_;
  std::map<std::string, int> by_path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

FileWatcher::FileWatcher() = default;
FileWatcher::FileWatcher(FileWatcher&&) noexcept = default;
FileWatcher& FileWatcher::operator=(FileWatcher&&) noexcept = default;
FileWatcher::~FileWatcher() = default;

std::optional<FileWatcher> start_watcher(const std::filesystem::path& root, WatcherOptions options) {
  auto [sender, receiver] = sync::unbounded<WatchBatch>();
  auto watch = std::make_unique<NativeWatch>(root, std::move(sender), options);
  if (!watch->start()) return std::nullopt;
  FileWatcher watcher;
  watcher.debouncer = std::move(watch);
  watcher.batches = std::move(receiver);
  return watcher;
}

void watch_tracked_files(FileWatcher& watcher, std::optional<std::vector<std::string>> below_top) {
  if (watcher.debouncer) watcher.debouncer->hand_tracked(std::move(below_top));
}

std::vector<std::filesystem::path> WatchScope::know_tracked(const std::filesystem::path& top,
                                                            const std::vector<std::string>& below_top) {
  tracked_dropped.clear();
  tracked_folders.clear();
  std::vector<std::filesystem::path> folders;
  for (const auto& relative : below_top) {
    const auto full = (top / platform::path_from_utf8(relative)).lexically_normal();
    tracked_dropped.insert(path_key(full));
    for (auto folder = full.parent_path(); path_starts_with(top, folder) && !same_path(folder, top);
         folder = folder.parent_path()) {
      if (!tracked_folders.insert(path_key(folder)).second) break;
      folders.push_back(folder);
    }
  }
  // Parents first: a folder's watch is in place before what it holds.
  std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
    return std::distance(a.begin(), a.end()) < std::distance(b.begin(), b.end());
  });
  return folders;
}

bool WatchScope::holds_tracked(const std::filesystem::path& path) const {
  if (tracked_dropped.empty()) return false;
  const std::string key = path_key(path);
  return tracked_dropped.contains(key) || tracked_folders.contains(key);
}

bool watch_sees_repository(const FileWatcher& watcher) {
  return watcher.debouncer && watcher.debouncer->sees_repository(sync::SteadyClock::instance().now());
}

bool add_changed_path(WatchBatch& batch, const std::filesystem::path& path) {
  if (std::find(batch.changed_paths.begin(), batch.changed_paths.end(), path) != batch.changed_paths.end()) {
    move_to_end(batch.changed_paths, path);
    return true;
  }
  if (batch.changed_paths.size() >= kWatchPathLimit) {
    batch.overflow = true;
    return false;
  }
  batch.changed_paths.push_back(path);
  return true;
}

void on_watch_events(const std::filesystem::path& root, sync::Sender<WatchBatch>& sender, const WatchDelivery& delivery,
                     const WatchScope& scope) {
  if (!delivery.errors.empty()) return;
  WatchBatch batch;
  // The rules as they stand now, each ignore file read again only when it
  // changed; one that takes long to parse is not waited for, and the paths
  // it would decide count. Those of the rest of the work tree are read
  // when a path there first needs them.
  DirWalker rules(root, WalkerOptions{.parse_at_most = kQuickIgnoreFile});
  std::optional<DirWalker> top_rules;
  auto is_dir = [](const std::filesystem::path& p) { return platform::entry_kind(p) == platform::EntryKind::Directory; };
  // A path under a name the watch passes over is git's alone: an edit of a
  // file git tracks there, or an entry made or removed there that git's
  // rules leave in (a new untracked folder, the first file in it), which
  // may change what git lists. Outside a repository, nothing.
  auto passed_over = [&](const std::filesystem::path& path, EventKind kind, DirWalker& walker) {
    if (scope.holds_tracked(path) || (!scope.git_folders.empty() && adds_or_removes(kind) &&
                                      path.filename() != ".git" && !walker.leaves_out(path, is_dir(path))))
      batch.git_changed = true;
  };
  for (const auto& event : delivery.events) {
    if (event.rescan) batch.overflow = true;
    if (event.kind == EventKind::Access &&
        !(event.access == AccessKind::Close && event.mode == AccessMode::Write))
      continue;
    for (const auto& path : event.paths) {
      if (in_git_folder(scope.git_folders, path)) {
        if (!is_lock_file(path)) batch.git_changed = batch.git_records_changed = true;
        continue;
      }
      if (std::any_of(scope.git_files.begin(), scope.git_files.end(),
                      [&](const std::filesystem::path& f) { return same_path(f, path); }))
        batch.git_changed = batch.git_records_changed = true;
      if (!path_starts_with(root, path)) {
        // Elsewhere in the work tree (or beside a file of git's): for git
        // alone, under the same rules.
        if (scope.top.empty() || !path_starts_with(scope.top, path)) continue;
        if (!top_rules) top_rules.emplace(scope.top, WalkerOptions{.parse_at_most = kQuickIgnoreFile});
        if (is_excluded_path(scope.top, path)) {
          passed_over(path, event.kind, *top_rules);
          continue;
        }
        if (is_save_temporary(path) || top_rules->leaves_out(path, is_dir(path))) {
          if (scope.holds_tracked(path)) batch.git_changed = true;
          continue;
        }
        if (is_ignore_file(path)) batch.rules_changed = true;
        batch.git_changed = true;
        continue;
      }
      if (is_excluded_path(root, path)) {
        passed_over(path, event.kind, rules);
        continue;
      }
      if (is_save_temporary(path)) continue;
      if (rules.leaves_out(path, is_dir(path))) {
        if (scope.holds_tracked(path)) batch.git_changed = true;
        continue;
      }
      if (is_ignore_file(path)) batch.rules_changed = true;
      // Changed rules change the list of files as much as a file made.
      if (adds_or_removes(event.kind) || is_ignore_file(path)) batch.tree_changed = true;
      const bool markdown = is_markdown_path(path) && platform::target_kind(path) == platform::EntryKind::File;
      if (add_changed_path(batch, path) && markdown) move_to_end(batch.changed_markdown, path);
    }
  }
  if (!batch.empty()) sender.send(std::move(batch));
}

WatchBatch drain_watch_events(FileWatcher& watcher) {
  std::vector<WatchBatch> batches;
  while (auto batch = watcher.batches.try_recv()) batches.push_back(std::move(*batch));
  if (batches.empty()) return {};
  // One batch already holds each path once, within the limit.
  if (batches.size() == 1) return std::move(batches.front());
  // Merged in linear time, as the screen loop takes up to the whole limit
  // in one turn: the first distinct paths up to the limit are admitted (a
  // later one sets `overflow` and is in neither list), each placed by its
  // last report.
  WatchBatch merged;
  // Keyed by the paths' own text, whatever its width on this system.
  using PathText = std::basic_string_view<std::filesystem::path::value_type>;
  std::unordered_map<PathText, bool> admitted;
  std::size_t count = 0;
  for (const auto& batch : batches) {
    merged.overflow |= batch.overflow;
    merged.tree_changed |= batch.tree_changed;
    merged.git_changed |= batch.git_changed;
    merged.git_records_changed |= batch.git_records_changed;
    merged.rules_changed |= batch.rules_changed;
    for (const auto& p : batch.changed_paths) {
      auto [it, fresh] = admitted.try_emplace(p.native(), false);
      if (!fresh) continue;
      if (count < kWatchPathLimit) {
        it->second = true;
        ++count;
      } else {
        merged.overflow = true;
      }
    }
  }
  auto by_last_report = [&](auto list) {
    std::vector<std::filesystem::path> out;
    std::unordered_set<PathText> placed;
    for (auto b = batches.rbegin(); b != batches.rend(); ++b) {
      const auto& paths = (*b).*list;
      for (auto p = paths.rbegin(); p != paths.rend(); ++p) {
        auto it = admitted.find(p->native());
        if (it != admitted.end() && it->second && placed.insert(p->native()).second) out.push_back(*p);
      }
    }
    std::reverse(out.begin(), out.end());
    return out;
  };
  merged.changed_paths = by_last_report(&WatchBatch::changed_paths);
  merged.changed_markdown = by_last_report(&WatchBatch::changed_markdown);
  return merged;
}

}  // namespace nolva::disk
