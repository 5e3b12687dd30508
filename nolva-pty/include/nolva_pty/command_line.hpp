// The command line Windows hands a child: one string that the child's C
// runtime splits back into the argument list. A plain function, so that the
// quoting is tested on every build.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace nolva::pty {

// The longest command line CreateProcessW takes, in UTF-16 units, without
// the terminating NUL.
inline constexpr std::size_t kCommandLineLimit = 32766;

// One argument as the C runtime's splitting gives it back: bare when it is
// not empty and holds no blank or quote, else in double quotes with each
// quote escaped and the backslashes before a quote or the closing quote
// doubled.
std::string quote_argument(std::string_view arg);

// The program followed by each argument. The program is taken by the
// runtime without escapes, so it is quoted whole when it holds a blank and
// refused when it holds a quote. The text says what is wrong.
std::expected<std::string, std::string> windows_command_line(std::string_view program,
                                                             const std::vector<std::string>& args);

}  // namespace nolva::pty
