// The hosting run: from the resolved launch to the end of the session. It
// prepares the console, starts the first agent, runs the application and
// reports how the agent ended. Resolving what to host is start-up's.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/screen_loop.hpp"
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

// How a run ends once the console was restored (or failed to be).
struct RunEnd {
  std::string out;  // the agent's final rows and its exit line
  std::string err;  // "Error: " lines written before the process ends
  // The exit status, or the error the process entry reports.
  std::expected<int, std::string> status;
  // The agent ended the run: the process exits with its code at once.
  bool agent_exited = false;
};

// A failed restore never hides an exited agent's outcome: it is reported on
// standard error and the rows and the agent's code still follow.
RunEnd end_of_run(const app::RunResult& result, const std::optional<std::string>& restore_error,
                  std::string_view name);

}  // namespace nolva
