// File-change batches.
#include "app/file_changes.hpp"

#include <algorithm>
#include <vector>

#include "panes/git.hpp"
#include "paths.hpp"

namespace nolva::app {

std::optional<std::size_t> owner_of(const std::filesystem::path& path,
                                    std::span<const std::filesystem::path> checkouts) {
  bool is_checkout = std::ranges::any_of(checkouts, [&](const auto& c) { return same_path(path, c); });
  // A folder above a checkout (say, the one holding the worktrees): a change
  // to it is no change inside any checkout.
  if (!is_checkout && std::ranges::any_of(checkouts, [&](const auto& c) { return path_starts_with(path, c); }))
    return std::nullopt;
  std::optional<std::size_t> owner;
  for (std::size_t i = 0; i < checkouts.size(); ++i) {
    if (!path_starts_with(checkouts[i], path)) continue;
    if (!owner || path_starts_with(checkouts[*owner], checkouts[i])) owner = i;
  }
  return owner;
}

namespace {

// Whether changed paths belong to the current checkout, by the checkout list
// of this turn: the root, then each listed worktree.
class CurrentCheckout {
 public:
  explicit CurrentCheckout(const App& app) : current_(app.workspaces[app.current_workspace].dir) {
    checkouts_.push_back(app.root);
    for (const auto& w : app.worktrees) checkouts_.push_back(w.path);
  }
  bool holds(const std::filesystem::path& path) const {
    std::optional<std::size_t> owner = owner_of(path, checkouts_);
    return owner && same_path(checkouts_[*owner], current_);
  }

 private:
  std::vector<std::filesystem::path> checkouts_;
  const std::filesystem::path& current_;
};

bool names_file(const std::filesystem::path& p, const std::filesystem::path& a, const std::filesystem::path& b) {
  return same_path(p, a) || same_path(p, b);
}

}  // namespace

bool take_file_changes(App& app) {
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
  if (batch.overflow || std::ranges::any_of(batch.changed_paths, [&](const auto& p) { return current.holds(p); })) {
    panes::refresh_git_soon(*app.git);
    changed = true;
  }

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
