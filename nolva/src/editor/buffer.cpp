/*
 * Keeps a text as a list of lines without their separators, along with a running byte count, a
 * caret and a goal column. set_text turns raw text into the normalised form, cut to a byte budget,
 * and splits it into lines. Every edit goes through replace_range, which returns an EditRecord,
 * updates the byte count and moves the caret. The insert methods first check the byte limit
 * through stored_size, where each line break costs separator_len bytes instead of one.
 * normalise_text runs on all outside text: CR and CR LF become LF, tabs can be expanded, and bad
 * bytes become U+FFFD.
 */
#include "editor/buffer.hpp"

#include <algorithm>

#include "editor/chars.hpp"

namespace nolva::editor {

namespace {

std::string encode_char(char32_t c) {
  // Surrogates and values past U+10FFFF have no UTF-8 form, so they become U+FFFD, written as EF
  // BF BD.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  std::string out;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    // For example, U+00E9 gives 0xC0|0x03 = 0xC3 and then 0x80|0x29 = 0xA9.
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

std::uint64_t count_line_feeds(std::string_view text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

// Gives 0 instead of wrapping when extra_bytes is larger than byte_limit, so the budget in
// set_text is then empty.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

std::string normalise_text(std::string_view text, TabMode mode, std::uint64_t tab_width) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A lone CR and a CR LF pair each become a single LF, and a lone LF passes through the ASCII
    // branch, so "\r\n\r" gives "\n\n".
    if (c == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\t' && mode == TabMode::ExpandTabs) {
      out.append(tab_width, ' ');
    } else if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
    } else {
      const DecodedChar d = decode_char(text, i);
      // A one-byte result that decodes as U+FFFD is written as the three-byte U+FFFD form. Any
      // other sequence is copied as it stands, and i skips its remaining bytes because the loop
      // adds the final one.
      if (d.code == 0xFFFD && d.len == 1) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(text.substr(i, d.len));
      }
      i += d.len - 1;
    }
  }
  return out;
}

// Columns count characters. With no feed, the text extends the start column. Otherwise the column
// counts only what follows the last feed. From (2,5), "ab\ncd" ends at (3,2) and "xy" ends at
// (2,7).
Position end_position(std::uint64_t line, std::uint64_t column, std::string_view text) {
  const auto last_feed = text.rfind('\n');
  if (last_feed == std::string_view::npos) return {line, column + count_chars(text)};
  return {line + count_line_feeds(text), count_chars(text.substr(last_feed + 1))};
}

EditBuffer EditBuffer::set_text(const BufferConfig& config, std::string_view text) {
  EditBuffer b;
  b.config_ = config;
  const std::string normal = normalise_text(text, config.tab_mode, config.tab_width);
  // Each feed costs separator_len bytes against the budget. With a budget of 5 and separator_len
  // 2, "ab\ncd" adds up to 1, 2, 4, 5, and then 'd' would make 6. So the text is cut to "ab\nc" at
  // a character boundary and truncated_ is set.
  const std::uint64_t budget = saturating_sub(config.byte_limit, config.extra_bytes);
  std::uint64_t total = 0;
  std::size_t kept = normal.size();
  for (std::size_t at = 0; at < normal.size();) {
    const std::size_t len = decode_char(normal, at).len;
    const std::uint64_t cost = normal[at] == '\n' ? config.separator_len : len;
    if (total + cost > budget) {
      kept = at;
      b.truncated_ = true;
      break;
    }
    total += cost;
    at += len;
  }
  const std::string_view whole(normal.data(), kept);
  b.lines_.clear();
  // Counted first: a text of many short lines would otherwise move every
  // line at each growth of the list.
  b.lines_.reserve(count_line_feeds(whole) + 1);
  std::size_t from = 0;
  // A trailing feed yields a final empty line, and empty text yields one empty line, so lines_ is
  // never empty. stored_size and the caret clamps rely on this.
  for (;;) {
    const auto feed = whole.find('\n', from);
    if (feed == std::string_view::npos) {
      b.lines_.emplace_back(whole.substr(from));
      break;
    }
    b.lines_.emplace_back(whole.substr(from, feed - from));
    from = feed + 1;
  }
  for (const auto& l : b.lines_) b.line_bytes_ += l.size();
  return b;
}

