// The one text editor of the program: a buffer, its undo history, its layout
// cache, an edit count and the highlight switch, driven by the editor's keys,
// a mouse press and the draw. The files view's edit session and the pad each
// hold one; paging, saving and leaving are theirs.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/buffer.hpp"
#include "editor/layout.hpp"
#include "editor/undo_history.hpp"
#include "nolva_pty/input.hpp"
#include "text/scroll.hpp"

namespace nolva::editor {

// Texts larger than this (counted with single line feeds) are not highlighted.
inline constexpr std::uint64_t kHighlightSizeLimit = 65536;

struct Editor {
  EditBuffer buffer;
  UndoHistory undo;
  LineLayoutCache layout;
  std::uint64_t edit_count = 0;
  bool highlight = true;  // once off, off for good

  Editor(const BufferConfig& config, std::string_view text);
};

struct EditView {
  std::optional<std::uint64_t> scroll_to_line;  // one-shot: show this line at the top
  std::optional<std::pair<std::uint64_t, std::uint64_t>> caret_cell;  // (column, row) in the text area
  ScrollState view_scroll;
  bool follow_caret = false;  // one-shot: scroll the caret into view
};

enum class EditorKeyOutcome : std::uint8_t {
  Edited = 0,
  TooLarge = 1,
  CaretMoved = 2,
  NothingDone = 3,
  NotEditorKey = 255,
};

enum class CaretPlacement : std::uint8_t { AlreadyThere = 0, Moved = 1, Unusable = 2 };

EditorKeyOutcome handle_editor_key(Editor& editor, const pty::KeyEvent& key);
bool undo_edit(Editor& editor);
bool redo_edit(Editor& editor);
// The whole text replaced as one undoable step.
EditorKeyOutcome replace_all_as_edit(Editor& editor, std::string_view text);
// A paste at the caret: its own undo step, never merged with typing.
EditorKeyOutcome paste_as_edit(Editor& editor, std::string_view text);
void note_text_change(Editor& editor);

// Places the caret at a cell of the text area (row within the view).
CaretPlacement caret_from_screen(EditView& view, Editor& editor, std::uint64_t row, std::uint64_t column);
// Settles the shown rows and the terminal cursor for a draw of `height` rows.
std::vector<VisibleRow> scroll_caret_into_view(EditView& view, Editor& editor, std::uint64_t height);

}  // namespace nolva::editor
