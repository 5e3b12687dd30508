// Windows side of the console modes: the console input and output modes
// (raw input, mouse reporting, VT output), the screen buffer standing in for
// the alternate screen where escape sequences are not taken, the fatal path
// over console control events and unhandled exceptions, and the events that
// ask the program to end.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/console_modes.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/console_input_mode.hpp"
#include "platform/console_modes_os.hpp"
#include "platform/temporaries.hpp"
#include "platform/windows/console_code_page.hpp"
#include "platform/windows/console_events.hpp"
#include "platform/windows/console_screen.hpp"
#include "platform/windows/file_info.hpp"

namespace nolva::platform {

class ConsoleModes {
 public:
  ConsoleModes(HANDLE in, HANDLE out) : in(in), out(out) {}
  HANDLE in;
  HANDLE out;
  // The input mode found by the first switch to raw mode, set back exactly.
  DWORD saved_input = 0;
  std::atomic<bool> have_saved{false};
  std::atomic<bool> raw{false};
  // The input mode in force before mouse reporting was switched on.
  SavedInputMode mouse;
  std::atomic<bool> have_mouse{false};
  std::atomic<bool> mouse_reporting{false};
  // The output mode found before VT processing was switched on.
  DWORD saved_output = 0;
  std::atomic<bool> output_changed{false};
  // Whether the console takes escape sequences; until the switch-on has
  // asked, it is taken to.
  std::atomic<bool> escapes{true};
  // The screen buffer standing in for the alternate screen.
  std::atomic<HANDLE> alternate{nullptr};
  // Whether the switch-on reached the output: until it has, there is no
  // screen or mode of nolva's on the console to undo, and a restore writes
  // nothing to it.
  std::atomic<bool> output_switched{false};
  std::atomic<bool> hook_restored{false};
  // Given back: restores write nothing until the next switch-on. Nothing on
  // Windows stops a console program, so only a caller gives it back.
  std::atomic<bool> given_back{false};
};

void ConsoleModesDeleter::operator()(ConsoleModes* m) const { delete m; }

namespace {

constexpr DWORD kVtOutput = ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
constexpr std::string_view kNoEscapes = "the console does not take escape sequences";

using windows::as_int;

ConsoleResult enter_raw_mode(ConsoleModes& m) {
  DWORD mode = 0;
  if (!GetConsoleMode(m.in, &mode)) {
    // Run with its input redirected, the bare system text would leave the
    // user guessing which stream is at fault.
    ConsoleError error = last_console_error();
    error.message = "standard input is not a console: " + error.message;
    return std::unexpected(std::move(error));
  }
  if (!m.have_saved.load()) {
    m.saved_input = mode;
    m.have_saved.store(true);
  }
  if (!SetConsoleMode(m.in, raw_input_mode(mode))) return std::unexpected(last_console_error());
  m.raw.store(true);
  return {};
}

// VT processing on the output, with the cursor kept in the last column after
// writing there, as a terminal keeps it. False when the console refuses
// escape sequences; an output that is no console passes them on as bytes.
bool enable_escapes(ConsoleModes& m) {
  DWORD mode = 0;
  if (!GetConsoleMode(m.out, &mode)) return true;
  if (!m.output_changed.load()) {
    m.saved_output = mode;
    m.output_changed.store(true);
  }
  if (SetConsoleMode(m.out, mode | kVtOutput | DISABLE_NEWLINE_AUTO_RETURN)) return true;
  // Consoles before DISABLE_NEWLINE_AUTO_RETURN refuse the whole mode for it.
  return SetConsoleMode(m.out, mode | kVtOutput) != 0;
}

// The alternate screen by console call: a new screen buffer made active.
ConsoleResult enter_alternate_buffer(ConsoleModes& m) {
  HANDLE buffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (buffer == INVALID_HANDLE_VALUE) return std::unexpected(last_console_error());
  if (!SetConsoleActiveScreenBuffer(buffer)) {
    ConsoleError error = last_console_error();
    CloseHandle(buffer);
    return std::unexpected(std::move(error));
  }
  m.alternate.store(buffer);
  return {};
}

ConsoleResult mouse_on(ConsoleModes& m) {
  DWORD mode = 0;
  if (!GetConsoleMode(m.in, &mode)) return std::unexpected(last_console_error());
  const DWORD next = m.mouse.mouse_on(mode);
  m.have_mouse.store(true);
  if (!SetConsoleMode(m.in, next)) return std::unexpected(last_console_error());
  m.mouse_reporting.store(true);
  return {};
}

// What restoring met: the first failed step (as `write_fully_raw` gives it,
// or kNoSavedMode) and the failure to leave raw mode, 0 for none.
constexpr int kNoSavedMode = -2;
struct RestoreFailures {
  int step = 0;
  int raw = 0;
};

int set_mode(HANDLE h, DWORD mode) noexcept { return SetConsoleMode(h, mode) ? 0 : int(GetLastError()); }

// The restore itself, building no error: it may run on the fatal path, so
// nothing here allocates or locks.
RestoreFailures restore_steps(ConsoleModes& m) noexcept {
  RestoreFailures failed;
  // The input's modes first: their change waits for no output, so a console
  // that takes none (a selection holds it) cannot leave them raw. The mode
  // saved at the switch-on had no mouse reporting of nolva's either.
  if (m.raw.load() && m.have_saved.load()) {
    failed.raw = set_mode(m.in, m.saved_input);
    if (failed.raw == 0) {
      m.raw.store(false);
      m.mouse_reporting.store(false);
    }
  }
  const bool escapes = m.escapes.load();
  const ConsoleHandle out = as_int(m.out);
  // The steps that act on the output, only where the switch-on reached it;
  // the mouse step undoes an input mode and runs either way.
  const bool output = m.output_switched.load();
  auto step = [&](auto&& run) {
    if (failed.step == 0) failed.step = run();
  };
  auto output_step = [&](auto&& run) {
    if (output) step(run);
  };
  output_step([&] { return write_fully_raw(out, "\x1b[?2026l"); });
  output_step([&]() -> int {
    if (escapes) return write_fully_raw(out, "\x1b[?25h");
    CONSOLE_CURSOR_INFO cursor{};
    if (!GetConsoleCursorInfo(m.out, &cursor)) return int(GetLastError());
    cursor.bVisible = TRUE;
    return SetConsoleCursorInfo(m.out, &cursor) ? 0 : int(GetLastError());
  });
  output_step([&] { return escapes ? write_fully_raw(out, "\x1b[?2004l") : 0; });
  step([&] {
    auto saved = m.have_mouse.load() ? m.mouse.mouse_off() : std::nullopt;
    if (!saved) return kNoSavedMode;
    // Once off, it stays off: setting the saved mode again would bring back
    // the raw mode it was saved in.
    if (!m.mouse_reporting.load()) return 0;
    const int r = set_mode(m.in, *saved);
    if (r == 0) m.mouse_reporting.store(false);
    return r;
  });
  output_step([&]() -> int {
    if (HANDLE alternate = m.alternate.exchange(nullptr)) {
      const int r = SetConsoleActiveScreenBuffer(m.out) ? 0 : int(GetLastError());
      CloseHandle(alternate);
      return r;
    }
    return escapes ? write_fully_raw(out, "\x1b[?1049l") : 0;
  });
  // Writes go straight to the console, so the final flush has nothing to do.
  // The output's mode last: the escape sequences above need it.
  if (m.output_changed.exchange(false)) (void)set_mode(m.out, m.saved_output);
  return failed;
}

}  // namespace

ConsoleModes& host_console() {
  static ConsoleModes modes(GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE));
  return modes;
}

