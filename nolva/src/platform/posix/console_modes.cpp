// POSIX side of the console modes: termios raw mode, xterm private modes,
// the fatal-error hook over fatal signals, and the thread that takes the
// signals that ask the program to end or to stop and bounds the exit path.
#include "platform/console_modes.hpp"
#include "platform/console_modes_os.hpp"
#include "platform/temporaries.hpp"

#include <algorithm>
#include <array>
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
#include <poll.h>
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
  // Whether the switch-on reached the output: until it has, there is no
  // screen or mode of nolva's on the terminal to undo, and a restore writes
  // nothing to it.
  std::atomic<bool> output_switched{false};
  // The fatal-error hook restores a console once, whoever gets there first.
  std::atomic<bool> hook_restored{false};
  // Given back for a stop: restores write nothing until the next switch-on.
  std::atomic<bool> given_back{false};
};

void ConsoleModesDeleter::operator()(ConsoleModes* m) const { delete m; }

namespace {

// Written by the switch-on sequence in one batch.
constexpr std::string_view kEnterAltScreen = "\x1b[?1049h";
constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
// Every motion reported, asked for while a hosted program wants it; resetting
// it switches mouse reporting off in xterm and tmux, so the switch back asks
// for the reports of the switch-on again.
constexpr std::string_view kAnyMotionOn = "\x1b[?1003h";
constexpr std::string_view kAnyMotionOff = "\x1b[?1003l\x1b[?1000h\x1b[?1002h";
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

// 0, or the error number of the failure. A process in the background (an
// end while stopped and continued with `bg`) would be stopped by SIGTTOU
// here and never finish: blocked, the change is simply made.
int leave_raw_mode(ConsoleModes& m) noexcept {
  if (!m.raw.load() || !m.have_saved.load()) return 0;
  sigset_t ttou{}, before{};
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::pthread_sigmask(SIG_BLOCK, &ttou, &before);
  const int failed = ::tcsetattr(m.in_fd, TCSANOW, &m.saved) != 0 ? errno : 0;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (failed != 0) return failed;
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
      "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l",  // mouse reporting off
      "\x1b[?1049l",                          // alternate screen left
  };
  RestoreFailures failed;
  // The modes first: their change waits for no output (TCSANOW), so a
  // terminal that takes none cannot leave them raw.
  failed.raw = leave_raw_mode(modes);
  if (!modes.output_switched.load()) return failed;
  for (std::string_view step : kSteps)
    if ((failed.step = write_fully_raw(modes.out_fd, step)) != 0) break;
  // Writes go straight to the descriptor, so the final flush has nothing to do.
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
  modes.given_back.store(false);
  if (auto r = enter_raw_mode(modes); !r) return r;
  std::string batch;
  batch += kEnterAltScreen;
  batch += kMouseOn;
  batch += kPasteOn;
  modes.output_switched.store(true);
  return write_fully(modes.out_fd, batch);
}

ConsoleResult restore_console(ConsoleModes& modes) {
  if (modes.given_back.load()) return {};
  const RestoreFailures failed = restore_steps(modes);
  if (failed.step != 0) return std::unexpected(write_error(failed.step));
  if (failed.raw != 0) return std::unexpected(console_error(failed.raw));
  return {};
}

ConsoleResult give_console_back(ConsoleModes& modes) {
  auto restored = restore_console(modes);
  modes.given_back.store(true);
  return restored;
}

bool console_given_back(ConsoleModes& modes) { return modes.given_back.load(); }

bool console_in_foreground(ConsoleModes& modes) {
  // No terminal, or not this process's: nothing to share it with.
  const pid_t foreground = ::tcgetpgrp(modes.in_fd);
  return foreground < 0 || foreground == ::getpgrp();
}

ConsoleResult take_console_again(ConsoleModes& modes) {
  if (auto on = switch_on_console(modes); !on) return on;
  // A resize made while stopped reached the shell in the foreground: the
  // console input reads the size afresh.
  (void)::raise(SIGWINCH);
  return {};
}

std::optional<std::uint32_t> console_input_state(ConsoleModes& modes) {
  termios t{};
  if (::tcgetattr(modes.in_fd, &t) != 0) return std::nullopt;
  return std::uint32_t(t.c_lflag);
}

