// Windows side of child programs with piped standard streams: CreateProcessW
// inside a job with kill-on-close (nolva_pty/windows_child.hpp), named pipes
// read with overlapped I/O so that a read can be woken by a StopSignal (an
// event), an anonymous pipe for the child's input, NUL as standard input,
// PATH with PATHEXT and the cmd.exe launch plan through the plain functions
// of program_lookup and launch, GetExitCodeProcess and GetProcessTimes.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/process.hpp"
#include "platform/process_os.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "launch.hpp"
#include "nolva_pty/command_line.hpp"
#include "nolva_pty/spawn_options.hpp"
#include "nolva_pty/windows_child.hpp"
#include "platform/path_text.hpp"
#include "platform/windows/file_info.hpp"
#include "platform/windows/wide.hpp"
#include "program_lookup.hpp"

namespace nolva::platform {

namespace {

namespace jobs = pty::windows;

using windows::as_handle;
using windows::as_int;

// Gives the system's message text for a Windows error code; the local helpers and pipe methods use
// it to turn a code into an error string.
std::string error_text(DWORD code) { return windows::error_text(code); }

// Sorts a Windows error code into a SpawnError kind while keeping the system's text.
// File-not-found and path-not-found both become NotFound, an over-long name becomes TooLong, and
// every other code, including pipe and job failures, becomes Other.
SpawnError spawn_error(DWORD code) {
  const SpawnError::Kind kind = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? SpawnError::Kind::NotFound
                                : code == ERROR_FILENAME_EXCED_RANGE                       ? SpawnError::Kind::TooLong
                                                                                           : SpawnError::Kind::Other;
  return SpawnError{kind, error_text(code)};
}

// An event for one overlapped operation, closed with it.
struct Event {
  // Manual-reset, initially unsignalled and unnamed; a failed creation leaves nullptr, which each
  // user checks before waiting on it.
  HANDLE handle = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~Event() {
    if (handle != nullptr) ::CloseHandle(handle);
  }
};

// One overlapped read of `pipe`; none when `stop` was raised first. A read
// at the end of the stream gives 0.
std::expected<std::optional<std::size_t>, std::string> read_once(HANDLE pipe, std::span<char> into, HANDLE stop) {
  // The event is made once and reused across retries; it is reset before each new read is issued.
  Event event;
  if (event.handle == nullptr) return std::unexpected(windows::last_error_text());
  for (;;) {
    OVERLAPPED ov{};
    ov.hEvent = event.handle;
    DWORD got = 0;
    if (::ReadFile(pipe, into.data(), DWORD(into.size()), &got, &ov)) {
      if (got > 0) return std::optional<std::size_t>(got);
      // A read that finishes at once with no bytes is not taken as the end of the stream; the loop
      // issues another read.
      continue;  // an empty write at the other end
    }
    DWORD code = ::GetLastError();
    // A broken pipe means the writing end is closed, so it is reported as 0, the end of the
    // stream.
    if (code == ERROR_BROKEN_PIPE) return std::optional<std::size_t>(0);
    if (code != ERROR_IO_PENDING) return std::unexpected(error_text(code));
    const HANDLE waits[2] = {event.handle, stop};
    // With no stop event only the read's own event is waited on, so the wait ends only when the
    // read completes.
    const DWORD woke = ::WaitForMultipleObjects(stop != nullptr ? 2 : 1, waits, FALSE, INFINITE);
    // After a stop, the cancel is followed by a blocking GetOverlappedResult, so the read has
    // fully finished before `ov` and `into` go out of use.
    if (woke == WAIT_OBJECT_0 + 1) ::CancelIoEx(pipe, &ov);
    if (!::GetOverlappedResult(pipe, &ov, &got, TRUE)) {
      code = ::GetLastError();
      if (code == ERROR_BROKEN_PIPE) return std::optional<std::size_t>(0);
      if (code == ERROR_OPERATION_ABORTED) return std::optional<std::size_t>{};
      return std::unexpected(error_text(code));
    }
    // Data that arrived before the cancel took effect is still returned, even though stop was
    // raised.
    if (got > 0) return std::optional<std::size_t>(got);
    // A zero-byte completion after a stop reports "none"; without a stop the event is reset and
    // the loop reads again.
    if (woke == WAIT_OBJECT_0 + 1) return std::optional<std::size_t>{};
    ::ResetEvent(event.handle);
  }
}

// A pipe for one standard stream, made as a named pipe: this process's end
// of an output stream is overlapped (anonymous pipes cannot be), so that a
// read can be woken; the end of the child's input is plain, so that it can
// be switched to writing without waiting. The child's end is plain.
struct StreamPipe {
  HANDLE ours = nullptr;
  HANDLE theirs = nullptr;
};

enum class Direction : std::uint8_t { FromChild, ToChild };

std::expected<StreamPipe, DWORD> stream_pipe(Direction direction) {
  static std::atomic<unsigned> counter{0};
  // Process id, a per-process counter and the tick count make each name distinct, and
  // FILE_FLAG_FIRST_PIPE_INSTANCE with a limit of one instance makes creation fail, rather than
  // join, if the name is already in use.
  const std::wstring name = windows::to_wide(fmt::format("\\\\.\\pipe\\nolva-{}-{}-{}", ::GetCurrentProcessId(),
                                                         counter.fetch_add(1), ::GetTickCount64()));
  const bool from_child = direction == Direction::FromChild;
  StreamPipe pipe;
  pipe.ours = ::CreateNamedPipeW(
      name.c_str(),
      (from_child ? PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED : PIPE_ACCESS_OUTBOUND) | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, nullptr);
  if (pipe.ours == INVALID_HANDLE_VALUE) return std::unexpected(::GetLastError());
  // The child's end is opened as the single client with no sharing; a failure here closes our end,
  // so nothing leaks.
  pipe.theirs = ::CreateFileW(name.c_str(), from_child ? GENERIC_WRITE : GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (pipe.theirs == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    ::CloseHandle(pipe.ours);
    return std::unexpected(code);
  }
  return pipe;
}

// Closes the handles made so far when a start fails half-way.
struct Handles {
  // Every handle added here is closed when spawn_process returns, unless take() has removed it
  // first.
  std::vector<HANDLE> list;
  HANDLE add(HANDLE h) {
    list.push_back(h);
    return h;
  }
  HANDLE take(HANDLE h) {
    // Only handles passed on to the ChildProcess are taken. The child's ends stay listed, so this
    // process closes its copies once the child has started.
    std::erase(list, h);
    return h;
  }
  ~Handles() {
    for (HANDLE h : list) ::CloseHandle(h);
  }
};

// True only for an existing entry that is not a folder; the UTF-8 path is widened first.
bool file_exists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(windows::to_wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool directory_exists(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.wstring().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<std::string> variable(const wchar_t* name) {
  // The first call returns the needed size including the terminator, and 0 when the variable is
  // unset, which gives nullopt.
  const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  // The second call returns the length without the terminator, so the resize trims it: "abc" gives
  // n = 4, then 3.
  value.resize(::GetEnvironmentVariableW(name, value.data(), n));
  return windows::to_utf8(value);
}

// The file to start: a bare name from PATH in PATHEXT's order, a name with a
// folder as it stands.
std::expected<std::string, SpawnError> program_file(const std::string& program) {
  // A name with a folder part is used as it stands, with no PATHEXT extensions tried, so only an
  // existing file of exactly that name is accepted.
  if (has_directory_part(program, PathStyle::Windows)) {
    if (file_exists(program)) return program;
    return std::unexpected(spawn_error(ERROR_FILE_NOT_FOUND));
  }
  LookupSystem sys;
  sys.style = PathStyle::Windows;
  // PATHEXT decides the extensions tried for a bare name; the search folders come from PATH and
  // are left empty when PATH is unset.
  sys.extensions = pathext_list(variable(L"PATHEXT"));
  if (auto path = variable(L"PATH")) sys.search_dirs = windows_search_dirs(*path);
  sys.is_file = file_exists;
  sys.is_startable = [](const std::string& p) { return is_startable_extension(p); };
  auto found = find_on_path(sys, program, std::nullopt);
  if (!found) return std::unexpected(spawn_error(ERROR_FILE_NOT_FOUND));
  return *found;
}

}  // namespace

// ----- pipes ---------------------------------------------------------------

void PipeEnd::close() {
  // Idempotent: the handle becomes kNone, so a second close does nothing.
  if (handle_ != kNone) ::CloseHandle(as_handle(handle_));
  handle_ = kNone;
}

std::expected<std::size_t, std::string> PipeReader::read(std::span<char> into) {
  // A closed reader reads as the end of the stream.
  if (!is_open()) return std::size_t(0);
  auto got = read_once(as_handle(native()), into, nullptr);
  if (!got) return std::unexpected(got.error());
  // Without a stop event read_once never reports "none", so value_or only unwraps.
  return got->value_or(0);
}

std::expected<std::string, std::string> PipeReader::read_all(std::size_t limit) {
  std::string out;
  char buf[8192];
  for (;;) {
    // Reads in 8 KiB chunks until a read returns 0; append_within refuses any chunk that would
    // take the text past `limit`.
    auto n = read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    if (!append_within(out, buf, *n, limit)) return std::unexpected(too_much_output(limit).message);
  }
}

std::expected<void, std::string> PipeWriter::write_all(std::string_view bytes) {
  if (!is_open()) return std::unexpected(error_text(ERROR_BROKEN_PIPE));
  while (!bytes.empty()) {
    DWORD n = 0;
    // Writes at most 1 MiB per call and drops only the bytes the call reports written, so partial
    // writes continue where they stopped.
    if (!::WriteFile(as_handle(native()), bytes.data(), DWORD(std::min<std::size_t>(bytes.size(), 1 << 20)), &n,
                     nullptr))
      return std::unexpected(windows::last_error_text());
    bytes.remove_prefix(n);
  }
  return {};
}

std::expected<void, std::string> PipeWriter::set_nonblocking() {
  if (!is_open()) return std::unexpected(error_text(ERROR_INVALID_HANDLE));
  // After this, a write to a full pipe returns at once with 0 bytes written instead of blocking,
  // which write_some relies on.
  DWORD mode = PIPE_NOWAIT;
  if (!::SetNamedPipeHandleState(as_handle(native()), &mode, nullptr, nullptr))
    return std::unexpected(windows::last_error_text());
  return {};
}

std::expected<std::size_t, std::string> PipeWriter::write_some(std::string_view bytes) {
  if (!is_open()) return std::unexpected(error_text(ERROR_BROKEN_PIPE));
  std::size_t written = 0;
  while (written < bytes.size()) {
    DWORD n = 0;
    // Writes go in 64 KiB pieces, stopping early as soon as the pipe takes nothing more.
    const DWORD len = DWORD(std::min<std::size_t>(bytes.size() - written, 65536));
    if (!::WriteFile(as_handle(native()), bytes.data() + written, len, &n, nullptr)) {
      // Bytes already written are reported first; the same failure is expected to come back on the
      // next call.
      if (written > 0) break;  // the failure meets the next call
      return std::unexpected(windows::last_error_text());
    }
    if (n == 0) break;  // full: a pipe without waiting takes what has room
    written += n;
  }
  return written;
}

// ----- stopping readers ----------------------------------------------------

// A manual-reset event: raising sets it for good, and every wait sees it.
struct StopSignal::State {
  // Shared by every copy of the StopSignal and closed when the last copy goes.
  HANDLE event = nullptr;
  ~State() {
    if (event != nullptr) ::CloseHandle(event);
  }
};

std::expected<StopSignal, std::string> StopSignal::make() {
  auto state = std::make_shared<State>();
  // Manual reset and never reset here, so once raised it stays signalled.
  state->event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (state->event == nullptr) return std::unexpected(windows::last_error_text());
  return StopSignal(std::move(state));
}

void StopSignal::raise() {
  if (state_) ::SetEvent(state_->event);
}

// A signal with no state counts as raised, so readers given one stop at once.
bool StopSignal::raised() const { return !state_ || ::WaitForSingleObject(state_->event, 0) == WAIT_OBJECT_0; }

std::expected<std::optional<std::size_t>, std::string> PipeReader::read(std::span<char> into,
                                                                        const StopSignal& stop) {
  if (!is_open()) return std::optional<std::size_t>(0);
  // Because raised() is true without state, `state_` is known to be set when the event is used
  // below.
  if (stop.raised()) return std::optional<std::size_t>{};
  return read_once(as_handle(native()), into, stop.state_->event);
}

// ----- the child -----------------------------------------------------------

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      own_session_(o.own_session_),
      process_handle_(std::exchange(o.process_handle_, 0)),
      job_handle_(std::exchange(o.job_handle_, 0)),
      exit_(std::move(o.exit_)),
      stdin_(std::move(o.stdin_)),
      stdout_(std::move(o.stdout_)),
      stderr_(std::move(o.stderr_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    // The child this object held is ended and reaped before it takes over the other's, and the
    // other is left with -1 and 0 so its own destructor does nothing.
    end_and_reap();
    pid_ = std::exchange(o.pid_, -1);
    own_session_ = o.own_session_;
    exit_ = std::move(o.exit_);
    stdin_ = std::move(o.stdin_);
    stdout_ = std::move(o.stdout_);
    stderr_ = std::move(o.stderr_);
    process_handle_ = std::exchange(o.process_handle_, 0);
    job_handle_ = std::exchange(o.job_handle_, 0);
  }
  return *this;
}

ChildProcess::~ChildProcess() { end_and_reap(); }

namespace {

// A job whose processes have all ended is closed; one that still holds
// something the child left running stays with nolva, which ends it at its
// own end, as on POSIX a dropped child's background jobs are.
void let_go_of_job(std::intptr_t& job) {
  if (job == 0) return;
  // A job whose process count is 0 is forgotten and closed. Otherwise only this object's reference
  // is dropped, and the job stays registered to be ended later.
  if (jobs::job_processes(job) == 0) {
    jobs::forget_job(job);
    ::CloseHandle(as_handle(job));
  }
  job = 0;
}

}  // namespace

void ChildProcess::end_and_reap() {
  // The pipes are closed before any wait, so the child is not left blocked writing to a pipe no
  // one reads.
  stdin_.close();
  stdout_.close();
  stderr_.close();
  if (process_handle_ != 0) {
    if (!exit_) {
      auto ended = try_wait();
      // A child still running, or one whose state cannot be read, is ended together with its job.
      if (!ended || !*ended) (void)end_with_descendants();
    }
    let_go_of_job(job_handle_);
    ::CloseHandle(as_handle(process_handle_));
    process_handle_ = 0;
  }
  pid_ = -1;
}

std::expected<ProcessExit, std::string> ChildProcess::end_with_descendants() {
  if (process_handle_ == 0) return std::unexpected(error_text(ERROR_INVALID_HANDLE));
  // Whatever it started goes with it (a hook's background job, ssh under git).
  jobs::end_job(std::exchange(job_handle_, 0));
  if (exit_) return *exit_;
  ::TerminateProcess(as_handle(process_handle_), 1);
  return wait();
}

std::expected<bool, std::string> ChildProcess::has_exited() {
  auto done = try_wait();
  if (!done) return std::unexpected(done.error());
  return done->has_value();
}

std::expected<ProcessExit, std::string> ChildProcess::wait() {
  if (exit_) return *exit_;
  if (process_handle_ == 0) return std::unexpected(error_text(ERROR_INVALID_HANDLE));
  // An infinite wait, then try_wait to record the code and CPU times; ERROR_INVALID_STATE covers a
  // handle signalled while try_wait still sees no exit.
  if (::WaitForSingleObject(as_handle(process_handle_), INFINITE) != WAIT_OBJECT_0)
    return std::unexpected(windows::last_error_text());
  auto done = try_wait();
  if (!done) return std::unexpected(done.error());
  if (!*done) return std::unexpected(error_text(ERROR_INVALID_STATE));
  return **done;
}

std::expected<std::optional<ProcessExit>, std::string> ChildProcess::try_wait() {
  // The result is cached in `exit_`, so later calls return it without counting the CPU time again.
  if (exit_) return exit_;
  if (process_handle_ == 0) return std::unexpected(error_text(ERROR_INVALID_HANDLE));
  const DWORD waited = ::WaitForSingleObject(as_handle(process_handle_), 0);
  if (waited == WAIT_TIMEOUT) return std::optional<ProcessExit>{};
  if (waited != WAIT_OBJECT_0) return std::unexpected(windows::last_error_text());
  DWORD code = 0;
  if (!::GetExitCodeProcess(as_handle(process_handle_), &code)) return std::unexpected(windows::last_error_text());
  FILETIME created{}, ended{}, kernel{}, user{};
  if (::GetProcessTimes(as_handle(process_handle_), &created, &ended, &kernel, &user)) {
    // FILETIME counts 100 ns units: 15 ticks of kernel and user time together become 1500 ns.
    const std::uint64_t ticks = windows::filetime_ticks(kernel) + windows::filetime_ticks(user);  // of 100 ns
    add_children_cpu_time(std::chrono::nanoseconds(ticks * 100));
  }
  exit_ = ProcessExit{std::uint32_t(code), std::nullopt};
  return exit_;
}

void ChildProcess::kill() {
  // Only the process itself is terminated with code 1, not its job; end_with_descendants also ends
  // the job.
  if (process_handle_ != 0 && !exit_) ::TerminateProcess(as_handle(process_handle_), 1);
}

// Drops every handle without ending the child, unlike end_and_reap.
void ChildProcess::release() {
  stdin_.close();
  stdout_.close();
  stderr_.close();
  // The job stays with nolva (ended at its end) while anything runs in it.
  let_go_of_job(job_handle_);
  if (process_handle_ != 0) ::CloseHandle(as_handle(process_handle_));
  process_handle_ = 0;
  pid_ = -1;
}

std::expected<ChildProcess, SpawnError> spawn_process(const ProcessSpec& spec) {
  // An empty name or one with a NUL byte is reported as not found, before any lookup.
  if (spec.program.empty() || spec.program.find('\0') != std::string::npos)
    return std::unexpected(spawn_error(ERROR_FILE_NOT_FOUND));
  // Program, arguments, folder and environment are checked first for parts that cannot be passed
  // to a child; the reason is added to the error.
  if (auto why = pty::unsendable_part(spec.program, spec.args, spec.cwd ? path_to_utf8(*spec.cwd) : std::string(), spec.env))
    return std::unexpected(SpawnError{SpawnError::Kind::Other, fmt::format("cannot start `{}`: {}", spec.program, *why)});
  auto file = program_file(spec.program);
  if (!file) return std::unexpected(file.error());
  // .exe and .com directly, .cmd and .bat through cmd.exe, nothing else.
  auto launch = plan_launch(path_from_utf8(*file), spec.args);
  if (!launch) return std::unexpected(SpawnError{SpawnError::Kind::Other, launch.error()});
  // The command line is built from the launch plan's program and arguments, which may differ from
  // the requested program when cmd.exe is used.
  auto line = pty::windows_command_line(path_to_utf8(launch->program), launch->args);
  if (!line)
    return std::unexpected(SpawnError{SpawnError::Kind::Other, fmt::format("cannot start `{}`: {}", spec.program, line.error())});
  // A missing working directory would be reported like a missing program.
  if (spec.cwd && !directory_exists(*spec.cwd)) {
    return std::unexpected(SpawnError{SpawnError::Kind::Other, fmt::format("cannot enter `{}`: {}", path_to_utf8(*spec.cwd),
                                                                           error_text(ERROR_PATH_NOT_FOUND))});
  }

  Handles handles;
  // From here on an early return closes every pipe handle made so far through `handles`.
  auto out = stream_pipe(Direction::FromChild);
  if (!out) return std::unexpected(spawn_error(out.error()));
  handles.add(out->ours);
  handles.add(out->theirs);
  auto err = stream_pipe(Direction::FromChild);
  if (!err) return std::unexpected(spawn_error(err.error()));
  handles.add(err->ours);
  handles.add(err->theirs);
  HANDLE in_ours = nullptr;
  HANDLE in_theirs = nullptr;
  if (spec.stdin_mode == StdinMode::Pipe) {
    auto in = stream_pipe(Direction::ToChild);
    if (!in) return std::unexpected(spawn_error(in.error()));
    in_ours = handles.add(in->ours);
    in_theirs = handles.add(in->theirs);
  } else {
    // Without a pipe the child reads from NUL, and the ChildProcess gets a kNone stdin writer.
    in_theirs = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in_theirs == INVALID_HANDLE_VALUE) return std::unexpected(spawn_error(::GetLastError()));
    handles.add(in_theirs);
  }

  jobs::ChildStart start;
  start.application = launch->program;
  start.command_line = std::move(*line);
  start.cwd = spec.cwd;
  start.env = spec.env;
  // Variables from the launch plan are appended after the caller's environment.
  for (const auto& pair : launch->env) start.env.push_back(pair);
  start.std_in = as_int(in_theirs);
  start.std_out = as_int(out->theirs);
  start.std_err = as_int(err->theirs);
  auto started = jobs::start_in_job(start);
  // On failure `handles` closes all pipe ends, so nothing is left open.
  if (!started) return std::unexpected(spawn_error(DWORD(started.error().code)));

  // Only our ends are taken; the child's ends are closed when `handles` goes out of scope.
  ChildProcess child(int(started->pid), spec.own_session,
                     PipeWriter(in_ours != nullptr ? as_int(handles.take(in_ours)) : PipeEnd::kNone),
                     PipeReader(as_int(handles.take(out->ours))), PipeReader(as_int(handles.take(err->ours))));
  child.process_handle_ = started->process;
  child.job_handle_ = started->job;
  return child;
}

namespace {

// When a stop token is given, waits time out every 50 ms so the token and the child's exit can be
// checked.
constexpr DWORD kStopPollMs = 50;
// Once the child has exited, reading goes on for at most 250 ms, five polls of 50 ms, if a pipe
// still stays open.
constexpr int kAfterExitGraceMs = 250;

// One stream being read with an overlapped read always outstanding.
struct Stream {
  PipeReader* reader;
  std::string* sink;
  std::size_t limit;
  // Each stream has its own event, so the wait in collect_output can tell which read finished.
  Event event;
  OVERLAPPED ov{};
  char buf[16384];
  bool pending = false;
  // Once set, the caller returns the too-much-output error and the rest of the output is dropped.
  bool over = false;  // the output passed the limit

  HANDLE pipe() const { return as_handle(reader->native()); }
  // Issues reads until one is outstanding or the stream ends; false on a
  // failure, with its text in `error`.
  bool issue(std::string& error) {
    // Ends with either one read outstanding or the reader closed, so every open stream has an
    // event to wait on.
    while (reader->is_open() && !pending) {
      ov = OVERLAPPED{};
      ov.hEvent = event.handle;
      DWORD got = 0;
      if (::ReadFile(pipe(), buf, sizeof buf, &got, &ov)) {
        // A read that finishes at once is kept; once `over` is set the loop stops, and the caller
        // sees `over`.
        if (!take(got)) return true;
        continue;
      }
      const DWORD code = ::GetLastError();
      if (code == ERROR_IO_PENDING) {
        pending = true;
      } else if (code == ERROR_BROKEN_PIPE) {
        // The writing end has closed: the reader is closed, so is_open becomes false and the loop
        // ends.
        reader->close();
      } else {
        error = error_text(code);
        return false;
      }
    }
    return true;
  }
  // Keeps what a read gave; false once the output passes the limit.
  bool take(DWORD got) {
    if (!append_within(*sink, buf, got, limit)) over = true;
    return !over;
  }
  // Takes a finished read.
  bool complete(std::string& error) {
    DWORD got = 0;
    pending = false;
    // Not waiting: this runs only after the stream's event has signalled.
    if (::GetOverlappedResult(pipe(), &ov, &got, FALSE)) {
      take(got);
      return true;
    }
    const DWORD code = ::GetLastError();
    if (code == ERROR_BROKEN_PIPE) {
      reader->close();
      return true;
    }
    error = error_text(code);
    return false;
  }
  // A read still outstanding is cancelled before its buffer goes.
  ~Stream() {
    // Cancels and then waits for the cancel, so the system never writes into `buf` or `ov` after
    // they are gone.
    if (pending && reader->is_open()) {
      DWORD got = 0;
      ::CancelIoEx(pipe(), &ov);
      ::GetOverlappedResult(pipe(), &ov, &got, TRUE);
    }
  }
};

}  // namespace

std::expected<ProcessOutput, SpawnError> collect_output(ChildProcess& child, const std::stop_token* stop,
                                                        std::size_t limit) {
  // The child's input is closed first, so a child reading it sees the end at once.
  child.take_stdin().close();
  PipeReader out = child.take_stdout();
  PipeReader err = child.take_stderr();

  ProcessOutput result;
  // Index 0 is stdout and 1 is stderr; `which` maps a woken wait slot back to its stream.
  Stream streams[2] = {{&out, &result.out, limit}, {&err, &result.err, limit}};
  auto failed = [](std::string text) { return std::unexpected(SpawnError{SpawnError::Kind::Other, std::move(text)}); };
  int grace_left = kAfterExitGraceMs;
  bool exited = false;
  std::string error;
  for (;;) {
    for (auto& s : streams)
      if (!s.issue(error)) return failed(error);
    for (const auto& s : streams)
      if (s.over) return std::unexpected(too_much_output(limit));
    // Both ends closed means all output has arrived.
    if (!out.is_open() && !err.is_open()) break;
    if (stop && stop->stop_requested()) return std::unexpected(SpawnError{SpawnError::Kind::Stopped, "stopped"});
    HANDLE waits[2];
    Stream* which[2];
    DWORD n = 0;
    for (auto& s : streams) {
      if (!s.pending) continue;
      waits[n] = s.event.handle;
      which[n++] = &s;
    }
    // At least one wait slot is present here, since each open stream has a pending read after
    // issue().
    const DWORD woke = ::WaitForMultipleObjects(n, waits, FALSE, stop ? kStopPollMs : INFINITE);
    // Timeouts happen only when a stop token is given, so without one the child's exit is never
    // polled and the loop ends only when both pipes close.
    if (woke == WAIT_TIMEOUT) {
      if (!exited) {
        auto done = child.try_wait();
        if (!done) return failed(done.error());
        exited = done->has_value();
      } else if ((grace_left -= int(kStopPollMs)) <= 0) {
        break;
      }
      continue;
    }
    // Any result outside the signalled slots, such as WAIT_FAILED, ends the collection with the
    // system's error text.
    if (woke >= WAIT_OBJECT_0 + n) return failed(windows::last_error_text());
    Stream& done = *which[woke - WAIT_OBJECT_0];
    if (!done.complete(error)) return failed(error);
    if (done.over) return std::unexpected(too_much_output(limit));
  }
  // Blocks until the child has ended, which it already has when the grace ran out; the exit code
  // then joins the output.
  auto exit = child.wait();
  if (!exit) return failed(exit.error());
  result.exit = *exit;
  return result;
}

}  // namespace nolva::platform
