// The recovery copy an edit session last put in place, or is putting there
// now, as the end's keeper reads it from its own thread. A copy on disk that
// is this one, while the keeper's snapshot of the text knew another, was
// written after the snapshot and holds newer text: the keeper leaves it.
// The loop's thread sets it around each write of the copy and with every
// change of the session's claim; the keeper only reads.
#pragma once

#include <mutex>
#include <optional>

#include "disk/recovery.hpp"

namespace nolva::panes::viewer {

class LatestCopy {
 public:
  void set(const std::optional<disk::CopyClaim>& claim) {
    std::lock_guard lock(mutex_);
    claim_ = claim;
  }
  std::optional<disk::CopyClaim> get() const {
    std::lock_guard lock(mutex_);
    return claim_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<disk::CopyClaim> claim_;  // guarded by `mutex_`
};

}  // namespace nolva::panes::viewer
