/*
 * Gathers the prompts no agent took (pending, failed or undeliverable items in queue order, then
 * any editor text that is not just white space) into one numbered text and writes it to drafts as
 * a new recovery copy. keep_queue records the written path in kept_copy and an identity of the
 * text in kept_text, so an unchanged queue writes nothing and a changed one writes a new file and
 * then removes the earlier one. drop_stale_queue_file and queue_kept_note read the same two
 * fields: the first removes the file once nothing is left, and the second reports Kept only while
 * the recorded identity matches the current text.
 */
#include "panes/queue/keep.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "disk/recovery.hpp"
#include "panes/queue.hpp"
#include "platform/files.hpp"
#include "white_space.hpp"

namespace nolva::panes {

namespace fs = std::filesystem;

namespace {

using Kind = ItemStatus::Kind;

// Prompts that never reached an agent: what an end would otherwise lose.
bool left_to_keep(const QueueItem& item) {
  // Sent and Started items are left out, since they reached an agent.
  return item.status.kind == Kind::Pending || item.status.kind == Kind::Failed ||
         item.status.kind == Kind::Undeliverable;
}

std::string standing(const QueueItem& item) {
  std::string out = item.mode == DeliveryMode::Typed ? "typed" : "background";
  // Only typed items name their target; a background item goes to no existing agent.
  if (!item.target_name.empty() && item.mode == DeliveryMode::Typed) out += fmt::format(" into {}", item.target_name);
  switch (item.status.kind) {
    case Kind::Failed: return out + fmt::format(" · failed: {}", item.status.message);
    case Kind::Undeliverable: return out + " · its agent had closed";
    default: return out + " · waiting";
  }
}

bool anything_to_keep(const QueuePane& queue) {
  for (const auto& item : queue.items)
    if (left_to_keep(item)) return true;
  // White-space-only editor text counts as nothing, the same test queue_keeping makes.
  return queue.editor && !trim_white_space(*queue.editor).empty();
}

// The file is this run's own: it was made by this run under a name no file
// had, so no other run's keeping is ever removed.
void remove_kept_file(QueuePane& queue) {
  // The removal's result is discarded; the path and identity are reset either way, so the file is
  // no longer tracked.
  if (queue.kept_copy) (void)platform::remove_file(*queue.kept_copy);
  queue.kept_copy.reset();
  queue.kept_text.reset();
}

std::string counted(std::size_t n) { return fmt::format("{} queued item{}", n, n == 1 ? "" : "s"); }

}  // namespace

std::optional<QueueKeeping> queue_keeping(const QueuePane& queue) {
  std::vector<std::pair<std::string, std::string_view>> kept;
  for (const auto& item : queue.items)
    if (left_to_keep(item)) kept.emplace_back(standing(item), item.text);
  const std::string_view written = queue.editor ? trim_white_space(*queue.editor) : std::string_view();
  if (!written.empty()) kept.emplace_back("being written", written);
  if (kept.empty()) return std::nullopt;

  // With two items left the heading reads "The 2 queued items no agent took when nolva ended, in
  // queue order."
  QueueKeeping out{kept.size(), fmt::format("The {} no agent took when nolva ended, in queue order.\n", counted(kept.size()))};
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // For example "──── 1 of 2 · typed into x · waiting ────", where the last part comes from
    // standing.
    out.text += fmt::format("\n──── {} of {} · {} ────\n", i + 1, kept.size(), kept[i].first);
    out.text += kept[i].second;
    // Every prompt ends in a line feed so the next header starts on a line of its own.
    if (!kept[i].second.ends_with('\n')) out.text += '\n';
  }
  return out;
}

std::expected<fs::path, std::string> write_queue_keeping(const fs::path& drafts, const fs::path& root,
                                                         std::string_view text, const std::optional<fs::path>& earlier,
                                                         const sync::Clock& clock) {
  auto kept = disk::write_new_recovery_copy(drafts, root, root, "queue-" + disk::kept_copy_stem(root, clock), text,
                                            std::nullopt, clock);
  // The earlier file goes only after the new one was written, and only when the paths differ, so a
  // failed write leaves the older copy in place.
  if (kept && earlier && *earlier != *kept) (void)platform::remove_file(*earlier);
  return kept;
}

std::optional<std::string> keep_queue(QueuePane& queue, const std::optional<fs::path>& drafts,
                                      const sync::Clock& clock) {
  auto keeping = queue_keeping(queue);
  if (!keeping) {
    remove_kept_file(queue);
    return std::nullopt;
  }
  if (!drafts) return "nowhere in your profile to keep it";
  const disk::BaseIdentity identity = disk::base_identity_of(keeping->text);
  // The write is skipped only while the recorded file still exists; a file removed from outside is
  // written again.
  if (queue.kept_copy && queue.kept_text == identity && platform::file_attributes(*queue.kept_copy, false))
    return std::nullopt;
  // This run's earlier file holds an older state of the same queue.
  auto kept = write_queue_keeping(*drafts, queue.root, keeping->text, queue.kept_copy, clock);
  // On failure kept_copy and kept_text keep their old values, so the earlier file stays recorded.
  if (!kept) return kept.error();
  queue.kept_copy = *kept;
  queue.kept_text = identity;
  return std::nullopt;
}

void drop_stale_queue_file(QueuePane& queue) {
  if (queue.kept_copy && !anything_to_keep(queue)) remove_kept_file(queue);
}

std::optional<disk::KeptNote> queue_kept_note(const QueuePane& queue) {
  auto keeping = queue_keeping(queue);
  if (!keeping) return std::nullopt;
  // Lost is the default, with a count phrase such as "3 queued items".
  disk::KeptNote note{disk::KeptNote::Kind::Lost, counted(keeping->count), std::nullopt, {}};
  // Kept only when the recorded file holds exactly the current text; after any change that was not
  // written, the note says Lost.
  if (queue.kept_copy && queue.kept_text == disk::base_identity_of(keeping->text)) {
    note.kind = disk::KeptNote::Kind::Kept;
    note.file = queue.kept_copy;
  }
  return note;
}

}  // namespace nolva::panes
