// POSIX stand-ins for the pseudo console and its job object: posix_openpt for
// the pair (non-blocking, waiting in poll), fork and execve for the child in
// its own session, TIOCSWINSZ for resizing, waitpid for exit, and the end of
// every descendant (posix_reaper) with its process group as the last resort.
#include "posix_pty.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fmt/format.h>

#include "nolva_pty/descendants.hpp"
#include "nolva_pty/spawn_options.hpp"

extern char** environ;

namespace nolva::pty::backend {

IoError error_from(int code) {
  return IoError{code, fmt::format("{} (os error {})", std::strerror(code), code)};
}

IoError last_error() { return error_from(errno); }

bool is_hangup(const IoError& e) { return e.code == EIO; }

namespace {

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

int dup_cloexec(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

// Process groups of live sessions, for the fatal-error path, which may take
// no lock.
constexpr std::size_t kGroupSlots = 256;
std::array<std::atomic<int>, kGroupSlots> g_groups{};

std::string signal_name(int sig) {
  if (const char* abbrev = ::sigabbrev_np(sig)) return fmt::format("SIG{}", abbrev);
  return fmt::format("signal {}", sig);
}

ExitStatus status_from(int wstatus) {
  if (WIFSIGNALED(wstatus)) {
    const int sig = WTERMSIG(wstatus);
    return ExitStatus{std::uint32_t(128 + sig), signal_name(sig)};
  }
  return ExitStatus{std::uint32_t(WEXITSTATUS(wstatus)), std::nullopt};
}

// Where execve finds the program: as given when it names a path, else the
// first executable regular file of that name on PATH.
std::optional<std::string> resolve_program(const std::string& program, const std::string& path) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) return program;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir.front() != '/') continue;  // empty and relative entries are skipped
    std::string candidate = dir + "/" + program;
    struct stat st{};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}


}  // namespace

PtySlave::~PtySlave() { close_quietly(fd_); }
PtyWriter::~PtyWriter() {
  close_quietly(fd_);
  close_quietly(kick_fd_);
}
PtyReader::~PtyReader() {
  close_quietly(fd_);
  close_quietly(wake_fd_);
  close_quietly(kick_fd_);
}
PtyMaster::~PtyMaster() {
  close_quietly(wake_write_);
  close_quietly(wake_read_);
  close_quietly(kick_write_);
  close_quietly(kick_read_);
  close_quietly(fd_);
}

IoError refused_error() { return error_from(ENOBUFS); }

bool is_refused(const IoError& e) { return e.code == ENOBUFS; }

