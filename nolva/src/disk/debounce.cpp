#include "disk/debounce.hpp"

namespace nolva::disk {

namespace {

bool tells(EventKind kind, AccessKind access, AccessMode mode) {
  return kind != EventKind::Access || (access == AccessKind::Close && mode == AccessMode::Write);
}

}  // namespace

bool tells_of_change(const WatchEvent& event) { return tells(event.kind, event.access, event.mode); }

bool adds_or_removes(EventKind kind) { return kind == EventKind::Create || kind == EventKind::Remove; }

void Debouncer::add(const WatchEvent& event, sync::Instant now) {
  if (event.rescan) {
    hold_rescan(now);
    return;
  }
  for (const auto& path : event.paths) hold(path, event, now);
}

void Debouncer::hold_rescan(sync::Instant now) {
  // One waiting rescan says all that many would.
  if (rescan_) {
    touch(*rescan_, now);
    return;
  }
  order_.push_back(Pending{{}, now, now, EventKind::Other, AccessKind::Any, AccessMode::Any, true});
  rescan_ = std::prev(order_.end());
}

void Debouncer::hold(const std::filesystem::path& path, const WatchEvent& event, sync::Instant now) {
  auto it = by_key_.find(Key(path.native()));
  if (it == by_key_.end()) {
    if (by_key_.size() >= held_limit_) {
      // No room: the path is dropped, and the rescan says that changes may
      // have been missed anywhere.
      hold_rescan(now);
      return;
    }
    order_.push_back(Pending{path, now, now, event.kind, event.access, event.mode, false});
    const auto node = std::prev(order_.end());
    // The key views the node's own copy, which stays put until it is taken.
    by_key_.emplace(Key(node->path.native()), node);
    return;
  }
  Pending& p = *it->second;
  touch(it->second, now);
  // The facts a report needs: whether the path was made or removed while
  // held (the tree's list of files may differ), else whether any event told
  // of a change, and then which was the last such.
  if (adds_or_removes(event.kind) ||
      (!adds_or_removes(p.kind) && (tells_of_change(event) || !tells(p.kind, p.access, p.mode)))) {
    p.kind = event.kind;
    p.access = event.access;
    p.mode = event.mode;
  }
}

void Debouncer::touch(std::list<Pending>::iterator it, sync::Instant now) {
  if (now + quiet_ - it->first >= longest_) return;
  order_.splice(order_.end(), order_, it);
  it->last = now;
}

std::vector<WatchEvent> Debouncer::take_due(sync::Instant now) {
  std::vector<WatchEvent> due;
  while (!order_.empty() && now - order_.front().last >= quiet_) {
    Pending& p = order_.front();
    WatchEvent e{p.kind, p.access, p.mode, {}, p.rescan};
    if (p.rescan) {
      rescan_.reset();
    } else {
      by_key_.erase(Key(p.path.native()));
      e.paths.push_back(std::move(p.path));
    }
    due.push_back(std::move(e));
    order_.pop_front();
  }
  return due;
}

std::optional<sync::Instant> Debouncer::next_due() const {
  if (order_.empty()) return std::nullopt;
  return order_.front().last + quiet_;
}

}  // namespace nolva::disk
