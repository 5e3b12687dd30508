#include "disk/debounce.hpp"
#include "platform/path_text.hpp"

namespace nolva::disk {

void Debouncer::add(WatchEvent event, sync::Instant now) {
  // A rescan has no path of its own; the key "" is no path's.
  std::string key = event.rescan || event.paths.empty() ? std::string() : platform::path_to_utf8(event.paths.front());
  auto it = by_key_.find(key);
  if (it == by_key_.end()) {
    order_.push_back(Pending{key, now, {}});
    it = by_key_.emplace(key, std::prev(order_.end())).first;
  } else {
    order_.splice(order_.end(), order_, it->second);
  }
  it->second->last = now;
  // One waiting rescan says all that many would.
  if (event.rescan && !it->second->events.empty()) return;
  it->second->events.push_back(std::move(event));
}

std::vector<WatchEvent> Debouncer::take_due(sync::Instant now) {
  std::vector<WatchEvent> due;
  while (!order_.empty() && now - order_.front().last >= quiet_) {
    auto& p = order_.front();
    for (auto& e : p.events) due.push_back(std::move(e));
    by_key_.erase(p.key);
    order_.pop_front();
  }
  return due;
}

std::optional<sync::Instant> Debouncer::next_due() const {
  if (order_.empty()) return std::nullopt;
  return order_.front().last + quiet_;
}

}  // namespace nolva::disk
