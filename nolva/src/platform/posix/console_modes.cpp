// POSIX side of the console modes: termios raw mode, xterm private modes,
// the fatal-error hook over fatal signals, and the signals that ask the
// program to end with the watchdog that bounds their exit path.
#include "platform/console_modes.hpp"
#include "platform/console_modes_os.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace nolva::platform {

class ConsoleModes {
 public:
  ConsoleModes(int in, int out) : in_fd(in), out_fd(out) {}
  int in_fd;
  int out_fd;
  // Saved once, by the first switch to raw mode; restored exactly.
  termios saved{};
  std::atomic<bool> have_saved{false};
  std::atomic<bool> raw{false};
  // The fatal-error hook restores a console once, whoever gets there first.
  std::atomic<bool> hook_restored{false};
};

void ConsoleModesDeleter::operator()(ConsoleModes* m) const { delete m; }

namespace {

// Written by the switch-on sequence in one batch.
constexpr std::string_view kEnterAltScreen = "\x1b[?1049h";
constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr std::string_view kPasteOn = "\x1b[?2004h";

ConsoleResult enter_raw_mode(ConsoleModes& m) {
  termios t{};
  if (::tcgetattr(m.in_fd, &t) != 0) {
    // Run with its input redirected, the bare "Inappropriate ioctl" would
    // leave the user guessing which stream is at fault.
    ConsoleError error = console_error(errno);
    if (errno == ENOTTY) error.message = "standard input is not a terminal: " + error.message;
    return std::unexpected(std::move(error));
  }
  if (!m.have_saved.load()) {
    m.saved = t;
    m.have_saved.store(true);
  }
  // No echo, no line editing, no signals or flow control from keys, Enter
  // as CR, eight-bit bytes; output processing stays as it was.
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(m.in_fd, TCSANOW, &t) != 0) return std::unexpected(console_error(errno));
  m.raw.store(true);
  return {};
}

// 0, or the error number of the failure.
int leave_raw_mode(ConsoleModes& m) noexcept {
  if (!m.raw.load() || !m.have_saved.load()) return 0;
  if (::tcsetattr(m.in_fd, TCSANOW, &m.saved) != 0) return errno;
  m.raw.store(false);
  return 0;
}

// What restoring met: the first failed step (as `write_fully_raw` gives it)
// and the failure to leave raw mode, 0 for none.
struct RestoreFailures {
  int step = 0;
  int raw = 0;
};

// The restore itself, building no error: a fatal signal may have struck
// inside the allocator, so nothing here allocates or locks.
RestoreFailures restore_steps(ConsoleModes& modes) noexcept {
  // Each step is its own write so that a failure stops exactly there. Mouse
  // reporting is switched off by escape sequence here, so there is no saved
  // input mode whose absence could fail the step.
  static constexpr std::string_view kSteps[] = {
      "\x1b[?2026l",                          // end of synchronized update
      "\x1b[?25h",                            // cursor shown
      "\x1b[?2004l",                          // bracketed paste off
      "\x1b[?1006l\x1b[?1002l\x1b[?1000l",    // mouse reporting off
      "\x1b[?1049l",                          // alternate screen left
  };
  RestoreFailures failed;
  for (std::string_view step : kSteps)
    if ((failed.step = write_fully_raw(modes.out_fd, step)) != 0) break;
  // Writes go straight to the descriptor, so the final flush has nothing to do.
  failed.raw = leave_raw_mode(modes);
  return failed;
}

}  // namespace

ConsoleModes& host_console() {
  static ConsoleModes modes(STDIN_FILENO, STDOUT_FILENO);
  return modes;
}

ConsoleModesPtr console_modes_over(ConsoleHandle input, ConsoleHandle output) {
  return ConsoleModesPtr(new ConsoleModes(int(input), int(output)));
}

ConsoleResult switch_on_console(ConsoleModes& modes) {
  if (auto r = enter_raw_mode(modes); !r) return r;
  std::string batch;
  batch += kEnterAltScreen;
  batch += kMouseOn;
  batch += kPasteOn;
  return write_fully(modes.out_fd, batch);
}

ConsoleResult restore_console(ConsoleModes& modes) {
  const RestoreFailures failed = restore_steps(modes);
  if (failed.step != 0) return std::unexpected(write_error(failed.step));
  if (failed.raw != 0) return std::unexpected(console_error(failed.raw));
  return {};
}

std::optional<std::uint32_t> console_input_state(ConsoleModes& modes) {
  termios t{};
  if (::tcgetattr(modes.in_fd, &t) != 0) return std::nullopt;
  return std::uint32_t(t.c_lflag);
}

ConsoleResult write_to_host(ConsoleModes& modes, std::string_view text) {
  return write_fully(modes.out_fd, clipboard_sequence(text));
}

// ---- The fatal-error hook and requests to end -----------------------------

