// The editor's text as lines with a caret, and every change made to it. Knows
// the size the text takes once stored (line breaks of the file's kind, a
// byte-order mark) and refuses insertions past its byte limit; each change
// comes back as an EditRecord for the undo history, which lives elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nolva::editor {

enum class TabMode : std::uint8_t { Tabs = 0, Spaces = 1, ExpandTabs = 2 };

struct BufferConfig {
  TabMode tab_mode = TabMode::Spaces;
  std::uint64_t tab_width = 2;
  std::uint64_t byte_limit = 524288;
  std::uint64_t separator_len = 1;  // bytes of one stored line break
  std::uint64_t extra_bytes = 0;    // stored bytes besides the lines (a byte-order mark)
};

inline constexpr std::uint64_t kFileByteLimit = 524288;
inline constexpr std::uint64_t kPadByteLimit = 65536;

struct Position {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// One change: what was taken out and put in at a start position; line breaks
// are single line feeds in both texts.
struct EditRecord {
  std::string removed;
  std::string inserted;
  std::uint64_t start_line = 0;
  std::uint64_t start_column = 0;
  friend bool operator==(const EditRecord&, const EditRecord&) = default;
};

enum class ReplaceOutcome : std::uint8_t { SameText = 0, Replaced = 1, TooLarge = 2 };

// CR LF and lone CR become LF; in ExpandTabs mode each tab becomes
// `tab_width` spaces (no tab-stop alignment). A byte that is not valid UTF-8
// becomes U+FFFD, so that edits can never fuse stray bytes into a character
// and shift every column the undo history recorded.
std::string normalise_text(std::string_view text, TabMode mode, std::uint64_t tab_width);

// Where `text` ends when put at (line, column).
Position end_position(std::uint64_t line, std::uint64_t column, std::string_view text);

class EditBuffer {
 public:
  // The constructor: normalises and cuts the text at the byte limit, caret at (0, 0).
  static EditBuffer set_text(const BufferConfig& config, std::string_view text);

  // Replaces [start, end) by `text` (neither normalised nor limit-tested) and
  // puts the caret after it. Positions must exist and end not precede start.
  EditRecord replace_range(std::uint64_t start_line, std::uint64_t start_column,
                           std::uint64_t end_line, std::uint64_t end_column, std::string_view text);

  bool insert_text(std::string_view text);
  ReplaceOutcome replace_all(std::string_view text);
  bool type_char(char32_t c);
  bool insert_newline();
  bool delete_backward();
  bool delete_forward();

  // Clamped into the text; the goal column follows the column asked for.
  void set_caret(std::uint64_t line, std::uint64_t column);
  void set_goal_column(std::uint64_t column) { goal_column_ = column; }
  std::uint64_t line_chars(std::uint64_t line) const;
  std::optional<EditRecord> take_last_edit() { return std::exchange(last_edit_, std::nullopt); }

  const BufferConfig& config() const { return config_; }
  const std::vector<std::string>& lines() const { return lines_; }
  Position caret() const { return {caret_line_, caret_column_}; }
  std::uint64_t goal_column() const { return goal_column_; }
  bool truncated() const { return truncated_; }
  std::uint64_t stored_size() const;
  // Bytes of the text with single line feeds between lines.
  std::uint64_t text_size() const { return line_bytes_ + (lines_.size() - 1); }
  // The lines joined by line feeds.
  std::string text() const;

 private:
  bool fits_after_adding(std::uint64_t bytes) const;
  bool insert_fitting(std::string text);

  BufferConfig config_;
  std::vector<std::string> lines_{std::string()};
  std::optional<EditRecord> last_edit_;
  std::uint64_t caret_line_ = 0;
  std::uint64_t caret_column_ = 0;
  std::uint64_t goal_column_ = 0;
  bool truncated_ = false;
  std::uint64_t line_bytes_ = 0;  // sum of the lines' byte lengths, kept with every change
};

}  // namespace nolva::editor
