// Keeping the queue at an end: the prompts no agent took (waiting, failed,
// undeliverable) and the one being written go to drafts as one readable
// file, as a pad's unsaved text does. Nothing reads such a file back; the
// user copies from it. The record is panes/queue; the end path is the app's.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "disk/kept_note.hpp"
#include "sync/clock.hpp"

namespace nolva::panes {

class QueuePane;

// What an end keeps of the queue: how many prompts and the file's text,
// each prompt under a line of its own that numbers it and says how it
// stood. None when no prompt is left to keep.
struct QueueKeeping {
  std::size_t count = 0;
  std::string text;
};
std::optional<QueueKeeping> queue_keeping(const QueuePane& queue);

// Writes a keeping's text to drafts as "queue-{workspace key of root}-{UTC
// time}.txt", never over an earlier file: the new file's path, or the
// sentence why not. `earlier`, this run's file of an older state of the
// queue, goes once the new one holds the items. Touches no queue, so an end
// that keeps a snapshot of `queue_keeping` away from the screen loop writes
// it through this too.
std::expected<std::filesystem::path, std::string> write_queue_keeping(
    const std::filesystem::path& drafts, const std::filesystem::path& root, std::string_view text,
    const std::optional<std::filesystem::path>& earlier, const sync::Clock& clock);

// Writes the queue's keeping to drafts as above; this run's earlier file
// goes once a newer one holds the items, or at once when nothing is left to
// keep. Nothing is written when the file already holds them. None when kept
// (or nothing to keep), else the sentence why not.
std::optional<std::string> keep_queue(QueuePane& queue, const std::optional<std::filesystem::path>& drafts,
                                      const sync::Clock& clock);

// Removes this run's file in drafts once no prompt in it waits any more
// (each delivered or deleted, the editor emptied), so that a file kept by a
// quit that was then cancelled never lists prompts that no longer wait,
// however the run ends. The screen loop calls it after every turn; without
// such a file it costs one test.
void drop_stale_queue_file(QueuePane& queue);

// "3 queued prompts" kept in drafts, or lost; none when nothing is left to keep.
std::optional<disk::KeptNote> queue_kept_note(const QueuePane& queue);

}  // namespace nolva::panes