std::expected<void, IoError> PtyWriter::flush_locked() {
  IoError failure;
  bool failed = false;
  while (!queue_.empty()) {
    const std::string_view piece = queue_.front();
    const ssize_t n = ::write(fd_, piece.data(), piece.size());
    if (n > 0) {
      queue_.consume(std::size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
    failure = last_error();
    failed = true;
    queue_.clear();  // the program it was for cannot take it
    break;
  }
  const bool waiting = !queue_.empty();
  if (waiting && !wants_room_.exchange(true, std::memory_order_acq_rel)) {
    // The reader thread may be waiting for output alone: it now waits for
    // room as well. A full pipe already holds a kick.
    const char kick = 0;
    ssize_t ignored = ::write(kick_fd_, &kick, 1);
    (void)ignored;
  } else if (!waiting) {
    wants_room_.store(false, std::memory_order_release);
  }
  if (failed) return std::unexpected(failure);
  return {};
}

std::expected<void, IoError> PtyWriter::write(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (!queue_.admits(bytes.size())) return std::unexpected(refused_error());
  queue_.push(bytes);
  return flush_locked();
}

void PtyWriter::answer(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (!queue_.admits(bytes.size())) return;
  queue_.push(bytes);
  (void)flush_locked();
}

void PtyWriter::write_queued() {
  std::lock_guard lock(mutex_);
  (void)flush_locked();
}

std::size_t PtyWriter::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::expected<std::size_t, IoError> PtyReader::read(std::span<char> buffer, PtyWriter* input) {
  for (;;) {
    const bool room = input != nullptr && input->wants_room();
    pollfd fds[3] = {{fd_, short(room ? POLLIN | POLLOUT : POLLIN), 0}, {wake_fd_, POLLIN, 0}, {kick_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 3, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (fds[1].revents != 0) return 0;  // the console was closed
    if (fds[2].revents != 0) {
      char drained[64];
      while (::read(kick_fd_, drained, sizeof drained) > 0) {
      }
    }
    if (room && (fds[0].revents & POLLOUT) != 0) input->write_queued();
    if ((fds[0].revents & ~POLLOUT) == 0) continue;
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(last_error());
    }
    return std::size_t(n);
  }
}

std::expected<void, IoError> PtyMaster::resize(std::uint16_t rows, std::uint16_t cols) {
  winsize ws{};
  ws.ws_row = rows;
  ws.ws_col = cols;
  if (::ioctl(fd_, TIOCSWINSZ, &ws) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<std::pair<std::uint16_t, std::uint16_t>, IoError> PtyMaster::size() const {
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) != 0) return std::unexpected(last_error());
  return std::pair<std::uint16_t, std::uint16_t>{ws.ws_row, ws.ws_col};
}

std::expected<std::unique_ptr<PtyWriter>, IoError> PtyMaster::take_writer(std::size_t bound) {
  if (writer_taken_) return std::unexpected(error_from(EBUSY));
  const int fd = dup_cloexec(fd_);
  if (fd < 0) return std::unexpected(last_error());
  const int kick = dup_cloexec(kick_write_);
  if (kick < 0) {
    IoError e = last_error();
    ::close(fd);
    return std::unexpected(e);
  }
  writer_taken_ = true;
  return std::make_unique<PtyWriter>(fd, kick, bound);
}

std::expected<std::unique_ptr<PtyReader>, IoError> PtyMaster::reader() {
  const int fd = dup_cloexec(fd_);
  if (fd < 0) return std::unexpected(last_error());
  const int wake = dup_cloexec(wake_read_);
  const int kick = wake < 0 ? -1 : dup_cloexec(kick_read_);
  if (kick < 0) {
    IoError e = last_error();
    close_quietly(wake);
    ::close(fd);
    return std::unexpected(e);
  }
  return std::make_unique<PtyReader>(fd, wake, kick);
}

std::expected<OpenedPty, IoError> open_pty(std::uint16_t rows, std::uint16_t cols) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return std::unexpected(last_error());
  auto fail = [&](IoError e, int slave = -1) -> std::expected<OpenedPty, IoError> {
    close_quietly(slave);
    ::close(master);
    return std::unexpected(std::move(e));
  };
  // Non-blocking, for its readers and writers alike (they share the open
  // console): the reader thread's answers must never wait for room.
  const int flags = ::fcntl(master, F_GETFL);
  if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) return fail(last_error());
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) return fail(last_error());
  char name[128];
  if (::ptsname_r(master, name, sizeof name) != 0) return fail(last_error());
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return fail(last_error());
  winsize ws{};
  ws.ws_row = rows;
  ws.ws_col = cols;
  if (::ioctl(slave, TIOCSWINSZ, &ws) != 0) return fail(last_error(), slave);
  // Keys and pastes arrive as UTF-8: line editing in canonical mode erases
  // whole characters, not single bytes of them.
  termios modes{};
  if (::tcgetattr(slave, &modes) == 0) {
    modes.c_iflag |= IUTF8;
    (void)::tcsetattr(slave, TCSANOW, &modes);
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return fail(last_error(), slave);
  // Tells the reader thread that input waits for room; never blocks either end.
  int kick[2];
  if (::pipe2(kick, O_CLOEXEC | O_NONBLOCK) != 0) {
    IoError e = last_error();
    ::close(wake[0]);
    ::close(wake[1]);
    return fail(std::move(e), slave);
  }
  return OpenedPty{std::make_unique<PtyMaster>(master, wake[0], wake[1], kick[0], kick[1]),
                   std::make_unique<PtySlave>(slave)};
}

std::expected<std::unique_ptr<ChildProcess>, IoError> spawn_child(const PtySlave& slave, const Command& command) {
  if (auto why = unsendable_part(command.program, command.args, command.cwd.native(), command.env)) return std::unexpected(IoError{EINVAL, std::move(*why)});
  // Everything the child needs is built before the fork: after it, only
  // async-signal-safe calls are made.
  std::vector<std::string> env_entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env_entries.emplace_back(*e);
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  if (const char* p = ::getenv("PATH")) path = p;
  for (const auto& [name, value] : command.env) {
    const std::string prefix = name + "=";
    std::erase_if(env_entries, [&](const std::string& e) { return e.starts_with(prefix); });
    env_entries.push_back(prefix + value);
    if (name == "PATH") path = value;
  }
  const auto resolved = resolve_program(command.program, path);
  if (!resolved) return std::unexpected(error_from(ENOENT));

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // A file the system refuses to start (ENOEXEC) that reads as a script
  // without `#!` is run by /bin/sh, as execvp does.
  std::string sh_name = "sh";
  std::vector<char*> sh_argv{sh_name.data(), const_cast<char*>(resolved->c_str())};
  sh_argv.insert(sh_argv.end(), argv.begin() + 1, argv.end());
  const bool script = runs_as_shell_script(program_file_head(*resolved));
  std::vector<char*> envp;
  for (auto& e : env_entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string cwd = command.cwd.string();

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(last_error());

  OwnChildStart own;
  const pid_t pid = ::fork();
  if (pid < 0) {
    IoError e = last_error();
    ::close(report[0]);
    ::close(report[1]);
    return std::unexpected(e);
  }
  if (pid == 0) {
    auto die = [&](int code) {
      ssize_t ignored = ::write(report[1], &code, sizeof code);
      (void)ignored;
      ::_exit(127);
    };
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
    }
    if (::setsid() < 0) die(errno);
    if (::ioctl(slave.fd(), TIOCSCTTY, 0) != 0) die(errno);
    for (int target = 0; target < 3; ++target) {
      if (::dup2(slave.fd(), target) < 0) die(errno);
    }
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) die(errno);
    ::execve(resolved->c_str(), argv.data(), envp.data());
    if (errno == ENOEXEC && script) {
      ::execve("/bin/sh", sh_argv.data(), envp.data());
      die(errno == ENOENT ? ENOEXEC : errno);
    }
    die(errno);
  }

  ::close(report[1]);
  int code = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == ssize_t(sizeof code)) {
    int ignored;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(error_from(code));
  }
  own.note(std::uint32_t(pid));
  register_group(pid);
  return std::make_unique<ChildProcess>(pid);
}

