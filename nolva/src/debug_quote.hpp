// Texts quoted the way the program's reports quote a value: in double quotes
// with backslash escapes, so that a quote, a line break or a control
// character inside cannot end the quotes or break the report's line.
#pragma once

#include <string>
#include <string_view>

namespace nolva {

std::string debug_quoted(std::string_view text);

}  // namespace nolva
