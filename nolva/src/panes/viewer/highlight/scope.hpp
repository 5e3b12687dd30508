// Scope names as small interned numbers, and the scope-stack operations a
// parsed line is made of. Owns the process-wide table of names; knows nothing
// of grammars or themes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace nolva::panes::viewer::highlight {

// An interned scope name such as "string.quoted.double.cpp"; 0 is no scope.
using Scope = std::uint32_t;
inline constexpr Scope kNoScope = 0;

// The number of the name, made on first sight; thread-safe.
Scope intern_scope(std::string_view name);
// The name of an interned scope ("" for kNoScope).
std::string_view scope_name(Scope scope);
// A name may hold several scopes separated by spaces ("meta.a string.b"):
// the single scopes it stands for, in order (none for kNoScope).
const std::vector<Scope>& scope_parts(Scope scope);
// The dot-separated segments of a single scope's name.
const std::vector<std::string_view>& scope_segments(Scope scope);

// One change of the scope stack at a byte position of a line.
struct ScopeOp {
  enum class Kind : std::uint8_t { Push, Pop };
  std::size_t position = 0;
  Kind kind = Kind::Push;
  Scope scope = kNoScope;  // Push: the scope pushed
  std::uint32_t count = 1;  // Pop: how many scopes leave
  friend bool operator==(const ScopeOp&, const ScopeOp&) = default;
};

using ScopeOps = std::vector<ScopeOp>;

}  // namespace nolva::panes::viewer::highlight