ConsoleModesPtr console_modes_over(ConsoleHandle input, ConsoleHandle output) {
  return ConsoleModesPtr(new ConsoleModes(reinterpret_cast<HANDLE>(input), reinterpret_cast<HANDLE>(output)));
}

ConsoleResult switch_on_console(ConsoleModes& m) {
  m.given_back.store(false);
  if (auto r = enter_raw_mode(m); !r) return r;
  m.escapes.store(enable_escapes(m));
  const ConsoleHandle out = as_int(m.out);
  m.output_switched.store(true);
  if (m.escapes.load()) {
    if (auto r = write_fully(out, "\x1b[?1049h"); !r) return r;
  } else if (auto r = enter_alternate_buffer(m); !r) {
    return r;
  }
  if (auto r = mouse_on(m); !r) return r;
  if (!m.escapes.load()) return std::unexpected(ConsoleError{std::string(kNoEscapes)});
  return write_fully(out, "\x1b[?2004h");
}

ConsoleResult restore_console(ConsoleModes& m) {
  if (m.given_back.load()) return {};
  const RestoreFailures failed = restore_steps(m);
  if (failed.step == kNoSavedMode)
    return std::unexpected(ConsoleError{"mouse reporting cannot be switched off: no input mode was saved"});
  if (failed.step != 0) return std::unexpected(write_error(failed.step));
  if (failed.raw != 0) return std::unexpected(console_error(failed.raw));
  return {};
}

ConsoleResult give_console_back(ConsoleModes& m) {
  auto restored = restore_console(m);
  m.given_back.store(true);
  return restored;
}

