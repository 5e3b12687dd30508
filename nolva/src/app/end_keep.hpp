// What an end keeps when the screen loop cannot: the unsaved text of every
// pad and of the editor and the queue's prompts, copied as
// the loop last saw it, so that an end that comes while the loop is stuck in
// a write to a terminal that takes no output, or in a save on a frozen disk,
// still writes it to drafts/ from the end's own thread before the process
// ends. The loop records after each turn, copying a text only when it
// changed; its own exit path keeps everything itself and then retires this.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sync/clock.hpp"

namespace nolva {
struct App;
}

namespace nolva::app {

class EndKeep {
 public:
  // Writes one source's copied text where an end keeps it.
  using Keep = std::function<void()>;

  // One round of recording: every source that still holds unsaved text is
  // noted by a key of its own and the version of that text; `make` (run only
  // when the version differs from the one held) copies the text and gives
  // its writer. A source not noted in a round is forgotten at its end.
  void begin_round();
  template <class Make>
  void note(std::string_view key, std::uint64_t version, Make&& make) {
    std::lock_guard lock(mutex_);
    for (Item& item : items_) {
      if (item.key != key) continue;
      item.seen = true;
      if (item.version != version) {
        item.version = version;
        item.keep = make();
      }
      return;
    }
    items_.push_back(Item{std::string(key), version, make(), true});
  }
  void end_round();

  // The end's thread, once the deadline has passed: writes what is recorded,
  // once, unless the loop's exit path has kept it all already.
  void keep_now();
  // The loop's exit path has kept everything: nothing is written from here on.
  void retire();

  // The keys recorded now, for tests.
  std::vector<std::string> keys() const;

 private:
  struct Item {
    std::string key;
    std::uint64_t version = 0;
    Keep keep;
    bool seen = false;
  };
  mutable std::mutex mutex_;
  std::vector<Item> items_;  // guarded by `mutex_`
  bool done_ = false;        // guarded by `mutex_`
};

// The one place that says what an end keeps: records every workspace's pad
// with unsaved text (written to drafts/ as a kept copy, as when a pad goes
// away unsaved), the editor's unsaved text (its recovery copy, or a copy
// under a name of its own where that copy is another's) and the queue's
// prompts no agent took, each as the loop's own exit path keeps it.
void record_end_keep(const App& app, EndKeep& keep);

}  // namespace nolva::app
