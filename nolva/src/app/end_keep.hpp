// What an end keeps when the screen loop cannot: the unsaved text of every
// pad and of the editor and the queue's prompts, copied as
// the loop last saw it, so that an end that comes while the loop is stuck in
// a write to a terminal that takes no output, or in a save on a frozen disk,
// still writes it to drafts/ from the end's own thread before the process
// ends. The loop records after each turn, copying a text only when it
// changed. Which of the loop's own exit path and the end's keeper keeps the
// texts is settled here, once: the first to ask keeps them all, the other
// writes nothing, so a loop that comes back just as the deadline passes
// neither keeps a text twice nor loses one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disk/kept_note.hpp"
#include "sync/clock.hpp"

namespace nolva {
struct App;
}

namespace nolva::app {

class EndKeep {
 public:
  // Writes one source's copied text where an end keeps it, and says where
  // it went; none when it had nothing to write.
  using Keep = std::function<std::optional<disk::KeptNote>()>;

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
  // once, and gives the lines that name where each text went. When the
  // loop's exit path asked first, writes nothing and waits for the exit path
  // to finish keeping (the end bounds the wait), giving its lines instead.
  std::string keep_now();
  // The loop's exit path, before it keeps anything: true when it is to keep
  // every text itself (then `exit_path_kept` once it has); false when the
  // end's keeper has begun and keeps them as last recorded.
  bool take_for_exit_path();
  void exit_path_kept(std::string lines);

  // The keys recorded now, for tests.
  std::vector<std::string> keys() const;

 private:
  struct Item {
    std::string key;
    std::uint64_t version = 0;
    Keep keep;
    bool seen = false;
  };
  enum class Keeper : std::uint8_t { None, End, ExitPath };
  mutable std::mutex mutex_;
  std::condition_variable exit_path_done_;
  std::vector<Item> items_;         // guarded by `mutex_`
  Keeper keeper_ = Keeper::None;    // guarded by `mutex_`
  std::optional<std::string> exit_path_lines_;  // guarded by `mutex_`; set once the exit path kept
};

// The one place that says what an end keeps: records every workspace's pad
// with unsaved text (written to drafts/ as a kept copy, as when a pad goes
// away unsaved), the editor's unsaved text (its recovery copy, or a copy
// under a name of its own where that copy is another's) and the queue's
// prompts no agent took, each as the loop's own exit path keeps it.
void record_end_keep(const App& app, EndKeep& keep);

// The loop's exit path: records the latest text (should the exit path itself
// get stuck, the end keeps that), then keeps everything as every end does,
// unless the end's keeper has begun, which keeps it instead. `after_exit`,
// when given, gets the lines that name what this path kept.
void keep_on_exit_path(App& app, EndKeep& keep, std::vector<std::string>* after_exit);

}  // namespace nolva::app
