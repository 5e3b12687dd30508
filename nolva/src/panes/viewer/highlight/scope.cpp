// The process-wide table of scope names. Entries never move once made, so a
// number handed out can be read without the lock.
#include "panes/viewer/highlight/scope.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace nolva::panes::viewer::highlight {
namespace {

struct Entry {
  std::string name;
  std::vector<Scope> parts;
  std::vector<std::string_view> segments;
};

// Entries live in 4096 fixed arrays of 4096 slots, so at most 16,777,216 numbers exist; a number's
// high bits pick the array and its low 12 bits the slot. For example, 5000 is slot 904 of array 1.
constexpr std::size_t kChunkBits = 12;
constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;
constexpr std::size_t kChunks = 4096;

class ScopeTable {
public:
  // Interning the empty name first makes it number 0, which is kNoScope; its parts stay empty
  // because of the id check below, and it has no segments since the split loop does not run.
  ScopeTable() { intern(""); }  // number 0

  Scope intern(std::string_view name) {
    std::lock_guard lock(mutex_);
    return intern_locked(name);
  }

  // Runs without the lock: the acquire load pairs with the release store that publishes a new
  // array, so a visible pointer shows a fully built array. The number must be one already handed
  // out, or the array pointer may be null.
  const Entry& entry(Scope s) const {
    return chunks_[s >> kChunkBits].load(std::memory_order_acquire)[s & (kChunkSize - 1)];
  }

private:
  Scope intern_locked(std::string_view name) {
    if (auto it = index_.find(std::string(name)); it != index_.end()) return it->second;
    // With every slot taken, a new name gets kNoScope and so reads as the unnamed scope.
    if (count_ >= kChunkSize * kChunks) return kNoScope;  // full: an unnamed scope
    const Scope id = Scope(count_);
    Entry* chunk = chunks_[id >> kChunkBits].load(std::memory_order_relaxed);
    if (chunk == nullptr) {
      // owned_ keeps each array alive for the table's life, and slots never move, so the
      // string_views in segments stay valid.
      owned_.push_back(std::make_unique<Entry[]>(kChunkSize));
      chunk = owned_.back().get();
      chunks_[id >> kChunkBits].store(chunk, std::memory_order_release);
    }
    Entry& e = chunk[id & (kChunkSize - 1)];
    e.name = std::string(name);
    // count_ rises before the parts are interned below, so those recursive calls take later
    // numbers and never this slot.
    ++count_;
    index_.emplace(e.name, id);
    // Splits at dots into views of the stored name: "string.quoted" gives "string" and "quoted". A
    // trailing dot adds no empty segment.
    for (std::size_t i = 0; i < e.name.size();) {
      std::size_t j = e.name.find('.', i);
      if (j == std::string::npos) j = e.name.size();
      e.segments.push_back(std::string_view(e.name).substr(i, j - i));
      i = j + 1;
    }
    if (name.find(' ') == std::string_view::npos) {
      if (id != kNoScope) e.parts.push_back(id);
    } else {
      std::vector<Scope> parts;
      for (std::size_t i = 0; i < name.size();) {
        std::size_t j = name.find(' ', i);
        if (j == std::string_view::npos) j = name.size();
        // Recurses through intern_locked, because the mutex is already held and std::mutex cannot
        // be locked twice. Empty pieces from doubled spaces are skipped, so "a  b" gives two
        // parts.
        if (j > i) parts.push_back(intern_locked(name.substr(i, j - i)));
        i = j + 1;
      }
      entry_mut(id).parts = std::move(parts);
    }
    return id;
  }

  // The relaxed load is enough because this runs only under the mutex, which orders it against the
  // store.
  Entry& entry_mut(Scope s) {
    return chunks_[s >> kChunkBits].load(std::memory_order_relaxed)[s & (kChunkSize - 1)];
  }

  std::mutex mutex_;
  std::unordered_map<std::string, Scope> index_;
  std::array<std::atomic<Entry*>, kChunks> chunks_{};
  std::vector<std::unique_ptr<Entry[]>> owned_;
  std::size_t count_ = 0;
};

// The function-local static is built once, on first call, and C++ makes that construction
// thread-safe.
ScopeTable& scope_table() {
  static ScopeTable t;
  return t;
}

}  // namespace

Scope intern_scope(std::string_view name) { return scope_table().intern(name); }
std::string_view scope_name(Scope scope) { return scope_table().entry(scope).name; }
const std::vector<Scope>& scope_parts(Scope scope) { return scope_table().entry(scope).parts; }
const std::vector<std::string_view>& scope_segments(Scope scope) {
  return scope_table().entry(scope).segments;
}

}  // namespace nolva::panes::viewer::highlight
