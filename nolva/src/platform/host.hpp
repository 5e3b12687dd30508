// Which system the program runs on, for the few decisions that depend on it
// at run time (tests that need POSIX shells or a real Windows console).
#pragma once

#include <optional>
#include <string>

namespace nolva::platform {

// True in the Windows build.
bool host_is_windows();

// The version of wine when the Windows build runs under it (a Windows
// runtime without a real console); none on Windows itself and on POSIX.
std::optional<std::string> wine_version();

}  // namespace nolva::platform
