// The process entry: decides what to start, prints and exits where the start
// ends early, and otherwise hands the launch to the hosting run.
#include "startup.hpp"

#include "nolva_pty/descendants.hpp"
#include "nolva_pty/session.hpp"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "debug_quote.hpp"
#include "hosting.hpp"
#include "platform/console_modes.hpp"
#include "platform/end_request.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "start_plan.hpp"

namespace nolva {

namespace {

// The system's text for why a stream refused `text`, or none when all of it
// went out.
std::optional<std::string> write_all(std::FILE* stream, const std::string& text) {
  errno = 0;
  const bool written = text.empty() || std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  if (std::fflush(stream) == 0 && written) return std::nullopt;
  return platform::os_error_text(errno ? errno : EIO);
}

}  // namespace

int run_main(int argc, char** argv) {
  // Arguments are passed on as the bytes they are: POSIX programs take any.
  std::vector<std::string> args = platform::program_args(argc, argv);
  auto decision = plan_start(args, native_start_env());
  if (auto* done = std::get_if<StartExit>(&decision)) {
    // Help that never reached its reader is no success: a full disk or a
    // closed output ends with status 1 and says so.
    if (auto failed = write_all(stdout, done->out)) {
      (void)write_all(stderr, done->err + "Error: standard output cannot be written: " + *failed + "\n");
      return 1;
    }
    (void)write_all(stderr, done->err);
    return done->status;
  }
  auto& plan = std::get<HostPlan>(decision);
  // Hold no repository open from here on; the path travels explicitly.
  if (auto root = platform::system_root_dir()) (void)platform::set_current_dir(*root);
  // From here a failure on any thread puts the console back before it is
  // reported, and ends every hosted child so that none outlives the program.
  platform::set_fatal_hook(platform::restore_terminal_hook(platform::take_fatal_hook()));
  platform::set_fatal_cleanup(pty::kill_all_children);
  platform::install_fatal_handlers();
  // Descendants that detach from their parents come back to this process,
  // and whatever is left of them ends with it.
  (void)pty::become_subreaper();
  auto result = host_first_agent(std::move(plan.launch), plan.look, std::move(plan.catalogue), std::move(plan.repo));
  pty::end_all_descendants();
  // A hang-up, a polite kill, an interrupt sent from outside or the console's
  // close ended the run: now that its exit path is done, the process ends as
  // that request would have.
  platform::end_if_requested();
  if (!result) {
    // One line, whatever outside text (a program's path, the system's words)
    // the error carries.
    (void)write_all(stderr, "Error: " + debug_escaped(result.error()) + "\n");
    return 1;
  }
  return *result;
}

}  // namespace nolva
