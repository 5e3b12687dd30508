// POSIX side of child programs with piped streams: posix_spawn with pipes,
// /dev/null as standard input, /bin/sh for a script without `#!`, wait4 (for
// the child's processor time), and a dropped child's descendants ended with it.
#include "platform/process.hpp"
#include "platform/process_os.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "nolva_pty/descendants.hpp"
#include "nolva_pty/spawn_options.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"

namespace nolva::platform {

namespace {

// Leaves the descriptor at -1, so closing it again does nothing; Pipes and StopSignal::State
// depend on this in their destructors.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int fd_of(const PipeEnd& end) { return int(end.native()); }

// A child killed by a signal gets 128 plus the signal number as its code, so SIGKILL (9) gives 137
// and "SIGKILL". A number with no known abbreviation gives "signal N" instead.
ProcessExit exit_from_wait_status(int status) {
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    const char* abbrev = ::sigabbrev_np(sig);
    return ProcessExit{std::uint32_t(128 + sig),
                       abbrev ? fmt::format("SIG{}", abbrev) : fmt::format("signal {}", sig)};
  }
  return ProcessExit{std::uint32_t(WEXITSTATUS(status)), std::nullopt};
}

// Processor time is user time plus system time, each built from whole seconds plus microseconds.
std::chrono::nanoseconds cpu_time(const struct rusage& usage) {
  auto of = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
  return of(usage.ru_utime) + of(usage.ru_stime);
}

// Closes both ends of the pipes made so far when a start fails half-way.
struct Pipes {
  // Index 0 is the reading end and 1 the writing end. `in` stays at -1 when standard input comes
  // from /dev/null.
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  ~Pipes() {
    for (int* p : {in, out, err}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  }
};

// The environment the child gets: the inherited one with the requested pairs
// put in place of variables of the same name.
std::vector<std::string> child_environment(const ProcessSpec& spec) {
  // Names are compared exactly, so an inherited PATH is dropped when the spec sets PATH. The
  // spec's pairs are then appended in their own order.
  std::vector<std::string> out;
  for (auto& [name, value] : env_all()) {
    bool replaced = false;
    for (auto& pair : spec.env) replaced = replaced || pair.first == name;
    if (!replaced) out.push_back(name + "=" + value);
  }
  for (auto& [name, value] : spec.env) out.push_back(name + "=" + value);
  return out;
}

SpawnError spawn_error(int error_number) {
  SpawnError::Kind kind = error_number == ENOENT  ? SpawnError::Kind::NotFound
                          : error_number == E2BIG ? SpawnError::Kind::TooLong
                                                  : SpawnError::Kind::Other;
  return SpawnError{kind, os_error_text(error_number)};
}

// The file to start for the requested program. A bare name is looked up here,
// in the absolute PATH entries only: the system's own search runs in the
// child after it has entered its working directory, where an empty or
// relative entry would pick a program out of the folder being worked on.
std::expected<std::string, SpawnError> program_file(const std::string& program) {
  // A name with a slash is used as given, without any search.
  if (program.find('/') != std::string::npos) return program;
  // With no PATH variable, the search uses /bin and /usr/bin.
  std::string search = env_var("PATH").value_or("/bin:/usr/bin");
  std::size_t start = 0;
  // The test is `<=` so that the entry after the last colon is still read: "/bin:" yields "/bin"
  // and then an empty entry, which is skipped.
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    std::string dir = search.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir.front() != '/') continue;
    // Adds a slash only when the entry lacks one, so "/bin/" and "/bin" both give "/bin/prog".
    std::string candidate = dir.ends_with('/') ? dir + program : dir + "/" + program;
    if (platform::is_executable_file(candidate)) return candidate;
  }
  return std::unexpected(spawn_error(ENOENT));
}


}  // namespace

// ----- pipes ---------------------------------------------------------------

void PipeEnd::close() {
  if (handle_ != kNone) ::close(int(handle_));
  handle_ = kNone;
}

// A closed reader, like the end of the stream, reads as 0 bytes. Interrupted reads are retried.
std::expected<std::size_t, std::string> PipeReader::read(std::span<char> into) {
  if (!is_open()) return std::size_t(0);
  for (;;) {
    ssize_t n = ::read(fd_of(*this), into.data(), into.size());
    if (n >= 0) return std::size_t(n);
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  }
}

