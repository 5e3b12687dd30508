// Shell hand-off: a command the user chose in an answer of the ask view is
// typed, as a bracketed paste and never submitted, at the prompt of the
// current workspace's shell. It waits up to 10 seconds for the shell to be
// ready; one command waits at a time; every refusal is told in the ask view.
#pragma once

#include <string_view>

#include "app.hpp"

namespace nolva::app {

inline constexpr sync::Duration kHandoffWait = std::chrono::seconds(10);

// Below U+0020 (tab and line feed included) or U+007F to U+009F.
bool has_control_character(std::string_view text);

// The service turn's step: takes the views' requests and types or keeps the
// waiting command; the change mark.
bool hand_off_to_shell(App& app);

}  // namespace nolva::app
