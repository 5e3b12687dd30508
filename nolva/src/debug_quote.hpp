// Texts from outside shown inside the program's own reports: quoted in
// double quotes with backslash escapes, or escaped where the report already
// sets them off, so that no control character inside can end the quotes,
// break the report's line or reach the terminal as a command.
#pragma once

#include <string>
#include <string_view>

namespace nolva {

// In double quotes, a quote and a backslash escaped, and every control
// character as `debug_escaped` writes it.
std::string debug_quoted(std::string_view text);

// The text as it stands, but for its control characters (C0, DEL and C1):
// "\n", "\r" and "\t", the others "\u{1b}", and a byte that is no UTF-8 as
// "\x9b". For a name, path or line the user wrote that a report shows in
// backticks or on a line of its own: a backslash stays one, so a Windows
// path reads as typed, and a text without control characters comes back
// unchanged, so escaping twice is harmless.
std::string debug_escaped(std::string_view text);

}  // namespace nolva
