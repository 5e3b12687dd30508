#include "panes/pad/store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "disk/atomic_save.hpp"
#include "disk/recovery.hpp"
#include "disk/utf8.hpp"
#include "paths.hpp"
#include "platform/dir.hpp"
#include "platform/files.hpp"
#include "platform/path_text.hpp"

namespace nolva::panes::pad {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStillOnScreen = "What you typed is still on screen — copy it somewhere before you quit.";

std::string could_not_save(const fs::path& path, const std::string& error) {
  return fmt::format("nolva could not save the scratch pad to {}: {}. {}", platform::path_to_utf8(path), error, kStillOnScreen);
}

std::string changed_on_disk(const fs::path& path) {
  return fmt::format(
      "nolva did not save the scratch pad: {} has changed on disk since this pad was read, which usually means a "
      "second nolva window has the same workspace open. Writing now would delete whatever that one saved. {}",
      platform::path_to_utf8(path), kStillOnScreen);
}

std::string not_flushed(const fs::path& path, const std::string& error) {
  return fmt::format("nolva saved the scratch pad to {}, but flushing it to the disk failed: {}. It may not outlive a "
                     "crash of the system; the next save flushes it again.",
                     platform::path_to_utf8(path), error);
}

bool known(const PadStamp& s) { return s.kind != PadStamp::Kind::Unknown; }

// The text cut to the pad's limit: after the last line feed within it, else
// at the last character boundary within it.
std::string cut_to_limit(std::string text) {
  std::string_view head(text.data(), kPadLimit);
  if (auto lf = head.rfind('\n'); lf != std::string_view::npos) {
    text.resize(lf + 1);
    return text;
  }
  std::size_t end = kPadLimit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// What a save came to: whether the file holds the text now, and the notice
// when something went wrong (also when it does, its flush having failed).
struct SaveOutcome {
  bool placed = false;
  std::optional<std::string> notice;
};

SaveOutcome attempt_save(PadStore& pad, const fs::path& path) {
  const auto failed = [](std::string notice) { return SaveOutcome{false, std::move(notice)}; };
  const std::string text = pad.editor.buffer.text();
  const fs::path dir = path.parent_path();
  const fs::path name = path.filename();
  if (dir.empty() || name.empty())
    return failed(
        fmt::format("nolva could not save the scratch pad: {} does not name a file.", platform::path_to_utf8(path)));
  if (auto made = platform::create_private_dirs(dir); !made)
    return failed(could_not_save(path, made.error().describe()));
  auto temp = disk::write_pad_temp_file(dir, platform::path_to_utf8(name), platform::current_process_id(), text);
  if (!temp) return failed(could_not_save(path, temp.error().describe()));
  const PadStamp now = pad_file_stamp(path);
  // The guard removes the temporary.
  if (known(pad.stamp) && known(now) && pad.stamp != now) return failed(changed_on_disk(path));
  // Where there was no file, one made meanwhile is never replaced. Named
  // before it is flushed, so a stalled flush holds no text only a
  // temporary has.
  auto placed = disk::place_then_flush(*temp, [&](const fs::path& from) -> std::expected<fs::path, disk::PlaceFailure> {
    auto moved = now.kind == PadStamp::Kind::Absent ? platform::move_file(from, path)
                                                    : platform::rename_replacing(from, path);
    if (!moved) return std::unexpected(disk::PlaceFailure{std::move(moved.error()), path});
    return path;
  });
  if (!placed) {
    if (placed.error().is(platform::ErrorClass::AlreadyExists)) return failed(changed_on_disk(path));
    return failed(could_not_save(path, placed.error().describe()));
  }
  if (placed->flush_error) return SaveOutcome{true, not_flushed(path, placed->flush_error->describe())};
  return SaveOutcome{true, std::nullopt};
}

}  // namespace

PadStamp pad_file_stamp(const fs::path& path) {
  auto attributes = platform::file_attributes(path, false);
  if (!attributes) {
    return attributes.error().is(platform::ErrorClass::NotFound) ? PadStamp{} : PadStamp{PadStamp::Kind::Unknown};
  }
  auto modified = platform::modified_time_nanos(path);
  if (!modified) return PadStamp{PadStamp::Kind::Unknown};
  return PadStamp{PadStamp::Kind::Present, std::uint64_t(*modified), attributes->size};
}

std::optional<fs::path> pad_file_path(const std::optional<fs::path>& profile, const fs::path& workspace_dir) {
  if (!profile) return std::nullopt;
  return *profile / "scratch" / platform::path_from_utf8(fmt::format("{}.md", workspace_key(workspace_dir)));
}

editor::BufferConfig pad_buffer_config() {
  return editor::BufferConfig{
      .tab_mode = editor::TabMode::ExpandTabs,
      .tab_width = 2,
      .byte_limit = kPadLimit,
      .separator_len = 1,
      .extra_bytes = 0,
  };
}

PadStore new_pad_store(std::optional<fs::path> path) {
  PadStore pad;
  pad.path = std::move(path);
  return pad;
}

void load_pad_text(PadStore& pad) {
  if (std::exchange(pad.loaded, true) || !pad.path) return;
  // Taken before the read: a change in between makes the next save refuse
  // rather than overwrite.
  const PadStamp stamp = pad_file_stamp(*pad.path);
  auto bytes = platform::read_regular_bytes(*pad.path, kPadLimit + 1);
  if (!bytes) {
    if (bytes.error().is(platform::ErrorClass::NotFound)) {
      pad.stamp = PadStamp{};
    } else {
      pad.unreadable = true;
      pad.stamp = PadStamp{PadStamp::Kind::Unknown};
    }
    return;
  }
  pad.stamp = stamp;
  bool cut = bytes->size() > kPadLimit;
  std::string text = disk::decode_utf8_lossy(*bytes);
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  if (text.size() > kPadLimit) {
    text = cut_to_limit(std::move(text));
    cut = true;
  }
  pad.editor = editor::Editor(pad_buffer_config(), text);
  if (pad.editor.buffer.truncated()) cut = true;
  pad.cut = cut;
  const auto& lines = pad.editor.buffer.lines();
  pad.editor.buffer.set_caret(lines.size() - 1, pad.editor.buffer.line_chars(lines.size() - 1));
  ++pad.version;
}

bool save_pad(PadStore& pad, sync::Instant now) {
  if (!pad.path || pad.cut || pad.unreadable) return false;
  SaveOutcome outcome = attempt_save(pad, *pad.path);
  if (outcome.placed) {
    // The file holds this text, whatever its flush reported: it is saved,
    // and the stamp follows it, so that the next save is not taken for
    // another window's.
    pad.stamp = pad_file_stamp(*pad.path);
    pad.editor.undo.mark_saved();
    pad.editor.undo.break_run();
    pad.unsaved_since.reset();
    pad.retry_at.reset();
    // The copy kept when the pad last could not be saved is out of date now;
    // after a failed flush it stays, as a crash may yet lose the file.
    if (!outcome.notice)
      if (auto copy = std::exchange(pad.kept_copy, std::nullopt)) (void)platform::remove_file(*copy);
  } else {
    pad.retry_at = now + kRetryDelay;
  }
  bool changed = pad.notice != outcome.notice;
  pad.notice = std::move(outcome.notice);
  return changed;
}

bool pad_save_due(const PadStore& pad, sync::Instant now) {
  if (!pad.unsaved_since) return false;
  const bool paused = now - *pad.unsaved_since >= kPadSaveDelay;
  const bool steady = pad.unsaved_first && now - *pad.unsaved_first >= kSteadyTypingDelay;
  if (!paused && !steady) return false;
  return !pad.retry_at || now >= *pad.retry_at;
}

void sweep_pad_leftovers(const PadStore& pad, const std::optional<fs::path>& drafts, const fs::path& workspace_dir,
                         const sync::Clock& clock) {
  if (!pad.path) return;
  const fs::path dir = pad.path->parent_path();
  const std::string note = platform::path_to_utf8(pad.path->filename());
  auto entries = platform::read_directory(dir);
  if (!entries) return;
  std::optional<std::string> file_text;
  for (const auto& entry : *entries) {
    const auto pid = disk::pad_temp_process(note, entry.name);
    if (entry.kind != platform::EntryKind::File || !pid) continue;
    const fs::path temp = dir / platform::path_from_utf8(entry.name);
    if (!platform::owned_by_this_user(temp) ||
        disk::writer_state(disk::CopyWriter{*pid, std::nullopt}, disk::this_writer()) != disk::WriterState::Gone)
      continue;
    auto text = platform::read_regular_bytes(temp, kPadLimit + 1);
    if (!text) continue;
    if (!file_text) file_text = platform::read_regular_bytes(*pad.path, kPadLimit + 1).value_or(std::string());
    if (*text != *file_text && !text->empty()) {
      if (!drafts || !disk::write_new_recovery_copy(*drafts, workspace_dir, *pad.path,
                                                    disk::kept_copy_stem(*pad.path, clock),
                                                    disk::decode_utf8_lossy(*text), std::nullopt, clock))
        continue;
    }
    (void)platform::remove_file(temp);
  }
}

std::optional<std::string> keep_unsaved_text(PadStore& pad, const std::optional<fs::path>& drafts,
                                             const fs::path& workspace_dir, const sync::Clock& clock) {
  if (!pad.unsaved_since) return std::nullopt;
  if (!drafts || !pad.path) return "nowhere in your profile to keep it";
  // Nothing offers a kept pad back, so each keeping gets a name of its own
  // (the time in it) and never replaces what an earlier run kept.
  auto kept = disk::write_new_recovery_copy(*drafts, workspace_dir, *pad.path, disk::kept_copy_stem(*pad.path, clock),
                                            pad.editor.buffer.text(), std::nullopt, clock);
  if (!kept) return kept.error();
  // This run's earlier copy holds older text of the same pad.
  if (auto earlier = std::exchange(pad.kept_copy, *kept); earlier && *earlier != *kept)
    (void)platform::remove_file(*earlier);
  return std::nullopt;
}

std::optional<disk::KeptNote> pad_kept_note(const PadStore& pad) {
  if (!pad.unsaved_since) return std::nullopt;
  if (pad.kept_copy) return disk::KeptNote{disk::KeptNote::Kind::Kept, "unsaved pad", pad.kept_copy, {}};
  return disk::KeptNote{disk::KeptNote::Kind::Lost, "unsaved pad text", std::nullopt, {}};
}

std::optional<std::string> pad_quit_warning(const PadStore& pad) {
  // Short, for the title line; the pad's notice names the whole path.
  auto note = pad_kept_note(pad);
  if (!note) return std::nullopt;
  return disk::warning_text(*note);
}

}  // namespace nolva::panes::pad
