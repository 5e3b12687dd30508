// The few facts of Oniguruma's pattern syntax (Ruby flavour) that the
// pattern rewrites and analyses share: where a character class ends and what
// kind of group an opening parenthesis starts. Not a parser of whole patterns.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace nolva::panes::viewer::highlight {

// The position just past the character class that opens at `i` (nested
// classes included), or nothing when it does not close.
std::optional<std::size_t> skip_class(std::string_view source, std::size_t i);

// The position just past the escape at `i` ("\\n", "\\x{263a}", "\\p{Alpha}",
// "\\k<name>", "\\u00e9"), or nothing when its argument is not well formed:
// the engine may then read those characters otherwise.
std::optional<std::size_t> skip_escape(std::string_view source, std::size_t i);

struct GroupOpening {
  enum class Kind : unsigned char { Plain, LookAhead, NegativeLookAhead, LookBehind };
  Kind kind = Kind::Plain;  // Plain: capturing, named, non-capturing or atomic
  std::size_t content = 0;  // where the group's content starts
};

// The group that the parenthesis at `i` opens; nothing for the forms that
// change how the rest reads or matches (options, comments, absence,
// conditions) or that do not close.
std::optional<GroupOpening> open_group(std::string_view source, std::size_t i);

}  // namespace nolva::panes::viewer::highlight