std::expected<std::optional<ExitStatus>, IoError> ChildProcess::try_wait() {
  if (status_) return status_;
  int wstatus = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &wstatus, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::unexpected(last_error());
  if (got == 0) return std::optional<ExitStatus>{};
  status_ = status_from(wstatus);
  forget_own_child(std::uint32_t(pid_));
  note_group_gone();
  return status_;
}

// Once the child is reaped its process id may be taken again, and with it
// the group's number once the group is empty: an empty group is never
// signalled again.
void ChildProcess::note_group_gone() {
  if (::kill(-pid_, 0) != 0 && errno == ESRCH) {
    group_gone_ = true;
    unregister_group(pid_);
  }
}

void ChildProcess::end_group() {
  using namespace std::chrono_literals;
  unregister_group(pid_);
  // Every process of the child's session and every descendant, groups of
  // their own and detached ones included; the child is left to be reaped
  // below. Where descendants cannot be listed, the child's group remains.
  end_descendants(std::uint32_t(pid_), true, status_.has_value(), EndSignal::HangUpFirst);
  if (status_ && !group_gone_) note_group_gone();
  if (group_gone_) return;
  ::kill(-pid_, SIGHUP);
  auto reap = [&] {
    if (status_) return;
    int wstatus = 0;
    if (::waitpid(pid_, &wstatus, WNOHANG) == pid_) {
      status_ = status_from(wstatus);
      forget_own_child(std::uint32_t(pid_));
    }
  };
  // A short grace for the group to end on the hang-up, then SIGKILL.
  const auto until = std::chrono::steady_clock::now() + 100ms;
  for (;;) {
    reap();
    if (::kill(-pid_, 0) != 0 && errno == ESRCH) break;
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(-pid_, SIGKILL);
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  if (!status_) {
    int wstatus = 0;
    pid_t got;
    do {
      got = ::waitpid(pid_, &wstatus, 0);
    } while (got < 0 && errno == EINTR);
    if (got == pid_) {
      status_ = status_from(wstatus);
      forget_own_child(std::uint32_t(pid_));
    }
  }
}

void register_group(int pid) {
  for (auto& slot : g_groups) {
    int expected = 0;
    if (slot.compare_exchange_strong(expected, pid)) return;
  }
}

void unregister_group(int pid) {
  for (auto& slot : g_groups) {
    int expected = pid;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

}  // namespace nolva::pty::backend

namespace nolva::pty {

void kill_all_children() noexcept {
  for (auto& slot : backend::g_groups) {
    const int pid = slot.exchange(0);
    if (pid > 0) ::kill(-pid, SIGKILL);
  }
  // Jobs that left those groups came back to this process as their reaper.
  kill_descendants_now();
}

std::string program_file_head(const std::string& path) {
  std::string head(80, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  ssize_t n;
  do {
    n = ::read(fd, head.data(), head.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  head.resize(n > 0 ? std::size_t(n) : 0);
  return head;
}

}  // namespace nolva::pty
