// POSIX side of the console input: poll(2) over standard input and a
// self-pipe that SIGWINCH writes to; and the pseudo terminal pair for tests.
#include "platform/console_reader.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>


namespace nolva::platform {

namespace {

// The self-pipe of window-size changes: the handler writes, readers poll.
int g_winch_pipe[2] = {-1, -1};
std::once_flag g_winch_once;
std::expected<void, ConsoleError> g_winch_ready;

void on_winch(int) {
  const int saved = errno;
  const char b = 1;
  (void)::write(g_winch_pipe[1], &b, 1);
  errno = saved;
}

std::expected<void, ConsoleError> install_winch() {
  std::call_once(g_winch_once, [] {
    if (::pipe2(g_winch_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      g_winch_ready = std::unexpected(console_error(errno));
      return;
    }
    struct sigaction action {};
    action.sa_handler = on_winch;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGWINCH, &action, nullptr) != 0) g_winch_ready = std::unexpected(console_error(errno));
  });
  return g_winch_ready;
}

// While another process group has the terminal (continued with `bg`), a read
// would stop the whole program with SIGTTIN, and each SIGCONT after that
// (a shell's `kill %1` sends SIGTERM and then one) would read and stop it
// again before it could end. So nothing is read then: the reader waits,
// looking again this often, and at once when the console is taken again
// (which raises SIGWINCH). SIGTTIN is blocked in the reading thread besides,
// so that a read racing a change of foreground fails with EIO instead.
constexpr int kBackgroundLookMs = 500;

bool in_background(int fd) {
  const pid_t foreground = ::tcgetpgrp(fd);
  return foreground > 0 && foreground != ::getpgrp();
}

void block_ttin_here() {
  thread_local bool blocked = false;
  if (blocked) return;
  sigset_t ttin{};
  sigemptyset(&ttin);
  sigaddset(&ttin, SIGTTIN);
  ::pthread_sigmask(SIG_BLOCK, &ttin, nullptr);
  blocked = true;
}

std::expected<ConsoleSize, ConsoleError> size_of(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return std::unexpected(console_error(errno));
  return ConsoleSize{ws.ws_col, ws.ws_row};
}

}  // namespace

std::expected<ConsoleReader, ConsoleError> ConsoleReader::open() { return open(STDIN_FILENO, STDOUT_FILENO); }

std::expected<ConsoleReader, ConsoleError> ConsoleReader::open(ConsoleHandle input, ConsoleHandle size) {
  if (auto r = install_winch(); !r) return std::unexpected(r.error());
  return ConsoleReader(input, size);
}

// The terminal gives bytes only; `records` stays unused.
std::expected<ConsoleRead, ConsoleError> ConsoleReader::wait(std::span<char> into, std::span<ConsoleRecord>,
                                                            std::optional<std::chrono::milliseconds> timeout) {
  const int input_fd_ = int(input_), size_fd_ = int(size_);
  using clock = std::chrono::steady_clock;
  const auto deadline = timeout ? std::optional(clock::now() + *timeout) : std::nullopt;
  block_ttin_here();
  while (true) {
    // In the background only a resize is waited for; the input is left
    // alone, or waiting bytes would wake the poll without end.
    const bool away = in_background(input_fd_);
    pollfd fds[2] = {{g_winch_pipe[0], POLLIN, 0}, {input_fd_, POLLIN, 0}};
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - clock::now()).count();
      wait_ms = int(std::max<long long>(left, 0));
    }
    if (away && (wait_ms < 0 || wait_ms > kBackgroundLookMs)) wait_ms = kBackgroundLookMs;
    const int n = ::poll(fds, away ? 1 : 2, wait_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(console_error(errno));
    }
    if (n == 0) {
      // A look at the foreground again, unless the caller's time is up.
      if (deadline && clock::now() >= *deadline) return ConsoleRead{ConsoleRead::Kind::TimedOut};
      continue;
    }
    if (fds[0].revents & POLLIN) {
      char drain[64];
      while (::read(g_winch_pipe[0], drain, sizeof drain) > 0) {
      }
      auto size = size_of(size_fd_);
      if (!size) return std::unexpected(size.error());
      return ConsoleRead{ConsoleRead::Kind::Resized, 0, *size};
    }
    if (away) continue;
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = ::read(input_fd_, into.data(), into.size());
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        // Sent to the background between the look and the read.
        if (errno == EIO && in_background(input_fd_)) continue;
        if (errno == EIO) return ConsoleRead{ConsoleRead::Kind::Closed};  // the terminal hung up
        return std::unexpected(console_error(errno));
      }
      if (got == 0) return ConsoleRead{ConsoleRead::Kind::Closed};
      return ConsoleRead{ConsoleRead::Kind::Bytes, std::size_t(got)};
    }
    if (fds[1].revents & POLLNVAL) return std::unexpected(console_error(EBADF));
  }
}

