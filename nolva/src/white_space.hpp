// Trimming by the Unicode White_Space property, as names of agents, presets
// and hosts are trimmed.
#pragma once

#include <string_view>

namespace nolva {

// `s` without White_Space characters at either end; bytes that are not
// UTF-8 are kept as they are.
std::string_view trim_white_space(std::string_view s);

// `s` without White_Space characters at its end, read from the end: its
// cost is that of what it removes, however long `s` is.
std::string_view trim_white_space_end(std::string_view s);

}  // namespace nolva
