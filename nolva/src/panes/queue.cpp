// The queue view's targets.
#include "panes/queue.hpp"

namespace nolva::panes {

bool QueuePane::set_targets(std::vector<QueueTarget> targets, std::uint64_t current) {
  if (targets == targets_ && current == current_) return false;
  targets_ = std::move(targets);
  current_ = current;
  return true;
}

}  // namespace nolva::panes
