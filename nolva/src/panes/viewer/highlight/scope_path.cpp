// The process-wide table of scope paths, bounded: full, it starts afresh,
// and the numbers it hands out keep counting up so that none is reused.
#include "panes/viewer/highlight/scope_path.hpp"

#include <mutex>
#include <unordered_map>

namespace nolva::panes::viewer::highlight {
namespace {

struct PathKey {
  ScopePathId parent;
  Scope scope;
  friend bool operator==(const PathKey&, const PathKey&) = default;
};

struct PathKeyHash {
  std::size_t operator()(const PathKey& k) const noexcept {
    return std::size_t((k.parent * 0x9E3779B97F4A7C15u) ^ k.scope);
  }
};

constexpr std::size_t kMostPaths = std::size_t{1} << 16;

struct PathTable {
  std::mutex mutex;
  std::unordered_map<PathKey, ScopePathId, PathKeyHash> ids;
  ScopePathId next = 1;
};

PathTable& path_table() {
  static PathTable& t = *new PathTable;  // used from highlighters that live to the end
  return t;
}

}  // namespace

ScopePathId scope_path_push(ScopePathId parent, Scope scope) {
  PathTable& t = path_table();
  std::lock_guard lock(t.mutex);
  if (auto it = t.ids.find(PathKey{parent, scope}); it != t.ids.end()) return it->second;
  if (t.ids.size() >= kMostPaths) t.ids.clear();
  const ScopePathId id = t.next++;
  t.ids.emplace(PathKey{parent, scope}, id);
  return id;
}

}  // namespace nolva::panes::viewer::highlight
