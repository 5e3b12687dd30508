// Scope stacks (paths of scopes, outermost first) as numbers: a path is known
// by the number of the path below it and its last scope, so naming the path a
// push makes costs one look-up however deep the stack. Process-wide, so that
// the numbers mean the same to every highlighter.
#pragma once

#include <cstdint>

#include "panes/viewer/highlight/scope.hpp"

namespace nolva::panes::viewer::highlight {

// A number standing for one scope path; 0 is the empty path.
using ScopePathId = std::uint64_t;
inline constexpr ScopePathId kEmptyScopePath = 0;

// The number of the path `parent` with `scope` pushed on it; thread-safe.
// A number stands for one path only, ever; the same path may be given
// another number later, once the table has been emptied to bound its size.
ScopePathId scope_path_push(ScopePathId parent, Scope scope);

}  // namespace nolva::panes::viewer::highlight