bool console_given_back(ConsoleModes& m) { return m.given_back.load(); }

// A console has no background: every process attached to it may use it.
bool console_in_foreground(ConsoleModes&) { return true; }

ConsoleResult take_console_again(ConsoleModes& m) { return switch_on_console(m); }

JobControl take_job_control() noexcept { return {}; }

void stop_as_asked() noexcept {}

std::optional<std::uint32_t> console_input_state(ConsoleModes& m) {
  DWORD mode = 0;
  if (!GetConsoleMode(m.in, &mode)) return std::nullopt;
  return std::uint32_t(mode);
}

// The console's mouse input reports every motion already.
std::string_view any_motion_switch(bool) { return {}; }

ConsoleResult write_to_host(ConsoleModes& m, std::string_view text) {
  if (!m.escapes.load()) return std::unexpected(ConsoleError{std::string(kNoEscapes)});
  return write_fully(as_int(m.out), clipboard_sequence(text));
}

// ---- The fatal-error hook and requests to end -----------------------------

namespace {

std::once_flag g_install_once;
LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;
std::chrono::milliseconds g_end_deadline = kEndDeadline;

// What the default handling of a console event gives: "ended by Ctrl+C".
constexpr UINT kEndedByConsoleEvent = 0xC000013A;  // STATUS_CONTROL_C_EXIT

// Names what the keeper kept on the console just given back, where the
// lines after an ordinary exit would stand; nothing on a console that was
// never switched on or was given back.
void tell_what_was_kept() noexcept {
  ConsoleModes& modes = host_console();
  if (!modes.hook_restored.load() || modes.given_back.load()) return;
  if (const std::string_view report = end_keeper_report(); !report.empty())
    (void)write_fully_raw(as_int(GetStdHandle(STD_ERROR_HANDLE)), report);
}

void restore_and_end_children() noexcept {
  restore_console_once(host_console());
  restore_output_code_page();
  run_fatal_cleanup();
  remove_noted_temporaries();
}

}  // namespace

// The system runs this on a thread of its own and ends the process once it
// returns (for a close, log-off or shut-down whatever it returns, and after
// about five seconds at most). So a request to end holds the system here
// while the screen loop leaves through its exit path, which ends the process
// itself; a later request waits for the same exit path, and only the first
// request's deadline passed restores the console and ends the children
// first. Ctrl+C and Ctrl+Break come only from another program (in raw input
// they are keys) and ask the same, as SIGINT does on POSIX. The session-end
// window brings its log-off and shut-down here too, on its own thread.
int on_console_event(unsigned long event) noexcept {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      (void)note_end_request(int(event) + 1);  // Ctrl+C is event 0, and 0 no cause
      if (await_exit_path(g_end_deadline)) return FALSE;
      // The unsaved text first: the system ends the process soon, and the
      // children end with their job then anyway. This thread alone orders
      // the rest: the temporaries go only after the keeper, and what it kept
      // is named once the console is back, while its code page still reads
      // the report's UTF-8.
      run_end_keeper();
      restore_console_once(host_console());
      tell_what_was_kept();
      restore_and_end_children();
      break;
    default:
      break;
  }
  return FALSE;  // the handlers before, and in the end the system's, go on
}

namespace {

BOOL WINAPI on_control_event(DWORD event) { return on_console_event(event); }

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
  restore_and_end_children();
  return g_previous_filter ? g_previous_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

// A console that was never switched on is left alone: a failure while
// printing help must not spill escape sequences.
void restore_console_once(ConsoleModes& modes) noexcept {
  if (!modes.have_saved.load() || modes.given_back.load()) return;
  if (!modes.hook_restored.exchange(true)) (void)restore_steps(modes);
}

void end_abnormally() noexcept {
  restore_output_code_page();
  std::abort();
}

// As the system's own handling would: the exit status of a process ended by
// a console event, with no exit handlers run.
void end_as_requested(int) noexcept {
  restore_output_code_page();
  TerminateProcess(GetCurrentProcess(), kEndedByConsoleEvent);
  ExitProcess(kEndedByConsoleEvent);
}

void install_fatal_handlers(std::chrono::milliseconds end_deadline) {
  std::call_once(g_install_once, [end_deadline] {
    route_termination();
    g_end_deadline = end_deadline;
    SetConsoleCtrlHandler(on_control_event, TRUE);
    // The log-off and shut-down come to a window instead, once user32 is in.
    start_session_end_window();
    g_previous_filter = SetUnhandledExceptionFilter(on_unhandled_exception);
  });
}

}  // namespace nolva::platform