// Reads until the end of the stream and fails as soon as the collected text would pass `limit`.
std::expected<std::string, std::string> PipeReader::read_all(std::size_t limit) {
  std::string out;
  char buf[8192];
  for (;;) {
    auto n = read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    if (!append_within(out, buf, *n, limit)) return std::unexpected(too_much_output(limit).message);
  }
}

namespace {

// A closed reader raises SIGPIPE: it is kept blocked on this thread for the
// write, and one that became pending is swallowed, so the error is only a
// value.
class PipeSignalGuard {
 public:
  // Records whether SIGPIPE was already pending before blocking it, so the destructor swallows
  // only a signal this guard's write caused.
  PipeSignalGuard() {
    sigemptyset(&pipe_only_);
    sigaddset(&pipe_only_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only_, &old_mask_);
  }
  // A write that met EPIPE leaves SIGPIPE pending on this thread. The zero-timeout sigtimedwait
  // takes it before the old mask returns, because otherwise unblocking would deliver it.
  ~PipeSignalGuard() {
    if (failure == EPIPE && !was_pending_) {
      timespec zero{0, 0};
      while (sigtimedwait(&pipe_only_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  PipeSignalGuard(const PipeSignalGuard&) = delete;
  PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;

  // Set by the writer to the errno of a failed write. Only EPIPE makes the destructor take the
  // signal.
  int failure = 0;

 private:
  sigset_t pipe_only_;
  sigset_t old_mask_;
  bool was_pending_ = false;
};

}  // namespace

// Writes in a loop until every byte is out, since write may take only part. The guard's scope ends
// before the error text is made, so the mask is already restored.
std::expected<void, std::string> PipeWriter::write_all(std::string_view bytes) {
  if (!is_open()) return std::unexpected(os_error_text(EPIPE));
  int failure = 0;
  {
    PipeSignalGuard guard;
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_of(*this), bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        guard.failure = failure = errno;
        break;
      }
      bytes.remove_prefix(std::size_t(n));
    }
  }
  if (failure) return std::unexpected(os_error_text(failure));
  return {};
}

// Makes writes return short, or fail with EAGAIN, instead of blocking; write_some relies on this
// to report partial progress.
std::expected<void, std::string> PipeWriter::set_nonblocking() {
  if (!is_open()) return std::unexpected(os_error_text(EBADF));
  int flags = ::fcntl(fd_of(*this), F_GETFL);
  if (flags < 0 || ::fcntl(fd_of(*this), F_SETFL, flags | O_NONBLOCK) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

// Returns how many bytes the pipe took, which may be 0 when it is full. A full pipe is not an
// error.
std::expected<std::size_t, std::string> PipeWriter::write_some(std::string_view bytes) {
  if (!is_open()) return std::unexpected(os_error_text(EPIPE));
  std::size_t written = 0;
  int failure = 0;
  {
    PipeSignalGuard guard;
    while (written < bytes.size()) {
      ssize_t n = ::write(fd_of(*this), bytes.data() + written, bytes.size() - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) guard.failure = failure = errno;
        break;
      }
      written += std::size_t(n);
    }
  }
  // Bytes the child took before its end are reported as written; the next
  // call, which writes nothing, meets the failure.
  if (failure && written == 0) return std::unexpected(os_error_text(failure));
  return written;
}

// ----- stopping readers ----------------------------------------------------

// A pipe nobody writes to: raising closes its writing end, which every poll
// on the reading end sees at once.
struct StopSignal::State {
  // Atomic so that raise on one thread and raised or read on another see one value; exchange lets
  // only one caller close the end.
  std::atomic<int> raise_fd{-1};
  int watch_fd = -1;
  ~State() {
    int fd = raise_fd.exchange(-1);
    close_fd(fd);
    close_fd(watch_fd);
  }
};

// The state is shared, so every copy of the StopSignal watches and raises the same pipe.
std::expected<StopSignal, std::string> StopSignal::make() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
  auto state = std::make_shared<State>();
  state->watch_fd = fds[0];
  state->raise_fd.store(fds[1]);
  return StopSignal(std::move(state));
}

void StopSignal::raise() {
  if (!state_) return;
  int fd = state_->raise_fd.exchange(-1);
  close_fd(fd);
}

// A signal without state counts as already raised.
bool StopSignal::raised() const { return !state_ || state_->raise_fd.load() < 0; }

std::expected<std::optional<std::size_t>, std::string> PipeReader::read(std::span<char> into,
                                                                        const StopSignal& stop) {
  // An empty optional means stopped, and 0 means end of stream. A signal without state is taken as
  // stopped.
  if (!is_open()) return std::optional<std::size_t>(0);
  if (!stop.state_) return std::optional<std::size_t>{};
  for (;;) {
    if (stop.raised()) return std::optional<std::size_t>{};
    pollfd fds[2] = {{fd_of(*this), POLLIN, 0}, {stop.state_->watch_fd, POLLIN, 0}};
    // Waits with no timeout, either for data or for the stop pipe's writing end to close.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    // The stop is checked before the data, so a stop wins even when bytes are ready.
    if (fds[1].revents) return std::optional<std::size_t>{};
    if (fds[0].revents & POLLNVAL) return std::unexpected(os_error_text(EBADF));
    if (!fds[0].revents) continue;
    // poll reported the pipe readable or hung up, so this read does not block; after a hangup it
    // returns 0.
    auto n = read(into);
    if (!n) return std::unexpected(n.error());
    return std::optional<std::size_t>(*n);
  }
}

// ----- the child -----------------------------------------------------------

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      own_session_(o.own_session_),
      exit_(std::move(o.exit_)),
      stdin_(std::move(o.stdin_)),
      stdout_(std::move(o.stdout_)),
      stderr_(std::move(o.stderr_)) {}

// The child this object already held is ended and reaped first, then the other's state is taken
// and its pid set to -1.
ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    end_and_reap();
    pid_ = std::exchange(o.pid_, -1);
    own_session_ = o.own_session_;
    exit_ = std::move(o.exit_);
    stdin_ = std::move(o.stdin_);
    stdout_ = std::move(o.stdout_);
    stderr_ = std::move(o.stderr_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { end_and_reap(); }

// Closes all three pipes. A child not yet reaped is then killed with its descendants and waited
// for.
void ChildProcess::end_and_reap() {
  stdin_.close();
  stdout_.close();
  stderr_.close();
  if (pid_ > 0 && !exit_) (void)end_with_descendants();
  pid_ = -1;
}

// Returns the stored exit when there is one. Otherwise the descendants are ended before SIGKILL
// reaches the child itself, and wait then reaps it.
std::expected<ProcessExit, std::string> ChildProcess::end_with_descendants() {
  if (exit_) return *exit_;
  if (pid_ <= 0) return std::unexpected(os_error_text(ECHILD));
  // Whatever it started goes with it (a hook's background job, ssh under git).
  pty::end_descendants(std::uint32_t(pid_), own_session_, false, pty::EndSignal::Kill);
  ::kill(pid_, SIGKILL);
  return wait();
}

// WNOWAIT leaves the child unreaped, so a later wait or try_wait still collects its status and
// processor time. si_pid stays 0 while it runs.
std::expected<bool, std::string> ChildProcess::has_exited() {
  if (exit_) return true;
  if (pid_ <= 0) return std::unexpected(os_error_text(ECHILD));
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid != 0;
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  }
}

// Blocks until the child ends. The exit is stored, so later calls return it without waiting again
// and the processor time is added only once.
std::expected<ProcessExit, std::string> ChildProcess::wait() {
  if (exit_) return *exit_;
  if (pid_ <= 0) return std::unexpected(os_error_text(ECHILD));
  int status = 0;
  struct rusage usage {};
  for (;;) {
    pid_t r = ::wait4(pid_, &status, 0, &usage);
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    return std::unexpected(os_error_text(errno));
  }
  add_children_cpu_time(cpu_time(usage));
  exit_ = exit_from_wait_status(status);
  // Runs only after reaping, when the pid may already belong to another process.
  pty::forget_own_child(std::uint32_t(pid_));
  return *exit_;
}

// Like wait, but a child still running gives an empty optional (wait4 returns 0).
std::expected<std::optional<ProcessExit>, std::string> ChildProcess::try_wait() {
  if (exit_) return exit_;
  if (pid_ <= 0) return std::unexpected(os_error_text(ECHILD));
  int status = 0;
  struct rusage usage {};
  for (;;) {
    pid_t r = ::wait4(pid_, &status, WNOHANG, &usage);
    if (r == 0) return std::optional<ProcessExit>{};
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    return std::unexpected(os_error_text(errno));
  }
  add_children_cpu_time(cpu_time(usage));
  exit_ = exit_from_wait_status(status);
  pty::forget_own_child(std::uint32_t(pid_));
  return exit_;
}

// Signals only the child, not its descendants, and reaps nothing; wait still has to collect the
// status.
void ChildProcess::kill() {
  if (pid_ > 0 && !exit_) ::kill(pid_, SIGKILL);
}

// Lets go of the child without killing or waiting for it, so the destructor then leaves it alone.
void ChildProcess::release() {
  stdin_.close();
  stdout_.close();
  stderr_.close();
  if (pid_ > 0 && !exit_) pty::forget_own_child(std::uint32_t(pid_));
  pid_ = -1;
}

// Checks the request, finds the program file and makes the pipes. It then spawns, falling back to
// /bin/sh for a script without `#!`, and hands the parent's pipe ends to the ChildProcess. A NUL
// inside the name could not pass as C text.
std::expected<ChildProcess, SpawnError> spawn_process(const ProcessSpec& spec) {
  if (spec.program.empty() || spec.program.find('\0') != std::string::npos)
    return std::unexpected(spawn_error(ENOENT));
  if (auto why = pty::unsendable_part(spec.program, spec.args, spec.cwd ? spec.cwd->native() : std::string(), spec.env))
    return std::unexpected(SpawnError{SpawnError::Kind::Other, fmt::format("cannot start `{}`: {}", spec.program, *why)});
  auto file = program_file(spec.program);
  if (!file) return std::unexpected(file.error());
  // A missing working directory would be reported like a missing program.
  if (spec.cwd && !platform::is_directory(*spec.cwd)) {
    return std::unexpected(SpawnError{SpawnError::Kind::Other,
                                      fmt::format("cannot enter `{}`: {}", spec.cwd->string(), os_error_text(ENOENT))});
  }

  // Every early return below closes whatever pipes were made through this object's destructor.
  Pipes pipes;
  // O_CLOEXEC keeps the child from inheriting the parent's ends; the child's own ends reach 0, 1
  // and 2 through dup2.
  if (::pipe2(pipes.out, O_CLOEXEC) != 0 || ::pipe2(pipes.err, O_CLOEXEC) != 0)
    return std::unexpected(spawn_error(errno));
  if (spec.stdin_mode == StdinMode::Pipe && ::pipe2(pipes.in, O_CLOEXEC) != 0)
    return std::unexpected(spawn_error(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (spec.stdin_mode == StdinMode::Pipe)
    posix_spawn_file_actions_adddup2(&actions, pipes.in[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipes.out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipes.err[1], 2);
  // The child changes directory after the spawn and before exec, so this process keeps its working
  // directory.
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd->c_str());

  // The child starts with the default handling of the signals a parent
  // commonly ignores or blocks, whatever this process does with them.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH})
    sigaddset(&defaults, sig);
  // An empty mask lets the child start with no blocked signals, even when this thread has SIGPIPE
  // blocked by a PipeSignalGuard.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // With own_session the child leads a new session of its own.
  posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                     (spec.own_session ? POSIX_SPAWN_SETSID : 0)));

  // argv[0] is the program as requested, not the path found by the search. The strings live in
  // argv_text while argv points into them.
  std::vector<std::string> argv_text;
  argv_text.push_back(spec.program);
  for (auto& a : spec.args) argv_text.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = child_environment(spec);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pty::OwnChildStart own;
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, file->c_str(), &actions, &attr, argv.data(), envp.data());
  if (rc == ENOEXEC && pty::runs_as_shell_script(pty::program_file_head(*file))) {
    // A script without `#!` is run by /bin/sh, as execvp does.
    std::vector<char*> sh_argv{argv_text[0].data(), file->data()};
    sh_argv.insert(sh_argv.end(), argv.begin() + 1, argv.end());
    std::string sh_name = "sh";
    sh_argv[0] = sh_name.data();
    rc = ::posix_spawn(&pid, "/bin/sh", &actions, &attr, sh_argv.data(), envp.data());
    // A missing /bin/sh is reported as the first ENOEXEC, not as a missing program.
    if (rc == ENOENT) rc = ENOEXEC;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself rather than setting errno.
  if (rc != 0) return std::unexpected(spawn_error(rc));
  own.note(std::uint32_t(pid));

  // The parent closes the child's ends so that reading sees the end of stream once the child and
  // everything holding them are gone.
  close_fd(pipes.in[0]);
  close_fd(pipes.out[1]);
  close_fd(pipes.err[1]);
  // exchange leaves -1 behind, so the Pipes destructor does not close the ends given to the child
  // object.
  ChildProcess child(pid, spec.own_session, PipeWriter(std::exchange(pipes.in[1], -1)), PipeReader(std::exchange(pipes.out[0], -1)),
                     PipeReader(std::exchange(pipes.err[0], -1)));
  return child;
}

namespace {

// How often a stoppable collection wakes to check the stop and the child.
constexpr int kStopPollMs = 50;
// How long reading goes on after the child exits while a descendant still holds a stream open: 250
// / 50 gives five idle polls.
constexpr int kAfterExitGraceMs = 250;

}  // namespace

// Reads both streams of a started child until they end (or, with `stop`,
// until it is asked to stop or the grace after the child's exit runs out).
std::expected<ProcessOutput, SpawnError> collect_output(ChildProcess& child, const std::stop_token* stop,
                                                        std::size_t limit) {
  // Closing standard input lets a child that reads it see its end rather than wait.
  child.take_stdin().close();
  PipeReader out = child.take_stdout();
  PipeReader err = child.take_stderr();

  ProcessOutput result;
  std::string* sinks[2] = {&result.out, &result.err};
  PipeReader* readers[2] = {&out, &err};
  char buf[16384];
  int grace_left = kAfterExitGraceMs;
  bool exited = false;
  while (out.is_open() || err.is_open()) {
    // A stop returns at once without reaping; destroying the child later ends it with its
    // descendants.
    if (stop && stop->stop_requested()) return std::unexpected(SpawnError{SpawnError::Kind::Stopped, "stopped"});
    pollfd fds[2];
    nfds_t n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (!readers[i]->is_open()) continue;
      fds[n] = pollfd{fd_of(*readers[i]), POLLIN, 0};
      which[n++] = i;
    }
    // Without a stop token, poll blocks until a stream has data or ends.
    int ready = ::poll(fds, n, stop ? kStopPollMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(spawn_error(errno));
    }
    // An idle poll first checks whether the child has exited. After that, each idle poll takes 50
    // ms from the grace, which is never refilled.
    if (ready == 0) {
      if (!exited) {
        auto done = child.try_wait();
        if (!done) return std::unexpected(SpawnError{SpawnError::Kind::Other, done.error()});
        exited = done->has_value();
      } else if ((grace_left -= kStopPollMs) <= 0) {
        // Leaves streams that may still be open; wait then returns the exit try_wait already
        // stored.
        break;
      }
      continue;
    }
    for (nfds_t k = 0; k < n; ++k) {
      // Hangups and errors are read too, so they surface as end of stream or as a read error.
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      auto got = readers[which[k]]->read(buf);
      if (!got) return std::unexpected(SpawnError{SpawnError::Kind::Other, got.error()});
      // A reader that reaches the end is closed and drops out of the next poll.
      if (*got == 0)
        readers[which[k]]->close();
      else if (!append_within(*sinks[which[k]], buf, *got, limit))
        return std::unexpected(too_much_output(limit));
    }
  }
  // Reaps the child, or returns the exit stored by try_wait.
  auto exit = child.wait();
  if (!exit) return std::unexpected(SpawnError{SpawnError::Kind::Other, exit.error()});
  result.exit = *exit;
  return result;
}

}  // namespace nolva::platform
