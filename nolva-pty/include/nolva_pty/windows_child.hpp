// Windows only: starting a child inside a job object of its own with
// kill-on-close, so that closing the job (or nolva's end, which closes it)
// ends the child and everything it started. Pseudo-console sessions and the
// plain child runner both start their children here. Handles are passed as
// integers so that no system header is needed to use this.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nolva_pty/session.hpp"

namespace nolva::pty::windows {

using Handle = std::intptr_t;

struct ChildStart {
  std::filesystem::path application;  // the file started
  std::string command_line;           // program and quoted arguments
  std::optional<std::filesystem::path> cwd;
  std::vector<std::pair<std::string, std::string>> env;  // over the inherited environment
  Handle pseudo_console = 0;  // the child's console, when hosted in one
  // Standard streams handed to the child when not in a pseudo console.
  Handle std_in = 0;
  Handle std_out = 0;
  Handle std_err = 0;
};

struct StartedChild {
  Handle process = 0;
  Handle job = 0;  // 0 when no job could be made: the child runs without
  std::uint32_t pid = 0;
};

// Makes the job, starts the child suspended, puts it in the job and lets it
// run, so nothing it starts can escape the job. The job is tracked for
// `kill_all_children` and `end_all_descendants` until `forget_job`.
std::expected<StartedChild, IoError> start_in_job(const ChildStart& start);

// The job is no longer tracked; the caller closes it (or keeps it).
void forget_job(Handle job) noexcept;
// Ends every process in the job and forgets it; the handle is closed.
void end_job(Handle job) noexcept;
// Processes still running in the job.
std::uint32_t job_processes(Handle job) noexcept;

// The Windows environment block: the inherited variables with each pair of
// `env` in place of one of the same name (names compare without regard to
// case), sorted by name as the system keeps it, each "name=value" ended by a
// NUL and the block by one more.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& env);

// The error of a failed Windows call: its code and FormatMessageW's text.
IoError error_from_code(unsigned long code);
IoError last_error();

}  // namespace nolva::pty::windows
