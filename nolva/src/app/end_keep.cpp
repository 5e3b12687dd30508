#include "app/end_keep.hpp"

#include <optional>
#include <variant>

#include "app.hpp"
#include "disk/recovery.hpp"
#include "panes/queue/keep.hpp"
#include "platform/path_text.hpp"

namespace nolva::app {

namespace fs = std::filesystem;

void EndKeep::begin_round() {
  std::lock_guard lock(mutex_);
  for (Item& item : items_) item.seen = false;
}

void EndKeep::end_round() {
  std::lock_guard lock(mutex_);
  std::erase_if(items_, [](const Item& item) { return !item.seen; });
}

void EndKeep::keep_now() {
  std::vector<Keep> writes;
  {
    std::lock_guard lock(mutex_);
    if (done_) return;
    done_ = true;
    for (const Item& item : items_) writes.push_back(item.keep);
  }
  for (const Keep& write : writes)
    if (write) write();
}

void EndKeep::retire() {
  std::lock_guard lock(mutex_);
  done_ = true;
}

std::vector<std::string> EndKeep::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const Item& item : items_) out.push_back(item.key);
  return out;
}

namespace {

// The editor's text as the end keeps it, copied out of its session.
struct EditorText {
  fs::path drafts;
  fs::path root;
  fs::path copy_key;
  std::string text;
  std::optional<disk::BaseIdentity> base;
  std::optional<disk::CopyClaim> claim;
  disk::CopyWriter writer;
  bool may_write_copy = false;  // no problem with the copy on disk was met
};

// As quitting keeps it: over the file's recovery copy when that is this
// window's, as the copy when there is none, else under a name of its own, so
// that nothing another window or an earlier run kept is written over.
void keep_editor_text(const EditorText& e, const sync::Clock& clock) {
  if (e.may_write_copy) {
    const disk::RecoveryRead found = disk::read_recovery_copy(e.drafts, e.copy_key);
    if (std::holds_alternative<disk::RecoveryRead::NoCopy>(found.result)) {
      auto taken = disk::take_recovery_copy(e.drafts, e.root, e.copy_key, e.text, e.base, clock, e.writer);
      if (taken && *taken) return;
    } else if (const auto* copy = std::get_if<disk::RecoveryCopy>(&found.result)) {
      const disk::CopyClaim on_disk = disk::claim_of(*copy);
      const bool ours = e.claim ? on_disk == *e.claim : copy->writer == e.writer;
      if (ours && !disk::write_recovery_copy(e.drafts, e.root, e.copy_key, e.text, e.base, clock, e.writer)) return;
    }
  }
  (void)disk::write_new_recovery_copy(e.drafts, e.root, e.copy_key, disk::kept_copy_stem(e.copy_key, clock), e.text,
                                      e.base, clock);
}

}  // namespace

void record_end_keep(const App& app, EndKeep& keep) {
  const sync::Clock* clock = app.clock;
  keep.begin_round();
  for (const Workspace& ws : app.workspaces) {
    const panes::pad::PadStore& pad = ws.pad.store();
    if (!ws.pad.has_unsaved_edits() || !pad.path) continue;
    keep.note("pad " + platform::path_to_utf8(*pad.path), pad.version, [&]() -> EndKeep::Keep {
      // As a pad that goes away unsaved is kept: a copy under a fresh name.
      return [drafts = disk::drafts_dir(), dir = ws.dir, path = *pad.path, text = pad.editor.buffer.text(), clock] {
        if (drafts)
          (void)disk::write_new_recovery_copy(*drafts, dir, path, disk::kept_copy_stem(path, *clock), text,
                                              std::nullopt, *clock);
      };
    });
  }
  const auto& files = app.files;
  if (files.edit && files.drafts && panes::viewer::holds_unsaved(*files.edit)) {
    const panes::viewer::EditSession& s = *files.edit;
    // Every change of the text counts (the undo history's version stays while
    // a run of typing merges into one step); a copy written or taken up
    // changes how the text is kept, not the text.
    const std::uint64_t version =
        (s.editor.edit_count << 2) | (s.copy_claim ? 1u : 0u) | (s.recovery_problem ? 2u : 0u);
    keep.note("editor " + platform::path_to_utf8(s.copy_key), version, [&]() -> EndKeep::Keep {
      EditorText e{*files.drafts, files.root, s.copy_key, s.editor.buffer.text(), s.base, s.copy_claim, s.writer,
                   !s.recovery_problem};
      return [e = std::move(e), clock] { keep_editor_text(e, *clock); };
    });
  }
  // The queue has no version of its own: its keeping's text stands for it.
  if (auto queue = panes::queue_keeping(app.queue)) {
    keep.note("queue", disk::base_identity_of(queue->text).hash, [&]() -> EndKeep::Keep {
      return [drafts = disk::drafts_dir(), root = app.queue.root, text = std::move(queue->text), clock] {
        if (drafts) (void)panes::write_queue_keeping(*drafts, root, text, *clock);
      };
    });
  }
  keep.end_round();
}

}  // namespace nolva::app
