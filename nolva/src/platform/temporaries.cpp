// The table of noted temporaries both systems share: fixed slots, each
// claimed and released by atomic state alone, so the fatal paths can walk it
// from a signal handler or a thread that must not wait.
#include "platform/temporaries.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "platform/end_keeper_thread.hpp"
#include "platform/files.hpp"

namespace nolva::platform {

namespace {

// A save, a pad or two and a recovery copy at a time; the rest is margin.
constexpr std::size_t kSlots = 32;
constexpr std::size_t kPathUnits = 4096;

// kUnnamed and kNaming come before kNoted for a file this process names;
// kEnded is one the end found unnamed, which is never named after.
enum SlotState : int { kFree, kFilling, kNoted, kWhole, kRemoving, kUnnamed, kNaming, kEnded };

struct Slot {
  std::atomic<int> state{kFree};
  std::uint32_t process = 0;
  std::filesystem::path::value_type path[kPathUnits]{};
};

Slot g_slots[kSlots];

}  // namespace

NotedTemporary::NotedTemporary(const std::filesystem::path& path) noexcept : NotedTemporary(path, kNoted) {}

NotedTemporary NotedTemporary::before_naming(const std::filesystem::path& path) noexcept {
  return NotedTemporary(path, kUnnamed);
}

NotedTemporary::NotedTemporary(const std::filesystem::path& path, int state) noexcept {
  if (on_end_keeper_thread()) return;
  std::filesystem::path::string_type form;
  try {
    form = removal_form(path);
  } catch (...) {
    return;
  }
  if (form.empty() || form.size() >= kPathUnits) return;
  for (std::size_t i = 0; i < kSlots; ++i) {
    int free = kFree;
    if (!g_slots[i].state.compare_exchange_strong(free, kFilling)) continue;
    Slot& slot = g_slots[i];
    std::copy(form.begin(), form.end(), slot.path);
    slot.path[form.size()] = 0;
    slot.process = current_process_id();
    slot.state.store(state, std::memory_order_release);
    slot_ = int(i);
    return;
  }
}

NotedTemporary& NotedTemporary::operator=(NotedTemporary&& o) noexcept {
  if (this != &o) {
    forget();
    slot_ = o.slot_;
    o.slot_ = -1;
  }
  return *this;
}

namespace {

// Moves the slot from any of `from` to `to`; false once it is in none of
// them. Bounded: the other side moves a slot a few times at most.
bool move_slot(Slot& slot, std::initializer_list<int> from, int to) {
  int seen = slot.state.load(std::memory_order_acquire);
  while (std::find(from.begin(), from.end(), seen) != from.end())
    if (slot.state.compare_exchange_weak(seen, to)) return true;
  return false;
}

}  // namespace

void NotedTemporary::forget() noexcept {
  if (slot_ < 0) return;
  // A slot the end is removing or has passed stays its: the process is
  // ending.
  (void)move_slot(g_slots[slot_], {kNoted, kWhole, kUnnamed, kNaming}, kFree);
  slot_ = -1;
}

bool NotedTemporary::begin_naming() noexcept { return slot_ < 0 || move_slot(g_slots[slot_], {kUnnamed}, kNaming); }

bool NotedTemporary::name_given() noexcept { return slot_ < 0 || move_slot(g_slots[slot_], {kNaming}, kNoted); }

bool NotedTemporary::naming_failed() noexcept { return slot_ < 0 || move_slot(g_slots[slot_], {kNaming}, kUnnamed); }

void NotedTemporary::mark_whole() noexcept {
  if (slot_ < 0) return;
  // Too late once the end is removing it: the process is ending.
  int noted = kNoted;
  (void)g_slots[slot_].state.compare_exchange_strong(noted, kWhole);
}

void remove_noted_temporaries() noexcept {
  const std::uint32_t self = current_process_id();
  bool folders = false;
  for (Slot& slot : g_slots) {
    const int state = slot.state.load(std::memory_order_acquire);
    if (state == kFree || state == kFilling || slot.process != self) continue;
    // Unnamed: nothing to remove, and it is never named now. Being named:
    // what the name leads to may be there already.
    if (move_slot(slot, {kUnnamed}, kEnded)) continue;
    if (move_slot(slot, {kNoted, kNaming}, kRemoving)) folders = !remove_now(slot.path) || folders;
  }
  // A noted folder goes once what was noted in it has gone, whatever the
  // order of their slots.
  if (!folders) return;
  for (Slot& slot : g_slots)
    if (slot.state.load(std::memory_order_acquire) == kRemoving && slot.process == self) (void)remove_now(slot.path);
}

}  // namespace nolva::platform