std::string_view any_motion_switch(bool on) { return on ? kAnyMotionOn : kAnyMotionOff; }

ConsoleResult write_to_host(ConsoleModes& modes, std::string_view text) {
  return write_fully(modes.out_fd, clipboard_sequence(text));
}

// ---- The fatal-error hook, requests to end and job control ----------------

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
// the terminal closed, another program asked politely, an interrupt sent
// from outside (in raw mode Ctrl+C is a key, not this signal), a power
// failure an init system passes on, and every other that only another
// program or a limit sends. A limit's SIGXFSZ strikes the writing thread,
// where it stays blocked: the write fails and says so instead. The faults
// (SIGSEGV to SIGTRAP, SIGSYS) stay the fatal path's.
constexpr int kEndSignals[] = {
    SIGHUP, SIGTERM, SIGQUIT, SIGINT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// A stop asked from outside, and the continue after any stop.
constexpr int kJobSignals[] = {SIGTSTP, SIGCONT};

// How long the fatal path waits for the console's restore, the report of
// what was kept and the removal of the temporaries once the deadline has
// passed: a terminal that takes no output or storage that hangs cannot hold
// the end longer than this.
constexpr int kChoresBoundMs = 500;
// The text the keeper writes is worth a longer wait; it goes to the profile's
// folder, not to the storage that may hang, and waits for no flush.
constexpr int kKeepBoundMs = 1000;
// Each chore step reports with its own bit.
constexpr unsigned char kRestoreChore = 1, kTemporariesChore = 2, kKeepChore = 4, kTellChore = 8;

struct sigaction g_previous[std::size(kFatalSignals)];
std::once_flag g_install_once;
std::chrono::milliseconds g_end_deadline = kEndDeadline;
// The process that installed the handlers: a child forked from it keeps
// them until it starts its program.
pid_t g_owner = 0;
// The signals the taker thread takes (the end and job signals the process
// was not started with ignored), blocked in every other thread.
sigset_t g_taken{};
// The taker's wake: its handler writes the signal's number, it reads.
int g_taker_pipe[2] = {-1, -1};
// The fatal path's chores, a thread each: the taker writes a byte to a
// chore's `go` for each of its steps, and each step writes its bit to
// `g_chores_done` when finished.
struct Chore {
  int go[2] = {-1, -1};
};
Chore g_console_chore, g_temporaries_chore, g_keep_chore;
int g_chores_done[2] = {-1, -1};
// Job control not yet answered by the screen loop.
std::atomic<bool> g_stop_asked{false};
std::atomic<bool> g_continued{false};

template <std::size_t N>
bool listed(const int (&signals)[N], int sig) {
  return std::find(std::begin(signals), std::end(signals), sig) != std::end(signals);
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
  remove_noted_temporaries();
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

// Runs only on the taker thread, the one thread that leaves these signals
// unblocked: it hands the number over and returns.
void on_taken_signal(int sig, siginfo_t*, void*) {
  const int saved_errno = errno;
  if (::getpid() != g_owner) {
    // A forked copy that has not started its program yet: no request of
    // the program's.
    if (listed(kEndSignals, sig)) die_of(sig);
    return;
  }
  const unsigned char number = static_cast<unsigned char>(sig);
  (void)!::write(g_taker_pipe[1], &number, 1);
  errno = saved_errno;
}

void take(int sig) {
  if (listed(kEndSignals, sig))
    (void)note_end_request(sig);  // a later request waits for the same exit path
  else if (sig == SIGTSTP)
    g_stop_asked.store(true);
  else if (sig == SIGCONT)
    g_continued.store(true);
}

void release(Chore& chore) {
  const char go = 1;
  (void)!::write(chore.go[1], &go, 1);
}

// Waits until every chore step in `steps` reported or `bound_ms` passed
// since `started`; gives the steps finished by then.
unsigned await_chores(unsigned steps, std::chrono::steady_clock::time_point started, int bound_ms,
                      unsigned finished) noexcept {
  using clock = std::chrono::steady_clock;
  const auto give_up = started + std::chrono::milliseconds(bound_ms);
  while ((finished & steps) != steps) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - clock::now()).count();
    if (left <= 0) break;
    pollfd p{g_chores_done[0], POLLIN, 0};
    if (::poll(&p, 1, int(left)) <= 0) continue;
    unsigned char done[8];
    const ssize_t n = ::read(g_chores_done[0], done, sizeof done);
    for (ssize_t i = 0; i < n; ++i) finished |= done[i];
  }
  return finished;
}

