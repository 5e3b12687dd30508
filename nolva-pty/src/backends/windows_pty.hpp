// The Windows pseudo console: a ConPTY with its input and output pipes, a
// child started on it inside a job object, resizing, reading its output,
// queueing its input, polling the child and ending it. Every system call of
// the pseudo-console host on Windows is made here and in windows_child.cpp.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command.hpp"
#include "input_queue.hpp"
#include "nolva_pty/session.hpp"

namespace nolva::pty::backend {

IoError last_error();
IoError error_from(int code);
bool is_hangup(const IoError& e);

// The error of input refused because the queue is at its bound.
IoError refused_error();
bool is_refused(const IoError& e);

// The pseudo console itself, shared by its master, the subordinate end and
// the child's watcher. Closing it ends its output once what it drew has
// been read; ClosePseudoConsole waits for that, so it is never called on a
// thread that must not wait.
struct Console;

class PtySlave {
 public:
  explicit PtySlave(std::shared_ptr<Console> console) : console_(std::move(console)) {}
  const std::shared_ptr<Console>& console() const { return console_; }

 private:
  std::shared_ptr<Console> console_;
};

// The console's input: one queue for keys, pastes and the reader thread's
// answers, in the order they come. A thread of its own writes it as the
// console takes it, so no caller waits for the child to read.
class PtyWriter {
 public:
  static constexpr std::size_t kDefaultBound = Session::kInputBound;
  struct State;

  PtyWriter(std::intptr_t pipe, std::size_t bound = kDefaultBound);
  // The writing thread ends after the piece it is writing.
  ~PtyWriter();
  PtyWriter(const PtyWriter&) = delete;
  PtyWriter& operator=(const PtyWriter&) = delete;
  // Queues the bytes behind what waits. Bytes that would take the queue
  // past the bound are refused whole (`refused_error`); once the console
  // has gone, input is dropped with the error that ended it.
  std::expected<void, IoError> write(std::string_view bytes);
  // The reader thread's answers: queued as input is; dropped past the bound.
  void answer(std::string_view bytes);
  // Bytes not yet taken by the console.
  std::size_t queued() const;

 private:
  std::shared_ptr<State> state_;
};

// The reader thread's end of the console: 0 at the end of the output, which
// comes once the console has been closed.
class PtyReader {
 public:
  explicit PtyReader(std::intptr_t pipe) : pipe_(pipe) {}
  ~PtyReader();
  PtyReader(const PtyReader&) = delete;
  PtyReader& operator=(const PtyReader&) = delete;
  // Waits for output and reads it; the writer runs on its own.
  std::expected<std::size_t, IoError> read(std::span<char> buffer, PtyWriter* input = nullptr);

 private:
  std::intptr_t pipe_;
};

class PtyMaster {
 public:
  PtyMaster(std::shared_ptr<Console> console, std::intptr_t input, std::intptr_t output)
      : console_(std::move(console)), input_(input), output_(output) {}
  // Closes the console on a thread of its own; the reader then ends.
  ~PtyMaster();
  PtyMaster(const PtyMaster&) = delete;
  PtyMaster& operator=(const PtyMaster&) = delete;

  std::expected<void, IoError> resize(std::uint16_t rows, std::uint16_t cols);
  std::expected<std::pair<std::uint16_t, std::uint16_t>, IoError> size() const;
  std::expected<std::unique_ptr<PtyWriter>, IoError> take_writer(std::size_t bound = PtyWriter::kDefaultBound);
  std::expected<std::unique_ptr<PtyReader>, IoError> reader();

 private:
  std::shared_ptr<Console> console_;
  std::intptr_t input_;   // taken by the writer
  std::intptr_t output_;  // taken by the reader
};

struct OpenedPty {
  std::unique_ptr<PtyMaster> master;
  std::unique_ptr<PtySlave> slave;
};
std::expected<OpenedPty, IoError> open_pty(std::uint16_t rows, std::uint16_t cols);

class ChildProcess {
 public:
  ChildProcess(std::uint32_t pid, std::intptr_t process, std::intptr_t job)
      : pid_(pid), process_(process), job_(job) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  std::uint32_t pid() const { return pid_; }
  // None while it runs; the status once it has exited, again on every call.
  std::expected<std::optional<ExitStatus>, IoError> try_wait();
  // Ends the child and everything in its job, and waits a moment for it.
  void end_group();

 private:
  std::uint32_t pid_;
  std::intptr_t process_;
  std::intptr_t job_;
  std::optional<ExitStatus> status_;
};

// Starts the command in the console, inside a job. A program that cannot be
// found or started is an error here, not a child that exits at once. Once
// the child has exited, the console is closed (on a thread of its own), so
// that its output ends as a POSIX console's does.
std::expected<std::unique_ptr<ChildProcess>, IoError> spawn_child(const PtySlave& slave, const Command& command);

}  // namespace nolva::pty::backend
