/*
 * Turns keys, pastes, whole-text replacements and mouse presses into changes of an Editor's buffer
 * and caret, and settles the scroll position before each draw. Every text change goes through
 * apply_edit, which hands the buffer's EditRecord to the undo history with the carets before and
 * after, then note_text_change bumps edit_count. The layout cache compares its own edit count with
 * that number, so caret_from_screen refuses, and scroll_caret_into_view places no cursor, until
 * the layout has been rebuilt for the current text.
 */
#include "editor/editor.hpp"

#include <algorithm>

namespace nolva::editor {

namespace {

using pty::KeyCode;
using pty::KeyModifiers;

// Runs one buffer operation as an undoable edit of `kind`.
template <typename Op>
bool apply_edit(Editor& editor, EditKind kind, Op op) {
  // Taken before the operation, since the undo entry records where the caret stood before the
  // change.
  const Position before = editor.buffer.caret();
  // A refused operation leaves no undo entry and does not bump edit_count, so the layout stays
  // current.
  if (!op(editor.buffer)) return false;
  // take_last_edit empties the buffer's slot, so each record reaches the undo history once.
  if (auto record = editor.buffer.take_last_edit()) {
    editor.undo.record_edit(kind, std::move(*record), before, editor.buffer.caret());
  }
  // Runs whenever the operation reported a change, with or without a record.
  note_text_change(editor);
  return true;
}

EditorKeyOutcome inserted_or_too_large(bool changed) {
  return changed ? EditorKeyOutcome::Edited : EditorKeyOutcome::TooLarge;
}

EditorKeyOutcome moved_or_not(bool moved) {
  return moved ? EditorKeyOutcome::CaretMoved : EditorKeyOutcome::NothingDone;
}

// Horizontal moves cross line ends; vertical moves aim at the goal column, which set_caret would
// otherwise reset to the clamped column.
EditorKeyOutcome caret_key(Editor& editor, KeyCode code) {
  EditBuffer& b = editor.buffer;
  // Breaks the undo run before any move, even one that goes nowhere.
  editor.undo.break_run();
  const Position c = b.caret();
  const std::uint64_t last_line = b.lines().size() - 1;
  switch (code) {
    case KeyCode::Left:
      if (c.column > 0) {
        b.set_caret(c.line, c.column - 1);
      } else if (c.line > 0) {
        b.set_caret(c.line - 1, b.line_chars(c.line - 1));
      } else {
        // At the very start the goal column still drops to 0, as after a move left.
        b.set_goal_column(0);
        return EditorKeyOutcome::NothingDone;
      }
      return EditorKeyOutcome::CaretMoved;
    case KeyCode::Right:
      if (c.column < b.line_chars(c.line)) {
        b.set_caret(c.line, c.column + 1);
      } else if (c.line < last_line) {
        b.set_caret(c.line + 1, 0);
      } else {
        // At the very end the goal column becomes the caret's column, so a later Up or Down aims
        // there.
        b.set_goal_column(c.column);
        return EditorKeyOutcome::NothingDone;
      }
      return EditorKeyOutcome::CaretMoved;
    case KeyCode::Up:
    case KeyCode::Down: {
      if (code == KeyCode::Up ? c.line == 0 : c.line == last_line) return EditorKeyOutcome::NothingDone;
      const std::uint64_t line = code == KeyCode::Up ? c.line - 1 : c.line + 1;
      const std::uint64_t goal = b.goal_column();
      // Example: goal 10 on a 3-character line puts the caret at column 3; the goal is then
      // restored, so a following 20-character line gets column 10 again.
      b.set_caret(line, std::min(goal, b.line_chars(line)));
      b.set_goal_column(goal);
      return EditorKeyOutcome::CaretMoved;
    }
    case KeyCode::Home:
      b.set_caret(c.line, 0);
      // Compared with the column from before the move, since set_caret has already run.
      return moved_or_not(c.column != 0);
    case KeyCode::End: {
      const std::uint64_t end = b.line_chars(c.line);
      b.set_caret(c.line, end);
      return moved_or_not(c.column != end);
    }
    default:
      return EditorKeyOutcome::NotEditorKey;
  }
}

// Matches the letter in either case: for 'y', lower - 'a' + 'A' is 'Y'.
bool is_letter(char32_t c, char32_t lower) { return c == lower || c == lower - 'a' + 'A'; }

}  // namespace

// The highlight initialiser reads buffer, which works because buffer is declared before highlight
// in Editor and so is initialised first; a text over kHighlightSizeLimit starts unhighlighted.
Editor::Editor(const BufferConfig& config, std::string_view text)
    : buffer(EditBuffer::set_text(config, text)),
      undo(kMaxUndoEntries, config.byte_limit),
      highlight(buffer.text_size() <= kHighlightSizeLimit) {}

void note_text_change(Editor& editor) {
  ++editor.edit_count;
  // Only ever turns highlighting off; shrinking the text again does not turn it back on.
  if (editor.highlight && editor.buffer.text_size() > kHighlightSizeLimit) editor.highlight = false;
}

bool undo_edit(Editor& editor) {
  if (!editor.undo.undo(editor.buffer)) return false;
  note_text_change(editor);
  return true;
}

bool redo_edit(Editor& editor) {
  if (!editor.undo.redo(editor.buffer)) return false;
  note_text_change(editor);
  return true;
}

EditorKeyOutcome replace_all_as_edit(Editor& editor, std::string_view text) {
  ReplaceOutcome outcome = ReplaceOutcome::SameText;
  // Only Replaced counts as a change, so SameText and TooLarge leave no undo entry and no new edit
  // count; the outcome is captured for the caller.
  apply_edit(editor, EditKind::Other, [&](EditBuffer& b) {
    outcome = b.replace_all(text);
    return outcome == ReplaceOutcome::Replaced;
  });
  switch (outcome) {
    case ReplaceOutcome::Replaced: return EditorKeyOutcome::Edited;
    case ReplaceOutcome::TooLarge: return EditorKeyOutcome::TooLarge;
    case ReplaceOutcome::SameText: break;
  }
  return EditorKeyOutcome::NothingDone;
}

EditorKeyOutcome paste_as_edit(Editor& editor, std::string_view text) {
  // An empty paste changes nothing; it is no reason for a does-not-fit notice.
  if (text.empty()) return EditorKeyOutcome::NothingDone;
  return inserted_or_too_large(
      apply_edit(editor, EditKind::Other, [&](EditBuffer& b) { return b.insert_text(text); }));
}

EditorKeyOutcome handle_editor_key(Editor& editor, const pty::KeyEvent& key) {
  const bool ctrl = has(key.modifiers, KeyModifiers::Control);
  const bool alt = has(key.modifiers, KeyModifiers::Alt);
  const bool shift = has(key.modifiers, KeyModifiers::Shift);

  if (key.code == KeyCode::Char) {
    if (ctrl && !alt) {
      // Redo is tested before undo because Ctrl+Shift+Z would also pass the plain Ctrl+Z test.
      if (is_letter(key.ch, 'y') || (is_letter(key.ch, 'z') && shift)) {
        return redo_edit(editor) ? EditorKeyOutcome::Edited : EditorKeyOutcome::NothingDone;
      }
      if (is_letter(key.ch, 'z')) {
        return undo_edit(editor) ? EditorKeyOutcome::Edited : EditorKeyOutcome::NothingDone;
      }
    }
    // With exactly one of Ctrl and Alt the key is left to the caller; with both or neither the
    // character is typed, so Ctrl+Alt+Z types 'z'.
    if (ctrl != alt) return EditorKeyOutcome::NotEditorKey;
    return inserted_or_too_large(
        apply_edit(editor, EditKind::Typing, [&](EditBuffer& b) { return b.type_char(key.ch); }));
  }
  if (ctrl || alt) return EditorKeyOutcome::NotEditorKey;

  switch (key.code) {
    case KeyCode::Backspace:
      // A failed delete means there was nothing to delete, so it reports NothingDone, unlike a
      // failed insertion, which reports TooLarge.
      return apply_edit(editor, EditKind::DeleteBackward, [](EditBuffer& b) { return b.delete_backward(); })
                 ? EditorKeyOutcome::Edited
                 : EditorKeyOutcome::NothingDone;
    case KeyCode::Delete:
      return apply_edit(editor, EditKind::DeleteForward, [](EditBuffer& b) { return b.delete_forward(); })
                 ? EditorKeyOutcome::Edited
                 : EditorKeyOutcome::NothingDone;
    case KeyCode::Enter:
      return inserted_or_too_large(
          apply_edit(editor, EditKind::Typing, [](EditBuffer& b) { return b.insert_newline(); }));
    case KeyCode::Tab: {
      const BufferConfig& config = editor.buffer.config();
      // Spaces and ExpandTabs both insert tab_width spaces; with tab_width 2 the text is two
      // spaces.
      const std::string text = config.tab_mode == TabMode::Tabs ? std::string("\t")
                                                                : std::string(config.tab_width, ' ');
      return inserted_or_too_large(
          apply_edit(editor, EditKind::Typing, [&](EditBuffer& b) { return b.insert_text(text); }));
    }
    case KeyCode::Left:
    case KeyCode::Right:
    case KeyCode::Up:
    case KeyCode::Down:
    case KeyCode::Home:
    case KeyCode::End:
      return caret_key(editor, key.code);
    default:
      return EditorKeyOutcome::NotEditorKey;
  }
}

CaretPlacement caret_from_screen(EditView& view, Editor& editor, std::uint64_t row, std::uint64_t column) {
  LineLayoutCache& layout = editor.layout;
  // A stale layout, its edit count behind the editor's, or a column past the text width would map
  // the cell to the wrong place.
  if (!layout.laid_out() || layout.edit_count() != editor.edit_count || column >= layout.width()) {
    return CaretPlacement::Unusable;
  }
  // row counts within the view, so adding the scroll top makes it a row of the whole layout.
  const std::optional<Position> target = layout.row_to_caret(view.view_scroll.top + row, column);
  if (!target) return CaretPlacement::Unusable;
  editor.undo.break_run();
  const Position before = editor.buffer.caret();
  editor.buffer.set_caret(target->line, target->column);
  // Compared after set_caret's clamping, so a press past a line's end that clamps onto the caret's
  // own place reports AlreadyThere.
  return editor.buffer.caret() == before ? CaretPlacement::AlreadyThere : CaretPlacement::Moved;
}

std::vector<VisibleRow> scroll_caret_into_view(EditView& view, Editor& editor, std::uint64_t height) {
  LineLayoutCache& layout = editor.layout;
  const bool current = layout.laid_out() && layout.edit_count() == editor.edit_count;
  ScrollState& scroll = view.view_scroll;
  // The length uses the layout's row count even when the layout is stale.
  scroll.len = layout.laid_out() ? layout.total_rows() : 0;
  scroll.height = height;
  const std::uint64_t largest_top = scroll.max_top();
  scroll.top = std::min<std::uint64_t>(scroll.top, largest_top);

  // Consumed on every draw, whether or not the line exists; when honoured it cancels caret
  // following for this draw.
  if (const auto line = std::exchange(view.scroll_to_line, std::nullopt)) {
    if (layout.laid_out() && *line < layout.line_count()) {
      scroll.top = std::min<std::uint64_t>(layout.first_row(*line), largest_top);
      view.follow_caret = false;
    }
  }
  const Position caret = editor.buffer.caret();
  // follow_caret is consumed each draw too, but the caret is followed only when the layout is
  // current.
  if (std::exchange(view.follow_caret, false) && current) {
    if (const auto at = layout.caret_to_row(caret.line, caret.column)) {
      const std::uint64_t row = at->first;
      if (row < scroll.top) scroll.top = row;
      // Example: height 10, top 0 and the caret on row 15 give top 6, showing the caret on the
      // view's last row.
      if (height != 0 && row >= scroll.top + height) scroll.top = row + 1 - height;
      scroll.top = std::min<std::uint64_t>(scroll.top, largest_top);
    }
  }
  // Rows are drawn even from a stale layout; only the terminal cursor is left out.
  std::vector<VisibleRow> rows = layout.highlight_visible(scroll.top, height);
  view.caret_cell.reset();
  if (current) {
    if (const auto at = layout.caret_to_row(caret.line, caret.column)) {
      if (at->first >= scroll.top && at->first < scroll.top + height) {
        // Stored as (display column, row within the view); it stays empty when the caret row is
        // off screen.
        view.caret_cell = std::pair{at->second, at->first - scroll.top};
      }
    }
  }
  return rows;
}

}  // namespace nolva::editor