std::uint64_t EditBuffer::stored_size() const {
  // For example, lines "ab" and "c" with separator_len 2 and extra_bytes 3 give 3 + 3 + 2 = 8.
  return config_.extra_bytes + line_bytes_ + (lines_.size() - 1) * config_.separator_len;
}

std::string EditBuffer::text() const {
  std::string out;
  out.reserve(line_bytes_ + lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines_[i];
  }
  return out;
}

std::uint64_t EditBuffer::line_chars(std::uint64_t line) const {
  return line < lines_.size() ? count_chars(lines_[line]) : 0;
}

void EditBuffer::set_caret(std::uint64_t line, std::uint64_t column) {
  // Clamps to the last line and to that line's length. The goal column is reset so that vertical
  // moves start from here.
  caret_line_ = std::min<std::uint64_t>(line, lines_.size() - 1);
  caret_column_ = std::min(column, line_chars(caret_line_));
  goal_column_ = caret_column_;
}

EditRecord EditBuffer::replace_range(std::uint64_t start_line, std::uint64_t start_column,
                                     std::uint64_t end_line, std::uint64_t end_column,
                                     std::string_view text) {
  // The range must be ordered, with start at or before end, and lie within existing lines. Columns
  // become byte offsets inside their own lines.
  std::string& first = lines_[start_line];
  const std::size_t start_byte = byte_of_column(first, start_column);
  const std::size_t end_byte = byte_of_column(lines_[end_line], end_column);
  EditRecord record;
  record.start_line = start_line;
  record.start_column = start_column;
  record.inserted = std::string(text);

  // A range on one line with no feed in the text is edited in place.
  if (start_line == end_line && text.find('\n') == std::string_view::npos) {
    record.removed = first.substr(start_byte, end_byte - start_byte);
    first.replace(start_byte, end_byte - start_byte, text);
    line_bytes_ = line_bytes_ - record.removed.size() + text.size();
  } else {
    if (start_line == end_line) {
      record.removed = first.substr(start_byte, end_byte - start_byte);
    } else {
      record.removed = first.substr(start_byte);
      for (std::uint64_t l = start_line + 1; l < end_line; ++l) {
        record.removed += '\n';
        record.removed += lines_[l];
      }
      record.removed += '\n';
      record.removed += lines_[end_line].substr(0, end_byte);
    }
    const std::string head = first.substr(0, start_byte);
    const std::string tail = lines_[end_line].substr(end_byte);
    // k feeds give k+1 pieces. The head goes in front of the first piece and the tail after the
    // last. Replacing "b" in "abc" with "x\ny" yields "ax" and "yc".
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
      const auto feed = text.find('\n', from);
      if (feed == std::string_view::npos) {
        pieces.emplace_back(text.substr(from));
        break;
      }
      pieces.emplace_back(text.substr(from, feed - from));
      from = feed + 1;
    }
    pieces.front().insert(0, head);
    pieces.back() += tail;
    // The old lines' bytes are taken out and the pieces' bytes added, so line_bytes_ stays the sum
    // of all line sizes.
    for (std::uint64_t l = start_line; l <= end_line; ++l) line_bytes_ -= lines_[l].size();
    for (const auto& p : pieces) line_bytes_ += p.size();
    // Reuse the replaced slots, then insert or erase only the difference.
    const std::size_t old_count = end_line - start_line + 1;
    const std::size_t shared = std::min(old_count, pieces.size());
    for (std::size_t i = 0; i < shared; ++i) lines_[start_line + i] = std::move(pieces[i]);
    if (pieces.size() > old_count) {
      lines_.insert(lines_.begin() + std::ptrdiff_t(start_line + old_count),
                    std::make_move_iterator(pieces.begin() + std::ptrdiff_t(old_count)),
                    std::make_move_iterator(pieces.end()));
    } else if (pieces.size() < old_count) {
      lines_.erase(lines_.begin() + std::ptrdiff_t(start_line + shared),
                   lines_.begin() + std::ptrdiff_t(start_line + old_count));
    }
  }
  // The caret lands just after the inserted text, and the goal column matches it.
  const Position end = end_position(start_line, start_column, text);
  caret_line_ = end.line;
  caret_column_ = end.column;
  goal_column_ = end.column;
  return record;
}

