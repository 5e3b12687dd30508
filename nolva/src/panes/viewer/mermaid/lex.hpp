// The diagram lexer: statements cut from a source line, labels cleaned into
// the text that is drawn, the white-space words both rest on, and the width
// measures every drawing shares. Knows no diagram grammar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tui/width.hpp"

namespace nolva::panes::viewer::mermaid {

// The text without white space at either end.
std::string_view trim_white(std::string_view text);

// The words of a text, split at white space; empty pieces dropped.
std::vector<std::string_view> split_words(std::string_view text);

// Columns a text takes when drawn here: control characters take none, as
// they are never drawn.
std::size_t display_width(std::string_view text);

// The text without control characters, which would each take a column of
// their own on screen (or act on the terminal) instead of being drawn; the
// white-space ones (line feeds, tabs) become blanks. Bytes that are not
// UTF-8 become U+FFFD.
std::string without_controls(std::string_view text);

// The words joined again with single blanks.
std::string join_words(std::string_view text);

// The widest of the lines by display width; 0 for none.
std::uint64_t widest_line(const std::vector<std::string>& lines);

// max(a - b, 0) in unsigned arithmetic.
constexpr std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// The pieces of a text between the separators that lie outside double
// quotes and outside brackets (a surplus closing bracket counts for
// nothing); pieces are not trimmed.
std::vector<std::string_view> split_outside(std::string_view text, char separator);

// Trims the piece and appends it unless it is empty.
void push_trimmed(std::vector<std::string>& out, std::string_view piece);

// One source line cut at ';' outside quotes and brackets.
std::vector<std::string> split_statements(std::string_view line);

// Quotes stripped, br tags turned into line feeds, entities replaced and
// every line's white space collapsed.
std::string clean_label(std::string_view text);

}  // namespace nolva::panes::viewer::mermaid
