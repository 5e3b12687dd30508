// The process-wide table of scope paths, bounded: full, it starts afresh,
// and the numbers it hands out keep counting up so that none is reused.
#include "panes/viewer/highlight/scope_path.hpp"

#include <mutex>
#include <unordered_map>

namespace nolva::panes::viewer::highlight {
namespace {

struct Key {
  ScopePathId parent;
  Scope scope;
  friend bool operator==(const Key&, const Key&) = default;
};

struct KeyHash {
  std::size_t operator()(const Key& k) const noexcept {
    return std::size_t((k.parent * 0x9E3779B97F4A7C15u) ^ k.scope);
  }
};

constexpr std::size_t kMostPaths = std::size_t{1} << 16;

struct Table {
  std::mutex mutex;
  std::unordered_map<Key, ScopePathId, KeyHash> ids;
  ScopePathId next = 1;
};

Table& table() {
  static Table& t = *new Table;  // used from highlighters that live to the end
  return t;
}

}  // namespace

ScopePathId scope_path_push(ScopePathId parent, Scope scope) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  if (auto it = t.ids.find(Key{parent, scope}); it != t.ids.end()) return it->second;
  if (t.ids.size() >= kMostPaths) t.ids.clear();
  const ScopePathId id = t.next++;
  t.ids.emplace(Key{parent, scope}, id);
  return id;
}

}  // namespace nolva::panes::viewer::highlight
