// Which system's rules a file name is held to, and how long a name may be
// there. New-file names and the names of a save's temporaries share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nolva::disk {

// Which system's naming rules apply. Windows: `\` separates too, the
// characters "*:<>?| and names ending in a dot or space are refused, as are
// device names and parts past 255 UTF-16 units, and a part found only by a
// case-blind look at the folder takes the spelling on disk. POSIX: only `/`
// separates and names are compared exactly. Both refuse empty parts, `.` and
// `..`, control characters, parts past 255 bytes and anything in `.git`.
enum class NameRules : std::uint8_t { Windows, Posix };

#ifdef _WIN32
inline constexpr NameRules kNativeNameRules = NameRules::Windows;
#else
inline constexpr NameRules kNativeNameRules = NameRules::Posix;
#endif

// The most one part of a path may hold: UTF-16 units on Windows, bytes on
// Linux and macOS.
inline constexpr std::size_t kMaxNameLength = 255;

// The length of a name (UTF-8) as the rules' system counts it against
// kMaxNameLength.
std::size_t name_length(std::string_view name, NameRules rules);

// The longest start of `name` whose length by the rules is at most `room`,
// ending before a character, never inside one.
std::string_view name_prefix(std::string_view name, std::size_t room, NameRules rules);

}  // namespace nolva::disk
