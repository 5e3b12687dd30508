// Child programs with piped standard streams: start one (arguments as a list,
// never through a shell), read and write its pipes, wait for or end it, or run
// it to completion with its output captured. Pseudo-console children are not
// here; they belong to the pseudo-console library.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nolva::platform {

enum class StdinMode : std::uint8_t { Null, Pipe };

// Most bytes a run keeps of each output stream unless its spec says less.
inline constexpr std::size_t kOutputLimit = std::size_t(64) << 20;

// What to start. A program without a directory part is looked up in the
// absolute entries of PATH (never in `cwd`); `env` pairs are added to the
// inherited environment, replacing a variable of the same name.
struct ProcessSpec {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> cwd;
  std::vector<std::pair<std::string, std::string>> env;
  StdinMode stdin_mode = StdinMode::Null;
  // The child leads a session of its own, so that what it starts stays
  // within reach (and is ended with it) even after it has exited.
  bool own_session = false;
  // Most bytes of each output stream a run keeps: a child that prints more
  // is ended with everything it started, and the run is `TooMuchOutput`.
  std::size_t output_limit = kOutputLimit;
};

struct SpawnError {
  // TooLong: the system would not take a command line of that length.
  // Stopped: the run was asked to stop and its child was ended.
  // TooMuchOutput: the child printed past the run's output limit and was
  // ended; the message says "it printed more than <limit>".
  enum class Kind : std::uint8_t { NotFound, Other, TooLong, Stopped, TimedOut, TooMuchOutput };
  Kind kind = Kind::Other;
  std::string message;  // the system's text, "... (os error N)"
  const std::string& describe() const { return message; }
};

// How a child ended: its exit code, or 128 + the signal's number with the
// signal's name when a signal ended it.
struct ProcessExit {
  std::uint32_t code = 0;
  std::optional<std::string> signal;
  bool success() const { return code == 0 && !signal; }
  friend bool operator==(const ProcessExit&, const ProcessExit&) = default;
};

// One end of a pipe, closed when dropped. Move-only.
class PipeEnd {
 public:
  // The system's own handle: a descriptor on POSIX, a HANDLE on Windows.
  using Native = std::intptr_t;
  static constexpr Native kNone = -1;

  PipeEnd() = default;
  explicit PipeEnd(Native handle) : handle_(handle) {}
  PipeEnd(PipeEnd&& o) noexcept : handle_(std::exchange(o.handle_, kNone)) {}
  PipeEnd& operator=(PipeEnd&& o) noexcept;
  ~PipeEnd();

  bool is_open() const { return handle_ != kNone; }
  void close();
  Native native() const { return handle_; }

 private:
  Native handle_ = kNone;
};

// A signal that wakes every reader waiting on it, so that a thread reading a
// pipe can be told to stop without the pipe being closed under it. Copies
// share one signal; raising it is for good.
class StopSignal {
 public:
  static std::expected<StopSignal, std::string> make();
  void raise();
  bool raised() const;

