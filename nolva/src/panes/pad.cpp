/*
 * Methods of the scratch pad pane, which edits a workspace note held in a pad::PadStore. The store
 * is read lazily: the first key, paste or render calls load, which sweeps leftover temporaries and
 * then reads the file. Edits go through the editor, and note_text_edit stamps the unsaved times
 * that tick checks before it saves. Render draws red notices at the top, then either the editor's
 * rows or a cached markdown rendering, then the scrollbar, and a welcome text when the pad is
 * empty. Toggling with alt+t keeps the scroll position in proportion between the two views.
 */
#include "panes/pad.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "disk/recovery.hpp"
#include "panes/key_chords.hpp"
#include "panes/viewer/highlight.hpp"
#include "panes/viewer/markdown.hpp"
#include "panes/viewer/markdown_palette.hpp"
#include "platform/env.hpp"
#include "platform/path_text.hpp"
#include "text.hpp"
#include "text/scroll.hpp"

namespace nolva::panes {

namespace {

using pty::KeyCode;
using pty::KeyModifiers;

// Shown first among the notices when the store has no path, which happens when new_pad_pane found
// no profile folder.
std::string no_profile_notice() {
  return fmt::format(
      "nolva has nowhere in your profile to keep this pad: nothing absolute is set for {}. Nothing typed here will be "
      "saved, so copy anything worth keeping before you close it.",
      platform::profile_dir_variables());
}
constexpr std::string_view kFull =
    "The pad is full at 64 KiB and will take nothing more. Move some of what is here somewhere else to make room.";
constexpr std::string_view kRefused =
    "That would not fit. The pad holds 64 KiB, and what will not fit is turned away whole rather than trimmed to the "
    "room left, so nothing was added.";
constexpr std::string_view kWelcome =
    "This is the scratch pad. Write here while the agent is working; what you type is kept for this workspace and is "
    "waiting the next time you open it here.\n\nalt+t shows it rendered as markdown, and brings you back. In the "
    "rendering, t on its own does the same, because nothing there is being typed into.\n\nesc hands focus back to "
    "the agent.";

// Scrolling that changed nothing reports Ignored, so the caller can tell a dead key from one that
// needs a redraw.
KeyOutcome scrolled(ScrollMove move) { return move == ScrollMove::Moved ? KeyOutcome::Handled : KeyOutcome::Ignored; }

// Draws lines from index `from` until the area or the lines run out. For example, 5 lines, from 3,
// height 4 draws only 2 rows.
void draw_lines(tui::Buffer& buf, const std::vector<tui::Line>& lines, std::size_t from, tui::Rect area) {
  for (std::uint16_t i = 0; i < area.height && from + i < lines.size(); ++i)
    buf.set_line(area.x, std::uint16_t(area.y + i), lines[from + i], area.width);
}

}  // namespace

// pad_file_path gives no path without a profile, so that pad keeps nothing and says so.
PadPane new_pad_pane(std::filesystem::path dir, Theme theme, const sync::Clock& clock) {
  auto file = pad::pad_file_path(platform::profile_dir(), dir);
  return PadPane(std::move(dir), std::move(file), theme, clock);
}

PadPane::PadPane(std::filesystem::path dir, std::optional<std::filesystem::path> file, Theme theme,
                 const sync::Clock& clock)
    : dir_(std::move(dir)), clock_(&clock), store_(pad::new_pad_store(std::move(file))),
      light_(theme == Theme::Light) {}

// The file is read at first use; the caret it leaves at the end of a long
// text is brought into view, so the first key types where it can be seen.
void PadPane::load() {
  // load_pad_text sets loaded itself, so this guard also keeps the leftover sweep to a single run.
  if (store_.loaded) return;
  pad::sweep_pad_leftovers(store_, disk::drafts_dir(), dir_, *clock_);
  pad::load_pad_text(store_);
  view_.follow_caret = true;
}

void PadPane::note_text_edit() {
  // The version bump makes render rebuild its cached markdown rendering.
  ++store_.version;
  // A clean undo history means the text matches the last save, so nothing is unsaved and the old
  // save notice no longer applies.
  if (store_.editor.undo.is_clean()) {
    store_.unsaved_since.reset();
    store_.notice.reset();
  } else {
    // unsaved_first marks the start of a run of unsaved edits and is set only at its start.
    // unsaved_since moves with every edit. pad_save_due saves after a pause or after long steady
    // typing.
    if (!store_.unsaved_since) store_.unsaved_first = clock_->now();
    store_.unsaved_since = clock_->now();
  }
  // Any accepted edit clears the refused notice.
  refused_ = false;
  view_.follow_caret = true;
}

bool PadPane::tick() {
  const sync::Instant now = clock_->now();
  // Taken before the save so the pending flag is consumed on every tick, even when the
  // short-circuit skips nothing.
  const bool colour_more = store_.editor.layout.take_highlight_pending();
  // save_pad reports whether the notice changed; either that or more colouring asks for a redraw.
  return (pad::pad_save_due(store_, now) && pad::save_pad(store_, now)) || colour_more;
}

void PadPane::keep_before_closing() {
  // keep_unsaved_text returns early when this save succeeded, so a recovery copy is written only
  // when the save failed.
  if (!store_.unsaved_since) return;
  save();
  pad::keep_unsaved_text(store_, disk::drafts_dir(), dir_, *clock_);
}

PaneResult<KeyOutcome> PadPane::handle_key(const pty::KeyEvent& key) {
  load();
  const bool ctrl = has(key.modifiers, KeyModifiers::Control);
  const bool alt = has(key.modifiers, KeyModifiers::Alt);
  // Ctrl+S ends the undo run even with nothing to save. Handled is returned only when the save
  // changed the shown notice.
  if (is_letter(key, 's') && ctrl && !alt) {
    store_.editor.undo.break_run();
    if (!store_.unsaved_since) return KeyOutcome::Ignored;
    return save() ? KeyOutcome::Handled : KeyOutcome::Ignored;
  }
  ScrollState& scroll = view_.view_scroll;
  // The rendered view takes no typing: plain or Alt t goes back to editing, and every other key
  // only scrolls.
  if (rendered_) {
    if (is_letter(key, 't') && (!ctrl || alt)) {
      view_.follow_caret = true;
      // Cancels a proportional restore that no render has applied yet.
      restore_scroll_ = false;
      rendered_ = false;
      return KeyOutcome::Handled;
    }
    return scrolled(scroll_by_key(scroll, key));
  }
  if (is_letter(key, 't') && alt) {
    // Saves the editor's top and its furthest top, so render can place the rendering at the same
    // fraction of its length.
    restore_top_ = scroll.top;
    restore_last_top_ = scroll.max_top();
    restore_scroll_ = true;
    rendered_ = true;
    return KeyOutcome::Handled;
  }
  switch (editor::handle_editor_key(store_.editor, key)) {
    case editor::EditorKeyOutcome::Edited:
      note_text_edit();
      return KeyOutcome::Handled;
    case editor::EditorKeyOutcome::TooLarge:
      // The text stays as it was; the flag only brings up the kRefused notice.
      refused_ = true;
      return KeyOutcome::Handled;
    case editor::EditorKeyOutcome::CaretMoved:
      view_.follow_caret = true;
      return KeyOutcome::Handled;
    case editor::EditorKeyOutcome::NothingDone: return KeyOutcome::Ignored;
    case editor::EditorKeyOutcome::NotEditorKey: break;
  }
  // Page keys scroll the view without moving the caret.
  if (key.code == KeyCode::PageUp || key.code == KeyCode::PageDown) return scrolled(scroll_by_key(scroll, key));
  return KeyOutcome::Ignored;
}

PaneResult<KeyOutcome> PadPane::handle_mouse(const pty::MouseEvent& mouse) {
  ScrollState& scroll = view_.view_scroll;
  const std::size_t before = scroll.top;
  switch (mouse.kind) {
    case pty::MouseEventKind::ScrollDown:
      scroll.top = std::min(scroll.top + kWheelRows, scroll.max_top());
      return scroll.top != before ? KeyOutcome::Handled : KeyOutcome::Ignored;
    case pty::MouseEventKind::ScrollUp:
      // Guards unsigned underflow. For example, top 2 with a larger wheel step goes to 0 rather
      // than wrapping.
      scroll.top = std::min(scroll.top > kWheelRows ? scroll.top - kWheelRows : 0, scroll.max_top());
      return scroll.top != before ? KeyOutcome::Handled : KeyOutcome::Ignored;
    case pty::MouseEventKind::Down:
      // Clicks in the rendered view or on notice rows place no caret. Rows are shifted by
      // notice_rows_ into the editor's coordinates.
      if (mouse.button != pty::MouseButton::Left || rendered_ || mouse.row < notice_rows_) return KeyOutcome::Ignored;
      if (editor::caret_from_screen(view_, store_.editor, mouse.row - notice_rows_, mouse.column) !=
          editor::CaretPlacement::Moved)
        return KeyOutcome::Ignored;
      view_.follow_caret = true;
      return KeyOutcome::Handled;
    default: return KeyOutcome::Ignored;
  }
}

PaneResult<KeyOutcome> PadPane::scroll_key(const pty::KeyEvent& key) {
  return scrolled(scroll_by_key(view_.view_scroll, key));
}

PaneResult<KeyOutcome> PadPane::paste(std::string_view text) {
  load();
  // A refused paste still counts as Handled, because the refusal notice must be drawn.
  if (rendered_ || text.empty()) return KeyOutcome::Ignored;
  if (editor::paste_as_edit(store_.editor, text) == editor::EditorKeyOutcome::Edited)
    note_text_edit();
  else
    refused_ = true;
  return KeyOutcome::Handled;
}

std::vector<std::string> PadPane::notices() const {
  const std::string path = store_.path ? platform::path_to_utf8(*store_.path) : std::string("the pad file");
  std::vector<std::string> out;
  if (!store_.path) out.push_back(no_profile_notice());
  if (store_.cut)
    out.push_back(fmt::format(
        "nolva could not fit {} in the pad: this is the first 64 KiB of what is in it and there is more. Nothing "
        "will be saved this session, because writing what is here would delete the rest of that file.",
        path));
  if (store_.unreadable)
    out.push_back(fmt::format(
        "{} is there and nolva could not read it, so this pad has opened empty. Nothing will be saved this session, "
        "because writing what is here would replace a file nolva has never seen — check whether another program "
        "has it open.",
        path));
  if (store_.notice) out.push_back(*store_.notice);
  if (store_.kept_copy)
    out.push_back(fmt::format("A copy of what is here is kept in {} until the pad is saved.",
                              platform::path_to_utf8(*store_.kept_copy)));
  // A full pad shows kFull in place of kRefused, since every further edit would be refused anyway.
  if (store_.editor.buffer.text_size() >= pad::kPadLimit)
    out.emplace_back(kFull);
  else if (refused_)
    out.emplace_back(kRefused);
  return out;
}

void PadPane::render(tui::Frame& frame, tui::Rect area) {
  // Reset before the empty-area return, so no stale caret or click offset outlives a hidden pane.
  area_ = area;
  caret_.reset();
  notice_rows_ = 0;
  if (area.is_empty()) return;
  load();
  tui::Buffer& buf = frame.buffer;
  const auto& palette = viewer::markdown_palette(light_);
  buf.set_style(area, tui::Style{}.fg_(palette.text).bg_(palette.background));

  std::vector<tui::Line> notice_lines;
  const tui::Style notice_style = tui::Style{}.fg_(tui::colors::Red).add(tui::Modifier::Bold);
  for (const std::string& text : notices())
    for (auto& line : split_lines(text, area.width, notice_style)) notice_lines.push_back(std::move(line));
  // Capped at height minus one so at least one row is left for the text; the area is known
  // non-empty here.
  notice_rows_ = std::uint16_t(std::min<std::size_t>(notice_lines.size(), area.height - 1u));
  draw_lines(buf, notice_lines, 0, tui::Rect{area.x, area.y, area.width, notice_rows_});

  // Areas at least 24 columns wide give their last column up from the text.
  const tui::Rect rows{area.x, std::uint16_t(area.y + notice_rows_),
                       std::uint16_t(area.width >= 24 ? area.width - 1 : area.width),
                       std::uint16_t(area.height - notice_rows_)};
  ScrollState& scroll = view_.view_scroll;
  if (rendered_) {
    // The rendering is rebuilt only when the text version, the width or the theme has changed
    // since it was last made.
    if (!rendering_ || rendering_version_ != store_.version || rendering_width_ != rows.width ||
        rendering_light_ != light_) {
      rendering_ = viewer::render_markdown(store_.editor.buffer.text(), rows.width, light_).lines;
      rendering_version_ = store_.version;
      rendering_width_ = rows.width;
      rendering_light_ = light_;
    }
    scroll.len = rendering_->size();
    scroll.height = rows.height;
    // The rendering may have shrunk since the last scroll, so top is clamped to the new furthest
    // top.
    scroll.top = std::min(scroll.top, scroll.max_top());
    if (std::exchange(restore_scroll_, false)) {
      const std::uint64_t last = scroll.max_top();
      // Keeps the same fraction. For example, editor top 50 of 100 with a rendered furthest top of
      // 40 gives 20. An editor that could not scroll gives 0.
      scroll.top = restore_last_top_ == 0 ? 0 : std::min<std::uint64_t>(last * restore_top_ / restore_last_top_, last);
    }
    draw_lines(buf, *rendering_, scroll.top, rows);
  } else {
    editor::Editor& ed = store_.editor;
    ed.layout.set_clock(*clock_);
    ed.layout.relayout(ed.buffer.lines(), ed.edit_count, rows.width, viewer::syntax_for_token("markdown"),
                       light_ ? 1 : 0, ed.highlight);
    std::vector<editor::VisibleRow> visible = editor::scroll_caret_into_view(view_, ed, rows.height);
    for (std::uint16_t i = 0; i < rows.height && i < visible.size(); ++i)
      buf.set_line(rows.x, std::uint16_t(rows.y + i), visible[i].row, rows.width);
    // The caret row is moved down past the notice rows.
    if (view_.caret_cell)
      caret_ = std::pair{std::uint16_t(view_.caret_cell->first),
                         std::uint16_t(view_.caret_cell->second + notice_rows_)};
  }
  draw_scrollbar(scroll, buf, tui::Rect{area.x, rows.y, area.width, rows.height});

  const auto& lines = store_.editor.buffer.lines();
  // An empty buffer is a single empty line. The welcome starts one row down in the editor, leaving
  // the caret's row clear.
  if (lines.size() == 1 && lines.front().empty()) {
    const std::uint16_t first = rendered_ ? 0 : 1;
    if (first < rows.height) {
      auto welcome = split_lines(kWelcome, rows.width, tui::Style{}.fg_(palette.muted));
      draw_lines(buf, welcome, 0,
                 tui::Rect{rows.x, std::uint16_t(rows.y + first), rows.width, std::uint16_t(rows.height - first)});
    }
  }
}

}  // namespace nolva::panes
