// Width-aware text helpers every view uses: measuring, cutting to a width with
// an ellipsis, padding, tab expansion, restyling a character range, word and
// character wrapping of styled spans, and Backspace in a typed line. None fails.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/styled_rows.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"
#include "tui/width.hpp"

namespace nolva {

// The two width measures (columns): one scalar, and a whole string.
using tui::char_width;
using tui::str_width;

// "…", one column wide, marks every cut.
inline constexpr std::string_view kEllipsis = "\u2026";

// Backspace in a typed line: drops the last UTF-8 character whole.
inline void pop_char(std::string& s) {
  if (s.empty()) return;
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  s.erase(i);
}

// Unicode White_Space (no-break spaces included).
bool is_whitespace(char32_t c);

// Cuts a text to `width` columns keeping its start, ending the cut with "…";
// a text that fits is returned unchanged.
std::string fit_to_width(std::string_view text, std::size_t width);
// The same, keeping the end: "…" then the tail.
std::string fit_tail_to_width(std::string_view text, std::size_t width);
// Cuts a line to `width` columns: the crossing span is cut by fit_to_width,
// later spans dropped. Keeps the line style, drops the alignment.
tui::Line fit_line(tui::Line line, std::size_t width);
// Pads spans with one span of spaces to `width` columns (empty when already
// wide enough) on a dark grey line background. Cuts nothing.
tui::Line pad_line(std::vector<tui::Span> spans, std::size_t width);
// The look of a list's selected row, the same in every list: `colours`
// become the row's line style, and under NO_COLOR (`no_color`), where no
// background reaches the console, the row is reversed too so that the
// selection is still seen. Callers pad the row to the width first.
void style_selected_row(tui::Line& row, const tui::Style& colours, bool no_color);
// A selected row padded by pad_line and styled by style_selected_row on its
// dark grey background.
tui::Line pad_selected_row(std::vector<tui::Span> spans, std::size_t width, bool no_color);
// Replaces each tab with spaces to the next multiple of 4, counting one
// column per character.
std::string expand_tabs(std::string_view text);

// Text as the screen shows it: each control character becomes the
// one-column stand-in U+FFFD that the cell buffer draws, so that widths
// measured before drawing agree with the screen. With `keep_layout`, tabs
// and line feeds stay and a carriage return before a line feed is dropped.
std::string shown_text(std::string_view text, bool keep_layout = false);
// The same written into `out`, whose room is reused.
void assign_shown_text(std::string& out, std::string_view text, bool keep_layout = false);
// Patches the style of `count` characters from character index `start`,
// widened to whole clusters (zero-width characters and U+200D joins).
void highlight_range(tui::Line& line, std::size_t start, std::size_t count, const tui::Style& style);

// The sum of the string widths of the spans' texts.
std::size_t spans_width(std::span<const tui::Span> spans);
// The larger of `so_far` and the widest whitespace-separated word of `text`.
std::size_t widest_word(std::size_t so_far, std::string_view text);

// One token of word wrapping: a word with its style, or a space (style only).
struct WrapToken {
  bool is_space = false;
  std::string text;  // empty for a space
  tui::Style style;
  friend bool operator==(const WrapToken&, const WrapToken&) = default;
};

// Cuts a word into pieces of at most `widest` columns, only between
// grapheme clusters (a control counting one column); a glyph wider than that
// stands alone, and a cluster wider than a glyph and than `widest` is cut
// between its characters.
std::vector<std::string> break_long_word(std::string_view word, std::size_t widest);
// Appends the tokens of one run: a space token for whitespace, one word, or
// the pieces of a word wider than `widest`.
void place_word(std::vector<WrapToken>& tokens, std::string run, bool run_is_whitespace,
                const tui::Style& style, std::size_t widest);

// Word-wraps spans into rows of `width` columns; `first_prefix` opens the
// first row and `rest_prefix` every later one. A word is a run between
// whitespace, across spans, and is cut only when wider than a row, as
// break_long_word cuts, whichever spans a cluster's characters stand in.
// Whitespace collapses to one space and vanishes at row starts. Gives at
// least one row.
std::vector<tui::Line> wrap_spans(std::vector<tui::Span> spans, std::size_t width,
                                  std::span<const tui::Span> first_prefix,
                                  std::span<const tui::Span> rest_prefix);
// The same rows appended to `out`, without a line or a string per span.
void wrap_spans_into(StyledRows& out, std::span<const tui::Span> spans, std::size_t width,
                     std::span<const tui::Span> first_prefix, std::span<const tui::Span> rest_prefix);
// Wraps by characters with the same prefixes; never splits a character.
std::vector<tui::Line> wrap_chars(std::vector<tui::Span> spans, std::size_t width,
                                  std::span<const tui::Span> first_prefix,
                                  std::span<const tui::Span> rest_prefix);
void wrap_chars_into(StyledRows& out, std::span<const tui::Span> spans, std::size_t width,
                     std::span<const tui::Span> first_prefix, std::span<const tui::Span> rest_prefix);
// Splits a message at line feeds and word-wraps each piece in one style.
std::vector<tui::Line> split_lines(std::string_view text, std::size_t width, const tui::Style& style);

}  // namespace nolva