// The exit path did not end the process by the deadline. The children go
// first, since kill(2) never waits; the console, the temporaries, the
// keeping of unsaved text and the report of it are left to the chores,
// waited for only so long; then the process ends as the request would have
// ended it. This thread alone orders the chores: the keeper and the
// console's restore run side by side (drafts/ and the terminal); the
// temporaries go only once the keeper is done or its bound has passed, so
// that nothing the keeper still writes is taken from under it (its own
// temporaries are never the removal's); the report follows the restore on
// the console's thread, so it lands on the terminal the user gets back. The
// loop's own exit path and the keeper agree between themselves which keeps
// the text (app/end_keep.hpp).
[[noreturn]] void end_past_deadline(int sig) noexcept {
  run_fatal_cleanup();
  const auto started = std::chrono::steady_clock::now();
  release(g_console_chore);
  release(g_keep_chore);
  unsigned finished = await_chores(kKeepChore, started, kKeepBoundMs, 0);
  release(g_temporaries_chore);
  release(g_console_chore);
  (void)await_chores(kRestoreChore | kTemporariesChore | kTellChore, std::chrono::steady_clock::now(),
                     kChoresBoundMs, finished);
  die_of(sig);
}

// The taker thread: takes the end and job signals, and once an end was
// asked counts down its deadline. It never writes to the terminal or the
// disk, so neither can hold it.
void take_signals() {
  ::pthread_sigmask(SIG_UNBLOCK, &g_taken, nullptr);
  for (;;) {
    int wait_ms = -1;
    if (end_requested() && !exit_path_done()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_requested_at() + g_end_deadline -
                                                                     std::chrono::steady_clock::now());
      if (left.count() <= 0) end_past_deadline(end_request_cause());
      wait_ms = int(left.count());
    }
    pollfd p{g_taker_pipe[0], POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) continue;  // the deadline, or a handler that ran meanwhile
    unsigned char numbers[16];
    ssize_t n;
    while ((n = ::read(g_taker_pipe[0], numbers, sizeof numbers)) > 0)
      for (ssize_t i = 0; i < n; ++i) take(numbers[i]);
  }
}

// A chore of the fatal path: for each of its steps waits for its turn, does
// it, says so with the step's bit.
struct ChoreStep {
  void (*work)() noexcept;
  unsigned char bit;
};

template <std::size_t N>
void run_chore(Chore& chore, std::array<ChoreStep, N> steps) {
  // The console's restore must not stop the process in the background.
  sigset_t ttou{};
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::pthread_sigmask(SIG_BLOCK, &ttou, nullptr);
  for (const ChoreStep& step : steps) {
    char go = 0;
    ssize_t n;
    do {
      n = ::read(chore.go[0], &go, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) return;
    step.work();
    (void)!::write(g_chores_done[1], &step.bit, 1);
  }
}

void restore_host_console() noexcept { restore_console_once(host_console()); }

// Names what the keeper kept on the terminal just given back, where the
// lines after an ordinary exit would stand; nothing on a console that was
// never switched on or was given back, whose screen is not this program's.
void tell_what_was_kept() noexcept {
  ConsoleModes& modes = host_console();
  if (!modes.hook_restored.load() || modes.given_back.load()) return;
  if (const std::string_view report = end_keeper_report(); !report.empty())
    (void)write_fully_raw(STDERR_FILENO, report);
}

bool open_pipe(int (&fds)[2], int flags) { return ::pipe2(fds, O_CLOEXEC | flags) == 0; }

// The taker and the chores, started before any request can come; false
// when the system gives no pipe or thread for them.
bool start_taker() {
  if (!open_pipe(g_taker_pipe, O_NONBLOCK) || !open_pipe(g_console_chore.go, 0) ||
      !open_pipe(g_temporaries_chore.go, 0) || !open_pipe(g_keep_chore.go, 0) || !open_pipe(g_chores_done, O_NONBLOCK))
    return false;
  try {
    std::thread([] {
      run_chore(g_console_chore, std::array{ChoreStep{restore_host_console, kRestoreChore},
                                             ChoreStep{tell_what_was_kept, kTellChore}});
    }).detach();
    std::thread([] {
      run_chore(g_temporaries_chore, std::array{ChoreStep{remove_noted_temporaries, kTemporariesChore}});
    }).detach();
    std::thread([] { run_chore(g_keep_chore, std::array{ChoreStep{run_end_keeper, kKeepChore}}); }).detach();
    std::thread(take_signals).detach();
    return true;
  } catch (const std::system_error&) {
    // A chore that started waits for ever; it holds nothing.
    return false;
  }
}

bool started_ignored(int sig) {
  struct sigaction now {};
  return ::sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN;
}

}  // namespace

