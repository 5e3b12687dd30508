// The POSIX pseudo console: opening a pty pair, starting a child on it in a
// new session and process group, resizing, reading and writing the
// controlling end, queueing its input, polling the child and ending it.
// Every operating-system call of the pseudo-console host is made here.
#pragma once

#include <atomic>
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

// The error of the last failed call, from errno.
IoError last_error();
IoError error_from(int code);
bool is_hangup(const IoError& e);

// The subordinate end, held until the child has been started.
class PtySlave {
 public:
  explicit PtySlave(int fd) : fd_(fd) {}
  ~PtySlave();
  PtySlave(const PtySlave&) = delete;
  PtySlave& operator=(const PtySlave&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The console's input: one queue for keys, pastes and the reader thread's
// answers, kept in the order they come and written as the console takes
// them. Nothing here waits for room: what does not fit now is written by the
// reader thread once room appears, so a child that stops reading stops no
// one but itself.
class PtyWriter {
 public:
  static constexpr std::size_t kDefaultBound = Session::kInputBound;

  // `kick_fd` is the write end of a pipe the reader thread waits on, told
  // when input starts waiting for room.
  PtyWriter(int fd, int kick_fd, std::size_t bound = kDefaultBound) : queue_(bound), fd_(fd), kick_fd_(kick_fd) {}
  ~PtyWriter();
  PtyWriter(const PtyWriter&) = delete;
  PtyWriter& operator=(const PtyWriter&) = delete;
  // Queues the bytes behind what waits and writes as much as the console
  // takes now. Bytes that would take the queue past the bound are refused
  // whole (`refused_error`); a hang-up of the child side drops them and all
  // that waited (the hang-up's error).
  std::expected<void, IoError> write(std::string_view bytes);
  // The reader thread's answers: queued and written as input is; past the
  // bound, or on an error, they are dropped.
  void answer(std::string_view bytes);
  // Whether input waits for room in the console.
  bool wants_room() const { return wants_room_.load(std::memory_order_acquire); }
  // On room in the console: the queue, as far as it goes now.
  void write_queued();
  // Bytes waiting for room.
  std::size_t queued() const;

 private:
  // Writes from the front of the queue while the console takes it; with
  // `mutex_` held. An error empties the queue.
  std::expected<void, IoError> flush_locked();

  mutable std::mutex mutex_;
  InputQueue queue_;  // guarded by `mutex_`
  std::atomic<bool> wants_room_{false};
  int fd_;
  int kick_fd_;
};

// The error of input refused because the queue is at its bound.
IoError refused_error();
bool is_refused(const IoError& e);

// The reader thread's end of the console. A read gives 0 at the end of the
// output, and also once the console has been closed by its master.
class PtyReader {
 public:
  PtyReader(int fd, int wake_fd, int kick_fd) : fd_(fd), wake_fd_(wake_fd), kick_fd_(kick_fd) {}
  ~PtyReader();
  PtyReader(const PtyReader&) = delete;
  PtyReader& operator=(const PtyReader&) = delete;
  // Waits for output and reads it. While `input` wants room, waiting for
  // output also writes its queue whenever room appears.
  std::expected<std::size_t, IoError> read(std::span<char> buffer, PtyWriter* input = nullptr);

 private:
  int fd_;
  int wake_fd_;
  int kick_fd_;
};

class PtyMaster {
 public:
  PtyMaster(int fd, int wake_read, int wake_write, int kick_read, int kick_write)
      : fd_(fd), wake_read_(wake_read), wake_write_(wake_write), kick_read_(kick_read), kick_write_(kick_write) {}
  // Closes the console; a reader waiting on it wakes and ends.
  ~PtyMaster();
  PtyMaster(const PtyMaster&) = delete;
  PtyMaster& operator=(const PtyMaster&) = delete;

  std::expected<void, IoError> resize(std::uint16_t rows, std::uint16_t cols);
  std::expected<std::pair<std::uint16_t, std::uint16_t>, IoError> size() const;
  std::expected<std::unique_ptr<PtyWriter>, IoError> take_writer(std::size_t bound = PtyWriter::kDefaultBound);
  std::expected<std::unique_ptr<PtyReader>, IoError> reader();

 private:
  int fd_;
  int wake_read_;
  int wake_write_;
  int kick_read_;
  int kick_write_;
  bool writer_taken_ = false;
};

struct OpenedPty {
  std::unique_ptr<PtyMaster> master;
  std::unique_ptr<PtySlave> slave;
};
std::expected<OpenedPty, IoError> open_pty(std::uint16_t rows, std::uint16_t cols);

class ChildProcess {
 public:
  explicit ChildProcess(int pid) : pid_(pid) {}
  ~ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  std::uint32_t pid() const { return std::uint32_t(pid_); }
  // None while it runs; the status once it has exited, again on every call.
  std::expected<std::optional<ExitStatus>, IoError> try_wait();
  // SIGHUP to the child and every descendant of it, SIGKILL shortly after to
  // what is left, and the child reaped: no process it started outlives this.
  void end_group();

 private:
  void note_group_gone();
  int pid_;
  std::optional<ExitStatus> status_;
  bool group_gone_ = false;
};

// Starts the command with the slave as its controlling terminal and standard
// streams, in a new session. A program that cannot be found or started is an
// error here, not a child that exits at once.
std::expected<std::unique_ptr<ChildProcess>, IoError> spawn_child(const PtySlave& slave, const Command& command);

// Records a child's process group so that `end_all_children` reaches it.
void register_group(int pid);
void unregister_group(int pid);

}  // namespace nolva::pty::backend
