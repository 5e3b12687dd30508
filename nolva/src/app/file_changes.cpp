// File-change batches.
#include "app/file_changes.hpp"

#include <algorithm>
#include <vector>

#include "panes/git.hpp"
#include "paths.hpp"

namespace nolva::app {

std::optional<std::size_t> owner_of(const std::filesystem::path& path,
                                    std::span<const std::filesystem::path> checkouts) {
  return CheckoutIndex(checkouts).owner_of(path);
}

CheckoutIndex::CheckoutIndex(std::span<const std::filesystem::path> checkouts) {
  keys_.reserve(checkouts.size());
  for (const auto& c : checkouts) keys_.push_back(path_key(c));
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const std::string& key = keys_[i];
    // Of equal checkouts the last holds the path, as the deepest-wins rule
    // read in order takes it.
    by_key_[key] = i;
    for (std::size_t cut = key.rfind('\0'); cut != std::string::npos && cut > 0; cut = key.rfind('\0', cut - 1))
      above_.insert(key.substr(0, cut));
  }
}

std::optional<std::size_t> CheckoutIndex::owner_of(const std::filesystem::path& path) const {
  const std::string key = path_key(path);
  if (auto it = by_key_.find(key); it != by_key_.end()) return it->second;
  // A folder above a checkout (say, the one holding the worktrees): a change
  // to it is no change inside any checkout.
  if (above_.contains(key) || (key.empty() && !keys_.empty())) return std::nullopt;
  // The deepest checkout holding it: its folders from the nearest up.
  for (std::size_t cut = key.rfind('\0'); cut != std::string::npos && cut > 0; cut = key.rfind('\0', cut - 1))
    if (auto it = by_key_.find(std::string_view(key).substr(0, cut)); it != by_key_.end()) return it->second;
  if (auto it = by_key_.find(std::string_view()); it != by_key_.end()) return it->second;
  return std::nullopt;
}

namespace {

// Whether changed paths belong to the current checkout, by the checkout list
// of this turn: the root, then each listed worktree.
class CurrentCheckout {
 public:
  explicit CurrentCheckout(const App& app)
      : checkouts_(checkout_list(app)), index_(checkouts_), current_(path_key(app.workspaces[app.current_workspace].dir)) {}
  bool holds(const std::filesystem::path& path) const {
    std::optional<std::size_t> owner = index_.owner_of(path);
    return owner && index_.key(*owner) == current_;
  }

 private:
  static std::vector<std::filesystem::path> checkout_list(const App& app) {
    std::vector<std::filesystem::path> checkouts{app.root};
    for (const auto& w : app.worktrees) checkouts.push_back(w.path);
    return checkouts;
  }
  std::vector<std::filesystem::path> checkouts_;
  CheckoutIndex index_;
  std::string current_;
};

bool names_file(const std::filesystem::path& p, const std::filesystem::path& a, const std::filesystem::path& b) {
  return same_path(p, a) || same_path(p, b);
}

}  // namespace

bool take_file_changes(App& app) {
  // The git view leaves the repository to the watcher while it sees every
  // change there: the starting checkout is shown and nothing went unwatched.
  app.git->watched = app.watcher && disk::watch_sees_repository(*app.watcher) &&
                     same_path(app.workspaces[app.current_workspace].dir, app.root);
  // The tracked files the watcher's rules drop, as the git view last listed
  // them for the starting checkout: the watcher then hears of their edits.
  if (app.git->dropped) {
    panes::git::DroppedTracked dropped = std::move(*app.git->dropped);
    app.git->dropped.reset();
    if (app.watcher && same_path(app.git->workspace_path, app.root))
      disk::watch_tracked_files(*app.watcher, dropped.known ? std::optional(std::move(dropped.paths)) : std::nullopt);
  }
  if (!app.watcher) return false;
  disk::WatchBatch batch = disk::drain_watch_events(*app.watcher);
  if (batch.empty()) return false;
  return apply_watch_batch(app, std::move(batch));
}

bool apply_watch_batch(App& app, disk::WatchBatch batch) {
  if (batch.empty()) return false;
  bool changed = false;
  CurrentCheckout current(app);
  panes::ViewerPane& files = app.files;

  // The git view reads its checkout again, now or once the reading in
  // flight has been answered.
  // A change in the git folders (a commit, git add, a new branch) is one
  // for the git view alone: the list of files is as it was.
  const bool here =
      batch.overflow || std::ranges::any_of(batch.changed_paths, [&](const auto& p) { return current.holds(p); });
  if (batch.git_changed || here) {
    panes::refresh_git_soon(*app.git, batch.git_records_changed);
    changed = true;
  }
  // The index or the ignore rules may have changed which tracked files the
  // watcher drops; a change in the work tree that git alone sees (an untracked
  // dist/, say) has not.
  if (batch.git_records_changed || batch.rules_changed || batch.overflow) app.git->list_dropped = true;
  // Files made or removed here (ignored paths never reach a batch): the
  // files view walks again, at its own pace once its list is shown, so that
  // find and grep know them.
  if (here && (batch.overflow || batch.tree_changed)) walk_again_soon(files);

  // The edited file, or the echo of the last save.
  std::vector<const std::filesystem::path*> handled;
  if (files.edit || files.last_save) {
    for (const auto& p : batch.changed_paths) {
      bool matters = (files.edit && names_file(p, files.edit->path, files.edit->disk_path)) ||
                     (files.last_save && names_file(p, files.last_save->path, files.last_save->disk_path));
      if (!matters || !current.holds(p)) continue;
      int r = on_file_changed(files, p);
      if (r == 2) continue;
      if (r == 1) changed = true;
      handled.push_back(&p);
    }
  }
  if (batch.overflow && files.edit && reconcile_with_disk(files)) changed = true;

  // Markdown the agent is writing in this checkout; a path the files view
  // already took is not followed again (compared exactly, case included).
  for (auto& m : batch.changed_markdown) {
    if (!current.holds(m)) continue;
    if (std::ranges::any_of(handled, [&](const auto* h) { return *h == m; })) continue;
    follow_changed_markdown(files, std::move(m));
    changed = true;
  }
  return changed;
}

}  // namespace nolva::app