namespace {

// Every signal whose default ends the process, but SIGKILL and SIGSTOP,
// which cannot be caught, SIGPIPE, which is ignored (a write to a closed
// pipe is an error value), and the real-time ones, which the C library
// keeps for itself.
constexpr int kFatalSignals[] = {
    SIGSEGV, SIGBUS,  SIGILL,    SIGFPE,  SIGABRT, SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGUSR1,
    SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS, SIGTRAP, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// Those among them that ask the program to end rather than report a fault:
// the terminal closed, or another program asked politely.
constexpr int kEndSignals[] = {SIGHUP, SIGTERM, SIGQUIT};

struct sigaction g_previous[std::size(kFatalSignals)];
std::once_flag g_install_once;
// The watchdog's wake: the end handler writes a byte, the watchdog reads it.
int g_watchdog_pipe[2] = {-1, -1};
std::chrono::milliseconds g_end_deadline = kEndDeadline;
// The process that installed the handlers: a child forked from it keeps
// them until it starts its program, and shares the watchdog's pipe.
pid_t g_owner = 0;

bool is_end_signal(int sig) {
  return std::find(std::begin(kEndSignals), std::end(kEndSignals), sig) != std::end(kEndSignals);
}

// Dies of `sig` by its default action, from a handler or a thread alike: the
// signal is unblocked here, so it strikes before this returns.
[[noreturn]] void die_of(int sig) noexcept {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  restore_console_once(host_console());
  run_fatal_cleanup();
  for (std::size_t k = 0; k < std::size(kFatalSignals); ++k) {
    if (kFatalSignals[k] != sig) continue;
    const struct sigaction& prev = g_previous[k];
    if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
      prev.sa_sigaction(sig, info, context);
      return;
    }
    if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler) {
      prev.sa_handler(sig);
      return;
    }
    // The default action: die of the signal.
    ::sigaction(sig, &prev, nullptr);
    ::raise(sig);
    return;
  }
}

// The end without the exit path. Children first: after a hang-up the
// console may take no write, and nothing must outlive the program for it.
[[noreturn]] void end_without_exit_path(int sig) noexcept {
  run_fatal_cleanup();
  restore_console_once(host_console());
  die_of(sig);
}

// The first request only asks: the screen loop sees it within a turn and
// leaves through its exit path, and the watchdog starts counting. A second
// one ends the process at once, as a user who asks again means.
void on_end_signal(int sig, siginfo_t*, void*) {
  const int saved_errno = errno;
  if (::getpid() != g_owner) die_of(sig);
  if (!note_end_request(sig)) end_without_exit_path(sig);
  const char wake = 1;
  (void)!::write(g_watchdog_pipe[1], &wake, 1);
  errno = saved_errno;
}

// Waits for a request, then for the exit path up to the deadline; an exit
// path that has not ended the process by then is cut short.
void watch_exit_path() {
  char wake = 0;
  ssize_t n;
  do {
    n = ::read(g_watchdog_pipe[0], &wake, 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1) return;
  if (!await_exit_path(g_end_deadline)) end_without_exit_path(end_request_cause());
}

// The watchdog, started before any request can come; false when the system
// gives no pipe or thread for it.
bool start_watchdog() {
  if (::pipe2(g_watchdog_pipe, O_CLOEXEC) != 0) return false;
  try {
    std::thread(watch_exit_path).detach();
    return true;
  } catch (const std::system_error&) {
    ::close(g_watchdog_pipe[0]);
    ::close(g_watchdog_pipe[1]);
    return false;
  }
}

}  // namespace

// A console that was never switched on is left alone: a failure while
// printing help must not spill escape sequences.
void restore_console_once(ConsoleModes& modes) noexcept {
  if (!modes.have_saved.load()) return;
  if (!modes.hook_restored.exchange(true)) (void)restore_steps(modes);
}

void end_abnormally() noexcept {
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

void end_as_requested(int cause) noexcept { die_of(cause); }

void install_fatal_handlers(std::chrono::milliseconds end_deadline) {
  std::call_once(g_install_once, [end_deadline] {
    route_termination();
    g_end_deadline = end_deadline;
    g_owner = ::getpid();
    // Without a watchdog nothing could cut a stuck exit path short, so the
    // requests to end take the fatal path as well.
    const bool watched = start_watchdog();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    for (std::size_t k = 0; k < std::size(kFatalSignals); ++k) {
      struct sigaction action {};
      sigemptyset(&action.sa_mask);
      if (watched && is_end_signal(kFatalSignals[k])) {
        // Stays installed, so a second request finds it; system calls the
        // exit path is in go on rather than fail.
        action.sa_sigaction = on_end_signal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
      } else {
        action.sa_sigaction = on_fatal_signal;
        action.sa_flags = SA_SIGINFO | SA_RESETHAND;
      }
      ::sigaction(kFatalSignals[k], &action, &g_previous[k]);
      // A signal the process was told to ignore (a hang-up under nohup)
      // stays ignored: restoring the console for it would leave a running
      // program without its screen.
      if (!(g_previous[k].sa_flags & SA_SIGINFO) && g_previous[k].sa_handler == SIG_IGN)
        ::sigaction(kFatalSignals[k], &g_previous[k], nullptr);
    }
  });
}

}  // namespace nolva::platform
