// Rewriting a pattern's alternations of plain words ("if|else|enum|...") into
// the same words factored by their common prefixes, so the regex engine
// compares each character once instead of once per word. Matches are the same,
// found in the same order; anything this cannot prove so is left as written.
#pragma once

#include <string>
#include <string_view>

namespace nolva::panes::viewer::highlight {

// `source` with each group that holds only an alternation of word-character
// literals rewritten as a prefix tree; `source` itself when nothing applies.
std::string factor_literal_alternations(std::string_view source);

}  // namespace nolva::panes::viewer::highlight
