// How deep a TOML text nests, found by a cheap scan before the TOML library
// sees it: toml++ recurses once per table, array or key part, so a dotted
// key of 50,000 parts would overflow the stack. Reading the text is file.hpp's.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace nolva::config {

// A nolva.toml nests four levels at most (`preset.name.view = { git = {} }`);
// this leaves any realistic TOML file far inside it.
inline constexpr std::size_t kMaxNesting = 64;

// Where a text first nests deeper than `max_depth`: the byte offset of the
// key part, header part or value that goes past it, and how many bytes it
// spans. Each table header part, key part and array level is one level.
struct TooDeep {
  std::size_t offset = 0;
  std::size_t length = 1;
};

// Never reports a text whose tables, keys and arrays stay within
// `max_depth`; text that is not TOML is scanned as far as it reads like it.
// A header part that names an array of tables holds a table a level below
// it, which is not counted: the tree may reach twice the bound, still far
// inside what the library's stack takes.
std::optional<TooDeep> find_too_deep(std::string_view text, std::size_t max_depth = kMaxNesting);

}  // namespace nolva::config
