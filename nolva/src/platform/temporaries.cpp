// The table of noted temporaries both systems share: fixed slots, each
// claimed and released by atomic state alone, so the fatal paths can walk it
// from a signal handler or a thread that must not wait.
#include "platform/temporaries.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/end_keeper_thread.hpp"
#include "platform/files.hpp"

namespace nolva::platform {

namespace {

// A save, a pad or two and a recovery copy at a time; the rest is margin.
constexpr std::size_t kSlots = 32;
constexpr std::size_t kPathUnits = 4096;

enum SlotState : int { kFree, kFilling, kNoted, kWhole, kRemoving };

struct Slot {
  std::atomic<int> state{kFree};
  std::uint32_t process = 0;
  std::filesystem::path::value_type path[kPathUnits]{};
};

Slot g_slots[kSlots];

}  // namespace

NotedTemporary::NotedTemporary(const std::filesystem::path& path) noexcept {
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
    slot.state.store(kNoted, std::memory_order_release);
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

void NotedTemporary::forget() noexcept {
  if (slot_ < 0) return;
  // A slot the end is removing stays its: the process is ending.
  int noted = kNoted;
  if (!g_slots[slot_].state.compare_exchange_strong(noted, kFree) && noted == kWhole)
    (void)g_slots[slot_].state.compare_exchange_strong(noted, kFree);
  slot_ = -1;
}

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
    if (slot.state.load(std::memory_order_acquire) != kNoted || slot.process != self) continue;
    int noted = kNoted;
    if (slot.state.compare_exchange_strong(noted, kRemoving)) folders = !remove_now(slot.path) || folders;
  }
  // A noted folder goes once what was noted in it has gone, whatever the
  // order of their slots.
  if (!folders) return;
  for (Slot& slot : g_slots)
    if (slot.state.load(std::memory_order_acquire) == kRemoving && slot.process == self) (void)remove_now(slot.path);
}

}  // namespace nolva::platform