bool EditBuffer::fits_after_adding(std::uint64_t bytes) const {
  return stored_size() + bytes <= config_.byte_limit;
}

// The caller must already have checked the fit. This inserts at the caret as an empty range and
// always returns true.
bool EditBuffer::insert_fitting(std::string text) {
  last_edit_ = replace_range(caret_line_, caret_column_, caret_line_, caret_column_, text);
  return true;
}

bool EditBuffer::insert_text(std::string_view text) {
  std::string normal = normalise_text(text, config_.tab_mode, config_.tab_width);
  if (normal.empty()) return false;
  // Each feed is stored as separator_len bytes. Taking at least 1 keeps separator - 1 from
  // wrapping when separator_len is 0. For "a\nb" with separator 2, the cost is 3 + 1 = 4.
  const std::uint64_t separator = std::max<std::uint64_t>(config_.separator_len, 1);
  const std::uint64_t stored = normal.size() + count_line_feeds(normal) * (separator - 1);
  if (!fits_after_adding(stored)) return false;
  return insert_fitting(std::move(normal));
}

ReplaceOutcome EditBuffer::replace_all(std::string_view text) {
  const std::string normal = normalise_text(text, config_.tab_mode, config_.tab_width);
  const std::uint64_t separator = std::max<std::uint64_t>(config_.separator_len, 1);
  const std::uint64_t stored =
      config_.extra_bytes + normal.size() + count_line_feeds(normal) * (separator - 1);
  if (stored > config_.byte_limit) return ReplaceOutcome::TooLarge;
  // An identical text leaves the buffer, the caret and last_edit_ untouched.
  if (this->text() == normal) return ReplaceOutcome::SameText;
  // The caret is saved and then restored through set_caret, which clamps it to the new text.
  const Position caret = this->caret();
  const std::uint64_t last = lines_.size() - 1;
  last_edit_ = replace_range(0, 0, last, line_chars(last), normal);
  set_caret(caret.line, caret.column);
  return ReplaceOutcome::Replaced;
}

bool EditBuffer::type_char(char32_t c) {
  if (c == '\t' && config_.tab_mode == TabMode::ExpandTabs) {
    // A tab goes through insert_text, so the fit check counts all tab_width spaces.
    return insert_text(std::string(config_.tab_width, ' '));
  }
  if (c == '\n' || c == '\r') return insert_newline();
  std::string text = encode_char(c);
  if (!fits_after_adding(text.size())) return false;
  return insert_fitting(std::move(text));
}

bool EditBuffer::insert_newline() {
  if (!fits_after_adding(config_.separator_len)) return false;
  return insert_fitting("\n");
}

bool EditBuffer::delete_backward() {
  if (caret_column_ > 0) {
    last_edit_ = replace_range(caret_line_, caret_column_ - 1, caret_line_, caret_column_, "");
    return true;
  }
  if (caret_line_ == 0) return false;
  const std::uint64_t previous = caret_line_ - 1;
  last_edit_ = replace_range(previous, line_chars(previous), caret_line_, 0, "");
  return true;
}

bool EditBuffer::delete_forward() {
  const Position caret = this->caret();
  if (caret.column < line_chars(caret.line)) {
    last_edit_ = replace_range(caret.line, caret.column, caret.line, caret.column + 1, "");
  } else if (caret.line + 1 < lines_.size()) {
    last_edit_ = replace_range(caret.line, caret.column, caret.line + 1, 0, "");
  } else {
    return false;
  }
  // The caret stays where it was.
  caret_line_ = caret.line;
  caret_column_ = caret.column;
  goal_column_ = caret.column;
  return true;
}

}  // namespace nolva::editor