// A console that was never switched on is left alone: a failure while
// printing help must not spill escape sequences; nor is one given back.
void restore_console_once(ConsoleModes& modes) noexcept {
  if (!modes.have_saved.load() || modes.given_back.load()) return;
  if (!modes.hook_restored.exchange(true)) (void)restore_steps(modes);
}

void end_abnormally() noexcept {
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

void end_as_requested(int cause) noexcept { die_of(cause); }

JobControl take_job_control() noexcept { return JobControl{g_stop_asked.exchange(false), g_continued.exchange(false)}; }

void stop_as_asked() noexcept {
  // SIGTSTP's own default action, on this thread alone: the process stops
  // here and goes on once continued, unless no shell could continue it (an
  // orphaned process group), where the system drops the stop.
  struct sigaction fallback {}, before {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(SIGTSTP, &fallback, &before);
  sigset_t only{}, mask{};
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  ::pthread_sigmask(SIG_UNBLOCK, &only, &mask);
  ::raise(SIGTSTP);
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  ::sigaction(SIGTSTP, &before, nullptr);
}

void install_fatal_handlers(std::chrono::milliseconds end_deadline) {
  std::call_once(g_install_once, [end_deadline] {
    route_termination();
    g_end_deadline = end_deadline;
    g_owner = ::getpid();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    // The end and job signals go to one thread that never blocks, so a
    // screen loop stuck in a write cannot hold them: blocked here, before
    // any other thread starts, every later thread has them blocked too.
    // A signal the process was told to ignore (a hang-up under nohup) stays
    // ignored: restoring the console for it would leave a running program
    // without its screen.
    sigemptyset(&g_taken);
    for (int sig : kEndSignals)
      if (!started_ignored(sig)) sigaddset(&g_taken, sig);
    for (int sig : kJobSignals)
      if (!started_ignored(sig)) sigaddset(&g_taken, sig);
    ::pthread_sigmask(SIG_BLOCK, &g_taken, nullptr);
    struct sigaction taken {}, fatal {};
    taken.sa_sigaction = on_taken_signal;
    taken.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&taken.sa_mask);
    fatal.sa_sigaction = on_fatal_signal;
    fatal.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&fatal.sa_mask);
    for (std::size_t k = 0; k < std::size(kFatalSignals); ++k) {
      const int sig = kFatalSignals[k];
      ::sigaction(sig, sigismember(&g_taken, sig) ? &taken : &fatal, &g_previous[k]);
      if (!(g_previous[k].sa_flags & SA_SIGINFO) && g_previous[k].sa_handler == SIG_IGN)
        ::sigaction(sig, &g_previous[k], nullptr);
    }
    struct sigaction job_previous[std::size(kJobSignals)];
    for (std::size_t k = 0; k < std::size(kJobSignals); ++k)
      if (sigismember(&g_taken, kJobSignals[k])) ::sigaction(kJobSignals[k], &taken, &job_previous[k]);
    if (start_taker()) return;
    // Without the taker nothing could bound an exit path, so the requests
    // to end take the fatal path at once, as the faults do, and a stop is
    // the system's.
    for (int sig : kEndSignals)
      if (sigismember(&g_taken, sig)) ::sigaction(sig, &fatal, nullptr);
    for (std::size_t k = 0; k < std::size(kJobSignals); ++k)
      if (sigismember(&g_taken, kJobSignals[k])) ::sigaction(kJobSignals[k], &job_previous[k], nullptr);
    ::pthread_sigmask(SIG_UNBLOCK, &g_taken, nullptr);
  });
}

}  // namespace nolva::platform
