// The pack of grammars and themes stored in the program: its index, and each
// piece inflated on demand. Building the pack is the build's job (tools/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "panes/viewer/highlight/syntax_set.hpp"

namespace nolva::panes::viewer::highlight {

struct PackPiece {
  std::size_t offset = 0;
  std::size_t size = 0;
  std::size_t raw_size = 0;
};

struct Pack {
  std::span<const unsigned char> pieces;
  std::vector<SyntaxReference> syntaxes;          // in the table's order
  std::map<std::string, PackPiece, std::less<>> grammars;  // by scope name
  std::vector<std::pair<std::string, PackPiece>> themes;   // by theme name
  // The scopes of the grammars injected into a scope, by that scope.
  std::map<std::string, std::vector<std::string>, std::less<>> injections;
};

// The pack embedded in the program.
std::span<const unsigned char> embedded_pack();

// Reads a pack's index; errors are sentences.
std::expected<Pack, std::string> open_pack(std::span<const unsigned char> bytes);

// The piece's bytes, or none when they do not inflate to the recorded size.
std::optional<std::string> inflate_piece(const Pack& pack, const PackPiece& piece);

}  // namespace nolva::panes::viewer::highlight
