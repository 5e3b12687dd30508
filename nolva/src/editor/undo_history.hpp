// The undo and redo steps of one editor: typing, Backspace and Delete runs
// merged a word or a run at a time, versions that make "unsaved" a comparison
// with the saved version, and caps on steps and bytes. Applies steps to an
// EditBuffer; takes the records the buffer hands out, never makes its own.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "editor/buffer.hpp"

namespace nolva::editor {

enum class EditKind : std::uint8_t { Typing = 0, DeleteBackward = 1, DeleteForward = 2, Other = 3 };
inline constexpr std::uint8_t kNoKind = 255;

struct UndoEntry {
  EditRecord record;
  std::uint64_t version = 0;
  Position caret_before;
  Position caret_after;
};

inline constexpr std::uint64_t kMaxUndoEntries = 1000;

// True when a typing run must break between `previous` and `next`: the
// earlier text ends in a non-word character and the new one starts a word.
bool begins_new_word(std::string_view previous, std::string_view next);

class UndoHistory {
 public:
  UndoHistory() = default;
  // `max_bytes` is four times the buffer's byte limit, saturating.
  UndoHistory(std::uint64_t max_entries, std::uint64_t byte_limit);

  void record_edit(EditKind kind, EditRecord record, Position before, Position after);
  bool undo(EditBuffer& buffer);
  bool redo(EditBuffer& buffer);
  std::uint64_t current_version() const;
  bool is_clean() const { return current_version() == saved_version_; }
  void mark_saved();
  void break_run() { last_kind_ = kNoKind; }

  const std::deque<UndoEntry>& undo_entries() const { return undo_entries_; }
  const std::vector<UndoEntry>& redo_entries() const { return redo_entries_; }
  std::uint64_t stored_bytes() const { return stored_bytes_; }
  std::uint64_t max_entries() const { return max_entries_; }
  std::uint64_t max_bytes() const { return max_bytes_; }
  std::uint64_t base_version() const { return base_version_; }
  std::uint64_t saved_version() const { return saved_version_; }

 private:
  bool merge(EditKind kind, const EditRecord& record, Position after);

  std::deque<UndoEntry> undo_entries_;
  std::vector<UndoEntry> redo_entries_;  // the next to redo at the back
  std::uint64_t stored_bytes_ = 0;
  std::uint64_t max_entries_ = kMaxUndoEntries;
  std::uint64_t max_bytes_ = 4 * kFileByteLimit;
  std::uint64_t next_version_ = 1;
  std::uint64_t base_version_ = 0;
  std::uint64_t saved_version_ = 0;
  std::uint8_t last_kind_ = kNoKind;
};

}  // namespace nolva::editor
