// The console's modes for a full-screen run: raw input, the alternate screen,
// mouse reporting and bracketed paste switched on and put back, the clipboard
// escape sequence, and the fatal-error hook that restores the console.
// Frames are the frame writer's; input events are the console input's.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console_output.hpp"
#include "platform/end_request.hpp"

namespace nolva::platform {

using ConsoleResult = std::expected<void, ConsoleError>;

// The modes of one console: its input and output streams, the modes saved
// by the first switch-on, and how far the switch-on went.
class ConsoleModes;
struct ConsoleModesDeleter {
  void operator()(ConsoleModes* m) const;
};
using ConsoleModesPtr = std::unique_ptr<ConsoleModes, ConsoleModesDeleter>;

// The process's console: standard input and standard output.
ConsoleModes& host_console();
// Modes over other streams (a test terminal); they are not closed.
ConsoleModesPtr console_modes_over(ConsoleHandle input, ConsoleHandle output);

// The switch-on sequence: raw mode, then alternate screen, mouse reporting
// and bracketed paste written as one batch.
ConsoleResult switch_on_console(ConsoleModes& modes);
ConsoleResult switch_on_console();

// The bytes that ask the console to report every motion of the mouse (`on`),
// or to go back to the reports the switch-on asked for: presses, releases
// and motion with a button held. Empty where the console reports every
// motion anyway (Windows' mouse input).
std::string_view any_motion_switch(bool on);

// Puts the console back: leaves raw mode first, without waiting for output
// to drain, so a terminal that takes no output still gets its modes back;
// then ends a synchronized update, shows the cursor, switches bracketed
// paste and mouse reporting off and leaves the alternate screen. Reports
// the first failure. Safe to call more than once and after a partial
// switch-on; a switch-on that stopped before writing anything (an input that
// is no terminal) leaves nothing to write, and nothing is written. The
// fatal-error hook restores by the same steps without building
// an error, so it neither allocates nor locks, even when a write fails.
ConsoleResult restore_console(ConsoleModes& modes);
ConsoleResult restore_terminal();

// Job control, for a stop asked from outside (POSIX's SIGTSTP; Windows has
// none). The console is given back as `restore_console` puts it back, and
// stays so: restores write nothing, and the fatal paths leave it alone,
// until it is switched on again.
ConsoleResult give_console_back(ConsoleModes& modes);
ConsoleResult give_console_back();
bool console_given_back(ConsoleModes& modes);
// Whether this process may have the console: no other process group is the
// terminal's foreground (always on Windows).
bool console_in_foreground(ConsoleModes& modes);
bool console_in_foreground();
// The switch-on sequence again after a stop, and the console input told to
// read the size afresh, since a resize made meanwhile reached the shell.
ConsoleResult take_console_again(ConsoleModes& modes);
ConsoleResult take_console_again();

// What came from outside since the last call: a stop asked (SIGTSTP) and a
// continue after any stop (SIGCONT). Never either on Windows.
struct JobControl {
  bool stop = false;
  bool continued = false;
};
JobControl take_job_control() noexcept;
// Stops the process as SIGTSTP's default would, and returns once it is
// continued, or at once where no shell could continue it. Nothing on Windows.
void stop_as_asked() noexcept;

// The input's mode bits as the system keeps them now (the termios local
// flags, the console input mode), to compare before and after; none when the
// input is no terminal or console.
std::optional<std::uint32_t> console_input_state(ConsoleModes& modes);

// Copies `text` to the system clipboard with OSC 52.
ConsoleResult write_to_host(std::string_view text);
ConsoleResult write_to_host(ConsoleModes& modes, std::string_view text);
// ESC ]52;c; Base64 of the text, ESC backslash.
std::string clipboard_sequence(std::string_view text);
// Standard Base64 with padding.
std::string base64(std::string_view bytes);

// The fatal-error hook: what runs when the program fails beyond recovery,
// given the failure's report, on whichever thread failed.
using FatalHook = std::function<void(std::string_view report)>;

// The installed hook (the default one writes the report to standard error),
// and installing another; `set_fatal_hook` returns the one it replaces.
FatalHook take_fatal_hook();
FatalHook set_fatal_hook(FatalHook hook);
// A hook that runs `restore_terminal` (its result ignored; once per process,
// and only once the console was switched on) and then hands the report to
// `previous`.
FatalHook restore_terminal_hook(FatalHook previous);
// The same over other modes, for tests.
FatalHook restore_console_hook(ConsoleModes& modes, FatalHook previous);

// Runs the installed hook with `report` and ends the process abnormally.
[[noreturn]] void fatal_error(std::string_view report);

// Routes C++ termination (an uncaught exception, std::terminate) through the
// installed hook. On POSIX SIGHUP, SIGTERM, SIGQUIT, SIGINT and every other
// signal whose default ends the process but the faults (SIGUSR1, SIGUSR2,
// SIGPWR, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO) ask the
// screen loop to end (end_request.hpp), and SIGTSTP and SIGCONT are kept for it to
// answer (`take_job_control`). A thread of their own takes them (blocked in
// every other thread), so a loop stuck in a write cannot hold them. A later
// request waits for the same exit path; one that has not ended the process
// `end_deadline` after the first request is cut short: the children ended,
// the unsaved text kept (`set_end_keeper`) while the console is restored,
// then the noted temporaries removed and what was kept named on the
// terminal, each waited for only briefly, and the process ends of the first
// request's signal. The
// faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS) restore
// the console, end the children and remove the temporaries before the
// handler that was there before runs. A signal the process was
// started with ignored stays ignored; SIGPIPE is ignored: a write to a closed
// pipe is an error value. On Windows the console's close, log-off and
// shut-down events ask the loop to end in the same way (a log-off or
// shut-down as a hidden window hears of it: a process with user32 gets no
// such control event), and so do Ctrl+C and Ctrl+Break, which in raw input
// only another program sends; an unhandled exception restores and ends the
// children before the system's handling goes on.
// Idempotent: the first call's deadline holds. Called before the process
// starts any thread.
void install_fatal_handlers(std::chrono::milliseconds end_deadline = kEndDeadline);

// A last step of every fatal end, after the console is restored, on the
// terminate path and in the fatal-signal handler alike; it must be
// async-signal-safe (no lock, no allocation). Used to end hosted children.
void set_fatal_cleanup(void (*cleanup)() noexcept);

}  // namespace nolva::platform
