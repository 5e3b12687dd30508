#include "app/end_keep.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app.hpp"
#include "app/end_drafts.hpp"
#include "disk/recovery.hpp"
#include "panes/queue/keep.hpp"
#include "panes/viewer/edit/keep.hpp"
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

std::string EndKeep::keep_now() {
  std::vector<Keep> writes;
  {
    std::unique_lock lock(mutex_);
    if (keeper_ == Keeper::ExitPath) {
      exit_path_done_.wait(lock, [&] { return exit_path_lines_.has_value(); });
      return *exit_path_lines_;
    }
    if (keeper_ == Keeper::End) return {};
    keeper_ = Keeper::End;
    for (const Item& item : items_) writes.push_back(item.keep);
  }
  std::string lines;
  for (const Keep& write : writes)
    if (write)
      if (auto note = write()) lines += disk::after_exit_line(*note) + "\n";
  return lines;
}

bool EndKeep::take_for_exit_path() {
  std::lock_guard lock(mutex_);
  if (keeper_ == Keeper::End) return false;
  keeper_ = Keeper::ExitPath;
  return true;
}

void EndKeep::exit_path_kept(std::string lines) {
  {
    std::lock_guard lock(mutex_);
    exit_path_lines_ = std::move(lines);
  }
  exit_path_done_.notify_all();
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
  std::shared_ptr<const panes::viewer::LatestCopy> latest;  // the session's, read at the end
  disk::KeptNote as_copy;       // how its recovery copy is named
};

// As quitting keeps it: over the file's recovery copy when that is this
// window's and no newer than the snapshot, as the copy when there is none,
// else under a name of its own, so that nothing another window or an earlier
// run kept is written over. A copy the session put in place after the
// snapshot (keys and a save handled in one turn) holds newer text: it stays,
// and is the one copy of the text.
disk::KeptNote keep_editor_text(const EditorText& e, const sync::Clock& clock) {
  disk::KeptNote note{disk::KeptNote::Kind::Lost, e.as_copy.what, std::nullopt, {}};
  if (e.may_write_copy) {
    const disk::RecoveryRead found = disk::read_recovery_copy(e.drafts, e.copy_key);
    if (std::holds_alternative<disk::RecoveryRead::NoCopy>(found.result)) {
      auto taken = disk::take_recovery_copy(e.drafts, e.root, e.copy_key, e.text, e.base, clock, e.writer);
      if (taken && *taken) return e.as_copy;
    } else if (const auto* copy = std::get_if<disk::RecoveryCopy>(&found.result)) {
      const disk::CopyClaim on_disk = disk::claim_of(*copy);
      if (on_disk != e.claim && on_disk == e.latest->get()) return e.as_copy;
      const bool ours = e.claim ? on_disk == *e.claim : copy->writer == e.writer;
      if (ours && !disk::write_recovery_copy(e.drafts, e.root, e.copy_key, e.text, e.base, clock, e.writer))
        return e.as_copy;
    }
  }
  if (auto kept = disk::write_new_recovery_copy(e.drafts, e.root, e.copy_key, disk::kept_copy_stem(e.copy_key, clock),
                                                e.text, e.base, clock)) {
    note.kind = disk::KeptNote::Kind::Kept;
    note.file = *kept;
  }
  return note;
}

// Where a text kept under a fresh name in drafts went.
disk::KeptNote kept_in(std::string what, const std::expected<fs::path, std::string>& written) {
  if (!written) return disk::KeptNote{disk::KeptNote::Kind::Lost, std::move(what), std::nullopt, {}};
  return disk::KeptNote{disk::KeptNote::Kind::Kept, std::move(what), *written, {}};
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
      return [drafts = disk::drafts_dir(), dir = ws.dir, path = *pad.path, text = pad.editor.buffer.text(),
              clock]() -> std::optional<disk::KeptNote> {
        std::expected<fs::path, std::string> written = std::unexpected(std::string());
        if (drafts)
          written = disk::write_new_recovery_copy(*drafts, dir, path, disk::kept_copy_stem(path, *clock), text,
                                                  std::nullopt, *clock);
        // Worded as the quit prompt words the pad.
        return kept_in(written ? "unsaved pad" : "unsaved pad text", written);
      };
    });
  }
  const auto& files = app.files;
  if (files.edit && files.drafts && panes::viewer::holds_unsaved(*files.edit)) {
    const panes::viewer::EditSession& s = *files.edit;
    // Every change of the text counts (the undo history's version stays while
    // a run of typing merges into one step), and so does every copy written
    // or taken up, which changes how the text is kept.
    const std::uint64_t version = (s.editor.edit_count << 2) ^ (s.copy_claim ? s.copy_claim->text.hash | 1u : 0u) ^
                                  (s.recovery_problem ? 2u : 0u);
    keep.note("editor " + platform::path_to_utf8(s.copy_key), version, [&]() -> EndKeep::Keep {
      EditorText e{*files.drafts,
                   files.root,
                   s.copy_key,
                   s.editor.buffer.text(),
                   s.base,
                   s.copy_claim,
                   s.writer,
                   !s.recovery_problem,
                   s.latest_copy,
                   panes::viewer::recovery_copy_note(s, *files.drafts, files.root)};
      return [e = std::move(e), clock]() -> std::optional<disk::KeptNote> { return keep_editor_text(e, *clock); };
    });
  }
  // The queue has no version of its own: its keeping's text stands for it,
  // with this run's file of an earlier keeping, which the new one replaces.
  if (auto queue = panes::queue_keeping(app.queue)) {
    const auto& earlier = app.queue.kept_copy;
    const std::uint64_t version =
        disk::base_identity_of(queue->text).hash ^ (earlier ? std::filesystem::hash_value(*earlier) : 0);
    keep.note("queue", version, [&]() -> EndKeep::Keep {
      std::string what = panes::queue_kept_note(app.queue).value_or(disk::KeptNote{}).what;
      return [drafts = disk::drafts_dir(), root = app.queue.root, text = std::move(queue->text), what = std::move(what),
              earlier, clock]() -> std::optional<disk::KeptNote> {
        if (!drafts) return kept_in(what, std::unexpected(std::string()));
        return kept_in(what, panes::write_queue_keeping(*drafts, root, text, earlier, *clock));
      };
    });
  }
  keep.end_round();
}

void keep_on_exit_path(App& app, EndKeep& keep, std::vector<std::string>* after_exit) {
  record_end_keep(app, keep);
  if (!keep.take_for_exit_path()) {
    if (after_exit) after_exit->clear();
    return;
  }
  keep_at_end(app);
  std::vector<std::string> lines = after_exit_lines(app);
  std::string told;
  for (const std::string& line : lines) told += line + "\n";
  keep.exit_path_kept(std::move(told));
  if (after_exit) *after_exit = std::move(lines);
}

}  // namespace nolva::app