bool queue_standard_input(std::span<const ConsoleRecord>) { return false; }

std::expected<TerminalPair, ConsoleError> TerminalPair::open(std::uint16_t columns, std::uint16_t rows) {
  int controller = -1, terminal = -1;
  winsize ws{};
  ws.ws_col = columns;
  ws.ws_row = rows;
  if (::openpty(&controller, &terminal, nullptr, nullptr, &ws) != 0) return std::unexpected(console_error(errno));
  ::fcntl(controller, F_SETFD, FD_CLOEXEC);
  ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
  return TerminalPair(controller, terminal);
}

TerminalPair::TerminalPair(TerminalPair&& o) noexcept : controller_(o.controller_), terminal_(o.terminal_) {
  o.controller_ = o.terminal_ = -1;
}

TerminalPair::~TerminalPair() {
  if (terminal_ >= 0) ::close(terminal_);
  if (controller_ >= 0) ::close(controller_);
}

bool TerminalPair::type(std::string_view bytes) { return write_fully(controller_, bytes).has_value(); }

std::string TerminalPair::output(std::chrono::milliseconds first, std::chrono::milliseconds quiet) {
  std::string out;
  char buf[4096];
  while (true) {
    pollfd p{controller_, POLLIN, 0};
    int n = ::poll(&p, 1, int((out.empty() ? first : quiet).count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !(p.revents & POLLIN)) break;
    ssize_t got = ::read(controller_, buf, sizeof buf);
    if (got <= 0) break;
    out.append(buf, std::size_t(got));
  }
  return out;
}

bool TerminalPair::set_size(std::uint16_t columns, std::uint16_t rows) {
  winsize ws{};
  ws.ws_col = columns;
  ws.ws_row = rows;
  return ::ioctl(controller_, TIOCSWINSZ, &ws) == 0;
}

void TerminalPair::announce_resize() const { (void)std::raise(SIGWINCH); }

bool TerminalPair::become_standard_streams() const {
  return ::dup2(terminal_, STDIN_FILENO) >= 0 && ::dup2(terminal_, STDOUT_FILENO) >= 0;
}

std::string TerminalPair::terminal_path() const {
  char name[256];
  return ::ptsname_r(controller_, name, sizeof name) == 0 ? std::string(name) : std::string();
}

std::string TerminalPair::waiting_input() {
  const int flags = ::fcntl(terminal_, F_GETFL);
  ::fcntl(terminal_, F_SETFL, flags | O_NONBLOCK);
  char buf[256];
  const ssize_t n = ::read(terminal_, buf, sizeof buf);
  ::fcntl(terminal_, F_SETFL, flags);
  return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

bool TerminalPair::is_raw() const {
  termios t{};
  if (::tcgetattr(terminal_, &t) != 0) return false;
  return !(t.c_lflag & (ECHO | ICANON | ISIG)) && !(t.c_iflag & (ICRNL | IXON));
}

bool TerminalPair::fill_output() const {
  // A description of its own that never waits, so the pair's stays blocking.
  const int filler = ::open(terminal_path().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (filler < 0) return false;
  // Smaller and smaller writes until not one byte more fits, again until the
  // system, which moves what was written on to the other side in the
  // background, has had no room for a while.
  const std::string block(4096, 'x');
  for (int quiet = 0; quiet < 3;) {
    bool took = false;
    for (std::size_t size = block.size(); size > 0; size /= 2)
      while (::write(filler, block.data(), size) > 0) took = true;
    quiet = took ? 0 : quiet + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  ::close(filler);
  return true;
}

}  // namespace nolva::platform