 private:
  friend class PipeReader;
  struct State;
  explicit StopSignal(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

// The reading end of a child's output pipe.
class PipeReader : public PipeEnd {
 public:
  using PipeEnd::PipeEnd;
  // Waits for bytes; 0 at the end of the stream.
  std::expected<std::size_t, std::string> read(std::span<char> into);
  // Waits for bytes or for `stop`; none once `stop` has been raised.
  std::expected<std::optional<std::size_t>, std::string> read(std::span<char> into, const StopSignal& stop);
  // Reads until the end of the stream; past `limit` bytes, an error.
  std::expected<std::string, std::string> read_all(std::size_t limit = kOutputLimit);
};

// The writing end of a child's input pipe; dropping it is the end of the
// child's input.
class PipeWriter : public PipeEnd {
 public:
  using PipeEnd::PipeEnd;
  // Writes every byte; a child that closed its input gives an error, never
  // a signal to this process.
  std::expected<void, std::string> write_all(std::string_view bytes);
  // From now on writes never wait for the child to read.
  std::expected<void, std::string> set_nonblocking();
  // Writes what the pipe takes now (0 when it is full); a child that closed
  // its input gives an error, as for write_all, on the call that could write
  // nothing (bytes it took before its end count as written).
  std::expected<std::size_t, std::string> write_some(std::string_view bytes);
};

// A started child. Dropping it while the child runs ends the child and every
// process it started, and reaps it, so no child outlives its owner.
class ChildProcess {
 public:
  ChildProcess(ChildProcess&& o) noexcept;
  ChildProcess& operator=(ChildProcess&& o) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  std::uint32_t id() const { return std::uint32_t(pid_); }
  // The pipes, each taken once (later calls give a closed end).
  PipeWriter take_stdin() { return std::move(stdin_); }
  PipeReader take_stdout() { return std::move(stdout_); }
  PipeReader take_stderr() { return std::move(stderr_); }

  // Waits for the child to end.
  std::expected<ProcessExit, std::string> wait();
  // The exit when the child has ended, none while it runs.
  std::expected<std::optional<ProcessExit>, std::string> try_wait();
  // Whether the child has ended, without reaping it: until it is waited
  // for, the processes it started still descend from it and can be found.
  std::expected<bool, std::string> has_exited();
  // Ends the child, if it still runs, and every process it started, then
  // waits for it; for a child that has exited while something it started
  // still holds its pipes.
  std::expected<ProcessExit, std::string> end_with_descendants();
  // Ends the child at once; a child that already ended is left alone.
  void kill();
  // Lets the child go on alone: its pipes are closed, it is neither ended
  // nor waited for, and once it ends it is reaped with the adopted orphans.
  void release();

 private:
  friend std::expected<ChildProcess, SpawnError> spawn_process(const ProcessSpec& spec);
  ChildProcess(int pid, bool own_session, PipeWriter in, PipeReader out, PipeReader err)
      : pid_(pid), own_session_(own_session), stdin_(std::move(in)), stdout_(std::move(out)), stderr_(std::move(err)) {}
  void end_and_reap();

  int pid_ = -1;
  bool own_session_ = false;
  // Windows: the process's handle and the job holding it and what it starts.
  [[maybe_unused]] std::intptr_t process_handle_ = 0;
  [[maybe_unused]] std::intptr_t job_handle_ = 0;
  std::optional<ProcessExit> exit_;
  PipeWriter stdin_;
  PipeReader stdout_;
  PipeReader stderr_;
};

std::expected<ChildProcess, SpawnError> spawn_process(const ProcessSpec& spec);

// The processor time (user and system) of the children this thread has
// waited for, in total since it began: on POSIX with what each of them
// waited for in turn, on Windows each child's own. A worker takes the
// difference across its runs to know what they cost.
std::chrono::nanoseconds children_cpu_time();

// A child run to completion: both output streams in full (each within the
// spec's output limit) and how it ended.
struct ProcessOutput {
  std::string out;
  std::string err;
  ProcessExit exit;
};

// Starts the child, reads both of its streams as they come (so neither pipe
// can fill and stall it) and waits for it. A failure after the start (a read
// or the wait) is reported as `Other`; output past the limit as
// `TooMuchOutput`.
std::expected<ProcessOutput, SpawnError> run_process(const ProcessSpec& spec);
// The same within a time limit: a child still running (or still holding its
// pipes open) when the limit is up is ended with everything it started, and
// the result is `TimedOut`.
std::expected<ProcessOutput, SpawnError> run_process(const ProcessSpec& spec, std::chrono::milliseconds limit);

// The same, for a child that may have to be given up on: once `stop` is
// requested the child and everything it started are ended and the result is
// `Stopped`. Once the child itself has exited, its pipes are read for a
// short grace only, so a descendant it left running (a background session)
// that still holds them neither stalls the run nor is ended by it.
std::expected<ProcessOutput, SpawnError> run_process(const ProcessSpec& spec, std::stop_token stop);

// "16 MiB", "512 KiB" or "1000 bytes": an output limit as messages name it.
std::string output_limit_text(std::size_t limit);

}  // namespace nolva::platform
