// File-change batches: the watcher's changed paths, merged once per turn,
// refresh the git view when they touch the current checkout, reach the files
// view when they concern its edited or last saved file, and have it follow a
// markdown file that changed in the current checkout.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>

#include "app.hpp"
#include "disk/watch.hpp"

namespace nolva::app {

// The checkout a changed path belongs to, as an index into `checkouts`: the
// deepest one containing it. None for a path outside every checkout and for
// a folder that merely holds checkouts.
std::optional<std::size_t> owner_of(const std::filesystem::path& path,
                                    std::span<const std::filesystem::path> checkouts);

// Drains the watcher and acts on the merged batch; the change mark. Does
// nothing without a watcher.
bool take_file_changes(App& app);

// The same for a batch already merged.
bool apply_watch_batch(App& app, disk::WatchBatch batch);

}  // namespace nolva::app
