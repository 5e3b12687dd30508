/*
 * Decides what a change on disk means for an open edit and builds the notices shown above the edit
 * view. The pane passes each watched path to on_file_changed, which sends the edited file to
 * reconcile_with_disk and recognises the watcher's echo of the last save. reconcile_with_disk
 * compares the file with the bytes the session read. It then clears a stale warning, records a
 * change to refuse a save over, reads the file again, or notes that it can no longer be edited.
 * edit_notice_blocks turns that session state into ordered text blocks, and lay_out_notices wraps
 * them to the area. draw_edit_notices draws them and arms the discard prompt and save refusal only
 * when the relevant block fitted whole.
 */
#include "panes/viewer/edit/disk_change.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "panes/viewer/markdown_palette.hpp"
#include "paths.hpp"
#include "platform/files.hpp"
#include "platform/path_text.hpp"
#include "text.hpp"

namespace nolva::panes::viewer {

namespace fs = std::filesystem;
using State = disk::DiskBytes::State;

namespace {

// The bytes a refused save saw, so a later comparison can ask whether the file still holds them;
// an Absent or Unknown sighting gives none.
std::optional<disk::Bytes> expected_of(const disk::DiskBytes& seen) {
  if (seen.state == State::Present) return seen.bytes;
  return std::nullopt;
}

// Nothing was unsaved: the session takes the file as it now is, caret kept
// on its line.
void read_again(EditSession& session, disk::OpenedText opened) {
  const editor::Position caret = session.editor.buffer.caret();
  EditStart start = start_from_opened(std::move(opened));
  session.editor = editor_for(start.config, start.text);
  const std::uint64_t line = std::min<std::uint64_t>(caret.line, session.editor.buffer.lines().size() - 1);
  const std::uint64_t column = std::min(caret.column, session.editor.buffer.line_chars(line));
  session.editor.buffer.set_caret(line, column);
  // The goal column is reset with the caret, so vertical moves start from the clamped column
  // rather than the one held before the read.
  session.editor.buffer.set_goal_column(column);
  session.line_ending = start.line_ending;
  session.bom = start.bom;
  session.read_bytes = std::move(start.bytes);
  session.disk_path = std::move(start.canonical);
  session.base = start.base;
  // The new text matches the disk, so an old change warning or edit refusal no longer applies.
  session.disk_change.reset();
  session.cannot_edit.reset();
  session.message = EditMessage{EditMessage::Kind::ReadAgain, {}};
}

}  // namespace

bool reconcile_with_disk(EditSession& session, const fs::path& root) {
  auto holds = disk::file_holds_bytes(session.read_bytes, session.disk_path);
  // When the comparison itself could not be made, nothing is changed and nothing is redrawn.
  if (!holds) return false;
  if (*holds) {
    // Back to what was read or written: an undone change, or our own save.
    if (session.disk_change && session.disk_change->warning != ChangeWarning::SinceTyped) {
      session.disk_change.reset();
      return true;
    }
    return false;
  }
  // Unsaved text, or a recovery copy of it, must not be replaced by a silent read, so the change
  // is only recorded for the next save to refuse once.
  if (holds_unsaved(session) || session.has_recovery_copy) {
    // After a refused save, the file is checked against the version that save saw. If it still
    // holds those bytes, the watcher is reporting a change already shown, and the warning stays
    // armed as it was.
    if (session.disk_change && session.disk_change->warning == ChangeWarning::ReadBySave &&
        session.disk_change->seen.state != State::Unknown) {
      auto still = disk::file_holds_bytes(expected_of(session.disk_change->seen), session.disk_path);
      if (still && *still) return false;  // nothing new since the refused save
    }
    const bool typed = session.disk_change && session.disk_change->warning == ChangeWarning::SinceTyped;
    // The new change starts unarmed with no sighting. SinceTyped is kept when it was already the
    // warning; otherwise the change is dated from opening.
    session.disk_change = DiskChange{{}, false, typed ? ChangeWarning::SinceTyped : ChangeWarning::SinceOpened};
    return true;
  }
  auto opened = disk::open_for_edit(session.path, root);
  if (opened) {
    read_again(session, std::move(*opened));
    return true;
  }
  // The failure is already shown, so a repeated event redraws nothing and keeps the first
  // description.
  if (session.cannot_edit) return false;
  session.cannot_edit = opened.error().describe();
  session.disk_change = DiskChange{{}, false, ChangeWarning::ReadBySave};
  return true;
}

int on_file_changed(std::optional<EditSession>& edit, std::optional<LastSave>& last_save, const fs::path& changed,
                    const fs::path& root) {
  if (edit && (same_path(changed, edit->path) || same_path(changed, edit->disk_path)))
    return reconcile_with_disk(*edit, root) ? 1 : 0;
  if (last_save && (same_path(changed, last_save->path) || same_path(changed, last_save->disk_path))) {
    auto holds = disk::file_holds_bytes(last_save->bytes, last_save->disk_path);
    // The file still holds what was last saved, so the event is taken as this process's own write.
    if (holds && *holds) return 0;  // the watcher's report of our own write
    // The file now differs from the last save, so that save no longer explains later events, and
    // the change goes on to the caller.
    last_save.reset();
    return 2;
  }
  return 2;
}

bool save_folder_gone(const EditSession& session) {
  const auto& change = session.disk_change;
  if (!change || change->warning != ChangeWarning::ReadBySave || change->seen.state != disk::DiskBytes::State::Absent)
    return false;
  const fs::path folder = session.disk_path.parent_path();
  if (folder.empty()) return false;
  auto there = platform::file_attributes(folder, true);
  // The directory counts as gone only when asking for its attributes fails with NotFound; any
  // other failure leaves the plain deleted-file wording.
  return !there && there.error().is(platform::ErrorClass::NotFound);
}

std::vector<NoticeBlock> edit_notice_blocks(const EditSession* session, const std::optional<std::string>& edit_notice,
                                            const std::optional<std::string>& recovery_offer, const fs::path& root) {
  std::vector<NoticeBlock> blocks;
  const std::string name = session ? edited_name(session->path, root) : std::string();
  // The discard prompt comes first, so it is the block most likely to fit whole and be armed. It
  // is shown only while not typing.
  if (session && !session->editing && session->discard_prompt != DiscardPrompt::Off)
    blocks.push_back({fmt::format("Press x again to throw away what you typed into {} and show the file as it is on "
                                  "disk. Any other key keeps it.",
                                  name),
                      NoticeStyle::Warning, NoticeKind::Prompt});
  if (edit_notice) blocks.push_back({*edit_notice, NoticeStyle::Error, NoticeKind::Plain});
  // Without a session, only the general edit notice and the recovery offer apply.
  if (!session) {
    if (recovery_offer) blocks.push_back({*recovery_offer, NoticeStyle::Muted, NoticeKind::Plain});
    return blocks;
  }
  if (const auto& change = session->disk_change) {
    std::string text;
    // A file that could no longer be opened for editing overrides the wording of the warning kind.
    if (session->cannot_edit) {
      text = fmt::format("{} changed on disk into a file nolva cannot edit. {} Nothing here will be written over it; "
                         "leaving the editor shows it as it now is.",
                         name, *session->cannot_edit);
    } else {
      switch (change->warning) {
        case ChangeWarning::SinceTyped:
          text = fmt::format("{} has changed on disk since this text was typed. Saving will be refused once, and only "
                             "a second save writes over that change.",
                             name);
          break;
        case ChangeWarning::SinceOpened:
          text = fmt::format("{} has changed on disk since it was opened here. Saving will be refused once, and only "
                             "a second save writes over that change.",
                             name);
          break;
        case ChangeWarning::ReadBySave:
          switch (change->seen.state) {
            case State::Unknown:
              text = fmt::format("Not saved: {} has changed on disk since it was read, and it is now larger than "
                                 "nolva edits or will not open, so nolva will not write over it.",
                                 name);
              break;
            case State::Absent: {
              const fs::path folder = session->disk_path.parent_path();
              if (save_folder_gone(*session))
                text = fmt::format("Not saved: {} has been deleted since it was read, and so has its directory, {}, "
                                   "which nolva does not make again: saving again fails until that directory is "
                                   "back.",
                                   name, platform::path_to_utf8(folder));
              else
                text = fmt::format("Not saved: {} has been deleted since it was read. Saving again puts it back with "
                                   "this text.",
                                   name);
              break;
            }
            case State::Present:
              text = fmt::format("{} Saving again writes over that version, and over no newer one.",
                                 changed_on_disk_text(name));
              break;
          }
          break;
      }
    }
    blocks.push_back({std::move(text), NoticeStyle::Error, NoticeKind::Disk});
  }
  if (const auto& message = session->message) {
    switch (message->kind) {
      case EditMessage::Kind::SaveFailed:
      case EditMessage::Kind::SavedWithWarning:
        blocks.push_back({message->text, NoticeStyle::Error, NoticeKind::Plain});
        break;
      case EditMessage::Kind::Resumed:
        // The resumed message is worded by whether the session has bytes read from disk, that is,
        // whether the edited file existed when it was opened.
        blocks.push_back({resumed_text(message->text, session->read_bytes.has_value()), NoticeStyle::Muted,
                          NoticeKind::Plain});
        break;
      case EditMessage::Kind::ReadAgain:
        blocks.push_back(
            {fmt::format("{} changed on disk while nothing here was unsaved, so it has been read again.", name),
             NoticeStyle::Muted, NoticeKind::Plain});
        break;
    }
  }
  // A recovery problem is shown in preference to a recovery error; never both.
  if (session->recovery_problem)
    blocks.push_back({*session->recovery_problem, NoticeStyle::Error, NoticeKind::Plain});
  else if (session->recovery_error)
    blocks.push_back({*session->recovery_error, NoticeStyle::Error, NoticeKind::Plain});
  if (session->editing) {
    const auto& buffer = session->editor.buffer;
    if (session->syntax && !session->editor.highlight)
      blocks.push_back({fmt::format("Drawn without colour: {} is larger than the {} KiB nolva highlights.", name, 64),
                        NoticeStyle::Muted, NoticeKind::Plain});
    // A buffer at its byte limit gets the full-file notice, which takes the place of the
    // refused-insert notice.
    if (buffer.stored_size() >= buffer.config().byte_limit)
      blocks.push_back({fmt::format("{} is at the {} KiB nolva will edit and will take nothing more.", name, 512),
                        NoticeStyle::Error, NoticeKind::Plain});
    else if (session->insert_refused)
      blocks.push_back({fmt::format("That would not fit. nolva edits files up to {} KiB, and what will not fit is "
                                    "turned away whole rather than trimmed to the room left, so nothing was added.",
                                    512),
                        NoticeStyle::Error, NoticeKind::Plain});
  }
  return blocks;
}

NoticeRows lay_out_notices(const std::vector<NoticeBlock>& blocks, std::uint16_t width, std::uint16_t height,
                           bool light) {
  NoticeRows out;
  // One row below the notices is kept for the text under them; a zero height leaves no room at
  // all.
  const std::size_t available = height == 0 ? 0 : std::size_t(height) - 1;
  if (width == 0) return out;
  const MarkdownPalette& palette = markdown_palette(light);
  std::size_t total = 0;
  for (const NoticeBlock& block : blocks) {
    tui::Style style;
    switch (block.style) {
      case NoticeStyle::Warning: style = tui::fg(palette.warning).add(tui::Modifier::Bold); break;
      case NoticeStyle::Error: style = tui::fg(palette.caution).add(tui::Modifier::Bold); break;
      case NoticeStyle::Muted: style = tui::fg(palette.muted); break;
    }
    std::vector<tui::Span> spans;
    spans.emplace_back(block.text, style);
    std::vector<tui::Line> rows = wrap_spans(std::move(spans), width, {}, {});
    // The total counts every row of every block, including rows cut off, so a block is marked
    // fitted only if it and all before it fit whole. For example, with 4 rows available and blocks
    // of 2 and 3 rows, the first is fitted. The second is not, though its first 2 rows are still
    // drawn.
    total += rows.size();
    if (total <= available) {
      if (block.kind == NoticeKind::Prompt) out.prompt_fitted = true;
      if (block.kind == NoticeKind::Disk) out.disk_fitted = true;
    }
    for (auto& row : rows) {
      // Rows are capped at the available height and at 65535, so the count fits the 16-bit row
      // numbers used when drawing.
      if (out.rows.size() >= std::min<std::size_t>(available, 65535)) break;
      out.rows.push_back(std::move(row));
    }
  }
  return out;
}

tui::Rect draw_edit_notices(EditSession* session, const std::optional<std::string>& edit_notice,
                            const std::optional<std::string>& recovery_offer, const fs::path& root, bool light,
                            tui::Buffer& buf, tui::Rect area) {
  const NoticeRows laid =
      lay_out_notices(edit_notice_blocks(session, edit_notice, recovery_offer, root), area.width, area.height, light);
  const auto drawn = std::uint16_t(laid.rows.size());
  for (std::uint16_t i = 0; i < drawn; ++i) buf.set_line(area.x, std::uint16_t(area.y + i), laid.rows[i], area.width);
  if (session) {
    // Arming depends on the block being drawn in full, so a prompt or refusal the user could not
    // read never takes effect.
    if (laid.prompt_fitted && session->discard_prompt != DiscardPrompt::Off)
      session->discard_prompt = DiscardPrompt::Shown;
    if (laid.disk_fitted && session->disk_change) session->disk_change->armed = true;
    session->notice_rows = drawn;
  }
  // The drawn rows never exceed height minus one, so the remaining height cannot underflow. A
  // zero-height area draws nothing.
  return tui::Rect{area.x, std::uint16_t(area.y + drawn), area.width, std::uint16_t(area.height - drawn)};
}

}  // namespace nolva::panes::viewer
