// The ask events tests expect, built from their text.
#pragma once

#include <string>
#include <utility>

#include "ask/proto.hpp"

namespace nolva::ask::testing {

inline AskEvent text(std::string t) { return event::Text{std::move(t)}; }
inline AskEvent notice(std::string t) { return event::Notice{std::move(t)}; }

}  // namespace nolva::ask::testing
