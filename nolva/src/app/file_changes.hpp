// File-change batches: the watcher's changed paths, merged once per turn,
// refresh the git view when they touch the current checkout, reach the files
// view when they concern its edited or last saved file, and have it follow a
// markdown file that changed in the current checkout.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app.hpp"
#include "disk/watch.hpp"

namespace nolva::app {

// The checkout a changed path belongs to, as an index into `checkouts`: the
// deepest one containing it. None for a path outside every checkout and for
// a folder that merely holds checkouts.
std::optional<std::size_t> owner_of(const std::filesystem::path& path,
                                    std::span<const std::filesystem::path> checkouts);

// The same over checkouts indexed once: each path then costs a lookup per
// component of its own, however many checkouts there are.
class CheckoutIndex {
 public:
  explicit CheckoutIndex(std::span<const std::filesystem::path> checkouts);
  // Its lookups view its own keys: moved, never copied.
  CheckoutIndex(const CheckoutIndex&) = delete;
  CheckoutIndex& operator=(const CheckoutIndex&) = delete;
  CheckoutIndex(CheckoutIndex&&) = default;
  CheckoutIndex& operator=(CheckoutIndex&&) = default;
  std::optional<std::size_t> owner_of(const std::filesystem::path& path) const;
  // The path key of checkout `i`.
  const std::string& key(std::size_t i) const { return keys_[i]; }

 private:
  std::vector<std::string> keys_;
  std::unordered_map<std::string_view, std::size_t> by_key_;  // views into keys_
  std::unordered_set<std::string> above_;  // every folder holding a checkout
};

// Drains the watcher and acts on the merged batch; the change mark. Does
// nothing without a watcher.
bool take_file_changes(App& app);

// The same for a batch already merged.
bool apply_watch_batch(App& app, disk::WatchBatch batch);

}  // namespace nolva::app
