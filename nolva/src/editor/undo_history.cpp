/*
 * Keeps one editor's undo and redo steps. record_edit empties the redo stack, then either grows
 * the newest step, when the edit continues its run, or pushes a new versioned step, and finally
 * drops the oldest steps past the caps. undo and redo move one step between the stacks, replay it
 * on the EditBuffer and end the run. stored_bytes_ counts the text held on both stacks.
 */
#include "editor/undo_history.hpp"

#include <limits>
#include <utility>

#include <utf8proc.h>

#include "editor/chars.hpp"

namespace nolva::editor {

namespace {

std::uint64_t entry_bytes(const UndoEntry& e) {
  return e.record.removed.size() + e.record.inserted.size();
}

// Letters and numbers of any script, and the underscore, are word characters; values past U+10FFFF
// are refused before utf8proc is asked.
bool is_word_char(char32_t c) {
  if (c == '_') return true;
  if (c > 0x10FFFF) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

// The text must not be empty. Steps back over at most three continuation bytes to where the last
// character should begin; if what decodes there does not end at the text's end, U+FFFD stands in,
// and it is no word character.
char32_t last_char(std::string_view text) {
  std::size_t at = text.size() - 1;
  for (int back = 0; back < 3 && at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; ++back) --at;
  const DecodedChar d = decode_char(text, at);
  return at + d.len == text.size() ? d.code : 0xFFFD;
}

Position end_of(std::uint64_t line, std::uint64_t column, std::string_view text) {
  return end_position(line, column, text);
}

// Replaces the text an entry put in by what it took out (backwards, for an
// undo) or the other way round (a redo), and puts the caret where it was.
void apply_entry(const UndoEntry& entry, EditBuffer& buffer, bool backwards) {
  const EditRecord& r = entry.record;
  const std::string& present = backwards ? r.inserted : r.removed;
  const std::string& wanted = backwards ? r.removed : r.inserted;
  const Position end = end_position(r.start_line, r.start_column, present);
  buffer.replace_range(r.start_line, r.start_column, end.line, end.column, wanted);
  const Position caret = backwards ? entry.caret_before : entry.caret_after;
  buffer.set_caret(caret.line, caret.column);
}
}  // namespace

// Example: typing "hello world" a key at a time, "hello " stays one step (the space joins the word
// before it), and the "w" after the space starts a new one.
bool begins_new_word(std::string_view previous, std::string_view next) {
  if (previous.empty() || next.empty()) return false;
  return !is_word_char(last_char(previous)) && is_word_char(decode_char(next, 0).code);
}

// A byte limit over a quarter of the range would overflow when multiplied by four, so the cap
// saturates at the maximum instead.
UndoHistory::UndoHistory(std::uint64_t max_entries, std::uint64_t byte_limit)
    : max_entries_(max_entries),
      max_bytes_(byte_limit > std::numeric_limits<std::uint64_t>::max() / 4
                     ? std::numeric_limits<std::uint64_t>::max()
                     : byte_limit * 4) {}

std::uint64_t UndoHistory::current_version() const {
  return undo_entries_.empty() ? base_version_ : undo_entries_.back().version;
}

void UndoHistory::mark_saved() {
  saved_version_ = current_version();
  break_run();
}

bool UndoHistory::merge(EditKind kind, const EditRecord& record, Position after) {
  if (kind == EditKind::Other || std::uint8_t(kind) != last_kind_ || undo_entries_.empty()) return false;
  UndoEntry& newest = undo_entries_.back();
  // Growing the step that was saved would change the text without changing the version, and
  // is_clean would still report the text as saved.
  if (newest.version == saved_version_) return false;
  EditRecord& old = newest.record;
  switch (kind) {
    case EditKind::Typing: {
      if (!old.removed.empty() || !record.removed.empty()) return false;
      if (end_of(old.start_line, old.start_column, old.inserted) !=
          Position{record.start_line, record.start_column}) {
        return false;
      }
      if (begins_new_word(old.inserted, record.inserted)) return false;
      old.inserted += record.inserted;
      stored_bytes_ += record.inserted.size();
      break;
    }
    case EditKind::DeleteBackward: {
      if (!old.inserted.empty() || !record.inserted.empty()) return false;
      // Example: a Backspace removed "c" with start (0,4); the next one removes "b" with start
      // (0,3). "b" ends at (0,4), the old start, so the step becomes "bc" from (0,3).
      if (end_of(record.start_line, record.start_column, record.removed) !=
          Position{old.start_line, old.start_column}) {
        return false;
      }
      old.removed.insert(0, record.removed);
      old.start_line = record.start_line;
      old.start_column = record.start_column;
      stored_bytes_ += record.removed.size();
      break;
    }
    case EditKind::DeleteForward: {
      if (!old.inserted.empty() || !record.inserted.empty()) return false;
      if (old.start_line != record.start_line || old.start_column != record.start_column) return false;
      old.removed += record.removed;
      stored_bytes_ += record.removed.size();
      break;
    }
    case EditKind::Other:
      return false;
  }
  newest.caret_after = after;
  return true;
}

void UndoHistory::record_edit(EditKind kind, EditRecord record, Position before, Position after) {
  // A new edit makes every redo step unreachable, so their bytes leave the count with them.
  for (const auto& e : redo_entries_) stored_bytes_ -= entry_bytes(e);
  redo_entries_.clear();
  if (!merge(kind, record, after)) {
    UndoEntry entry{std::move(record), next_version_++, before, after};
    stored_bytes_ += entry_bytes(entry);
    undo_entries_.push_back(std::move(entry));
  }
  // Other never merges and also ends any run, so the next edit, of whatever kind, gets a step of
  // its own.
  last_kind_ = kind == EditKind::Other ? kNoKind : std::uint8_t(kind);
  // The newest step is kept even when it alone is over the byte cap. Each dropped step's version
  // becomes the base, so undoing everything left still reports the version the text then has.
  while (undo_entries_.size() > 1 &&
         (undo_entries_.size() > max_entries_ || stored_bytes_ > max_bytes_)) {
    stored_bytes_ -= entry_bytes(undo_entries_.front());
    base_version_ = undo_entries_.front().version;
    undo_entries_.pop_front();
  }
}

bool UndoHistory::undo(EditBuffer& buffer) {
  if (undo_entries_.empty()) return false;
  UndoEntry entry = std::move(undo_entries_.back());
  undo_entries_.pop_back();
  apply_entry(entry, buffer, /*backwards=*/true);
  redo_entries_.push_back(std::move(entry));
  break_run();
  return true;
}

bool UndoHistory::redo(EditBuffer& buffer) {
  if (redo_entries_.empty()) return false;
  UndoEntry entry = std::move(redo_entries_.back());
  redo_entries_.pop_back();
  apply_entry(entry, buffer, /*backwards=*/false);
  undo_entries_.push_back(std::move(entry));
  break_run();
  return true;
}

}  // namespace nolva::editor
