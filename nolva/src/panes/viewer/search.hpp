// Find in page: the query, its matches among the page's rows and which one
// is current, and the status text of the find box. The character matcher and
// the smart-case rule here serve the grep worker as well, and the look of a
// match serves grep's rows. The keys of the box and the drawing of the page
// belong to the files view.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/styled_rows.hpp"
#include "tui/text.hpp"

namespace nolva::panes::viewer {

struct PageMatch {
  std::uint64_t row = 0;
  std::uint64_t start = 0;   // character index in the row, gutter included
  std::uint64_t length = 0;  // the query's length in characters
  friend bool operator==(const PageMatch&, const PageMatch&) = default;
};

struct FindInPage {
  bool seeded = false;         // made from a grep hit or a parked query
  std::uint64_t wanted = 0;    // seeded: which match the grep hit stands for
  std::string query;
  std::vector<PageMatch> matches;
  std::uint64_t current = 0;
  std::uint64_t search_from = 0;  // typed: the page's top row when opened
  bool box_open = false;
  bool jump_pending = false;

  // Opened with / on a page whose top row is `top_row`.
  static FindInPage typed(std::uint64_t top_row);
  // Made from a phrase and the index of the occurrence it stands for.
  static FindInPage seeded_with(std::string phrase, std::uint64_t occurrence);
};

// The characters of a UTF-8 text; broken bytes become U+FFFD.
std::u32string decode_chars(std::string_view text);

// The Unicode lower-case mapping of one character, written to `out`; returns
// how many characters it has (1, or 2 for a capital dotted I).
std::size_t lower_mapping(char32_t c, char32_t out[2]);
// The text with every character replaced by its lower-case mapping.
std::u32string lower_expansion(std::string_view text);

// A character above ASCII whose lower-case mapping is one ASCII character.
struct FoldsToAscii {
  char32_t c = 0;
  char lower = 0;
};
// All of them (the Kelvin sign's mapping is k): ignoring case, the only
// characters above ASCII that match an ASCII character.
std::span<const FoldsToAscii> non_ascii_folding_to_ascii();

// Smart case: a query is matched ignoring case unless it holds an ASCII
// capital or an upper-case character above U+00BF.
bool ignores_case(std::u32string_view query);

// Whether `query` matches `text` at `pos`; the caller keeps pos + query
// length within the text. Ignoring case, two characters match when their
// lower-case mappings are the same sequence.
bool match_at(std::u32string_view query, std::u32string_view text, std::size_t pos, bool ignore_case);

// Every non-overlapping match of the query in the rows, left to right; the
// first `gutter_width` characters of the first `gutter_rows` rows (line
// numbers) are not searched. Keeps `current` within the new matches.
void recompute_find_matches(FindInPage& find, std::span<const tui::Line> rows, std::uint64_t gutter_width,
                            std::uint64_t gutter_rows);
void recompute_find_matches(FindInPage& find, const StyledRows& rows, std::uint64_t gutter_width,
                            std::uint64_t gutter_rows);

// The first match at or after `search_from`, else the first: where a typed
// query's current match stands after each edit of the box.
std::uint64_t first_match_from(const FindInPage& find);

// The title text: "/" for an empty query, the no-match text with `hint`, or
// the query with the current match's place among them.
std::string find_status(const FindInPage& find, std::string_view hint);

// The look of a find match, in the page and in grep's rows: its colours, the
// current one underlined. Under NO_COLOR (`no_color`), where no background
// reaches the console, every match is reversed too, so that each is seen and
// the underline still tells the current one apart.
tui::Style find_match_style(bool light, bool current, bool no_color);

// 1st, 2nd, 3rd, 4th, 11th, 21st, 103rd...
std::string ordinal(std::uint64_t n);

}  // namespace nolva::panes::viewer
