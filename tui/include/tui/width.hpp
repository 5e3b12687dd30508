// Terminal column widths of Unicode scalars, clusters and strings: the
// character width a scalar takes, the cluster a terminal draws as one glyph
// with the columns it takes, and the width of a whole string. Owns the width
// tables and the one rule of where a cluster ends, which the cell buffer,
// fitting and wrapping all follow; fitting and wrapping text are the
// application's text helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tui {

// Columns of one scalar: C0, DEL and C1 controls 0; East Asian wide and
// fullwidth 2; non-spacing and enclosing marks, default-ignorable characters
// and Hangul medial and final jamo 0; everything else 1 (ambiguous included).
int char_width(char32_t c);

// One cluster of a text: it ends at byte `end` and takes `width` columns.
struct Cluster {
  std::size_t end = 0;
  int width = 0;
};

// The cluster of `s` that starts at byte `i` (inside `s`): what a terminal
// draws as one glyph. Clusters are Unicode's grapheme clusters, except that
// a zero-width character always joins the one before it, anything after
// U+200D joins it, alef joins lam, and a control character stands alone (it
// is drawn as a one-column stand-in). A cluster that would grow past two
// columns at a character that begins a glyph of its own (Hangul leading
// jamo, spacing marks) ends before it, since terminals draw those side by
// side. Emoji sequences (ZWJ, skin tone, presentation, keycap, flag, tag)
// take 2, a text presentation selector makes its emoji 1, lam-alef takes 1;
// otherwise the width is the sum of the character widths. Only a cluster
// that starts the text can be 0 wide (marks with no base).
Cluster next_cluster_measured(std::string_view s, std::size_t i);  // the way past ASCII
inline Cluster next_cluster(std::string_view s, std::size_t i) {
  // Printable ASCII that nothing after it joins is one column, and most of
  // any text: found in line, without decoding or looking anything up.
  const auto b = static_cast<unsigned char>(s[i]);
  if (b >= 0x20 && b < 0x7F && (i + 1 == s.size() || static_cast<unsigned char>(s[i + 1]) < 0x80)) return {i + 1, 1};
  return next_cluster_measured(s, i);
}

// Whether `c`, right after `prev`, stays in prev's cluster by the rule above
// (the two-column limit aside). `state` carries the Unicode rules' state
// along one text, from 0.
bool joins_cluster(char32_t prev, char32_t c, std::int32_t& state);

// How `text` goes on with `before`, the last cluster drawn from an earlier
// piece of the same line (a styled span opened by a mark or a selector):
// the bytes at its start that join that cluster, and the joined cluster's
// width. No bytes when nothing joins.
struct Continuation {
  std::size_t bytes = 0;
  int width = 0;
};
Continuation continue_cluster(std::string_view before, std::string_view text);

// Columns of a whole string: the sum of its clusters' widths, except that
// a carriage return before a line feed counts 0 (the pair ends a line).
std::size_t str_width(std::string_view s);

// U+200D, the joiner of emoji sequences.
inline constexpr char32_t kZeroWidthJoiner = 0x200D;

}  // namespace tui
