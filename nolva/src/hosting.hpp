// The hosting run: from the resolved launch to the end of the session. It
// prepares the console, starts the first agent, runs the application and
// reports how the agent ended. Resolving what to host is start-up's.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "catalogue.hpp"
#include "nolva_pty/session.hpp"

namespace nolva {

// Hosts `launch` with its start settings, the catalogue (kept by the
// application for further agents) and the repository path. Returns the
// process's exit status (the agent's code, or 0 after a quit) or an error,
// which the process entry writes as an "Error: " line and exits with 1.
std::expected<int, std::string> host_first_agent(HostLaunch launch, Look look, Catalogue catalogue,
                                                 std::filesystem::path repo);

// The last line after an agent exited: "{name} exited: ExitStatus { ... }".
std::string exit_line(std::string_view name, const pty::ExitStatus& status);

}  // namespace nolva
