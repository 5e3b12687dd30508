// The POSIX pseudo console: opening a pty pair, starting a child on it in a
// new session and process group, resizing, reading and writing the
// controlling end, polling the child and ending its whole process group.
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

// The console's input. The console is non-blocking: input waits for room in
// `poll`, never inside a write. Two writers share it: the screen loop, whose
// keys and pastes may wait for the child to read, and the reader thread,
// whose answers never wait, neither for room nor for the other writer, so
// that the child's output is always drained and the child can get to reading.
class PtyWriter {
 public:
  // Queued answers past this are dropped: a child that asks without end and
  // never reads would otherwise grow the queue without end.
  static constexpr std::size_t kMaxQueued = 1u << 20;

  explicit PtyWriter(int fd) : fd_(fd) {}
  ~PtyWriter();
  PtyWriter(const PtyWriter&) = delete;
  PtyWriter& operator=(const PtyWriter&) = delete;
  // Writes every byte under the writer lock, waiting for room as long as the
  // child takes. Answers queued before go first, answers queued meanwhile
  // right after, so none lands inside the bytes.
  std::expected<void, IoError> write_all(std::string_view bytes);
  // The reader thread's answers: queued behind those still waiting and
  // written as far as the console takes them now. When the writer lock is
  // held, its holder writes them after its own bytes. Errors drop them.
  void answer(std::string_view bytes);
  // Whether queued answers wait for room that only the reader thread will
  // write them into (the lock was free and the console full).
  bool wants_room() const { return wants_room_.load(std::memory_order_acquire); }
  // On room in the console: the queued answers, as far as they go now.
  void write_queued();

 private:
  enum class Wait : std::uint8_t { No, ForRoom };
  // Writes the queued answers with the writer lock held; gives whether some
  // are left for want of room (only when `wait` is No).
  bool flush_queue(Wait wait);
  std::expected<std::size_t, IoError> write_some(std::string_view bytes);
  std::expected<void, IoError> write_waiting(std::string_view bytes);
  bool queue_empty();

  std::mutex mutex_;  // the writer lock
  std::mutex queue_mutex_;
  std::string queue_;  // guarded by `queue_mutex_`
  std::atomic<bool> wants_room_{false};
  int fd_;
};

// The reader thread's end of the console. A read gives 0 at the end of the
// output, and also once the console has been closed by its master.
class PtyReader {
 public:
  PtyReader(int fd, int wake_fd) : fd_(fd), wake_fd_(wake_fd) {}
  ~PtyReader();
  PtyReader(const PtyReader&) = delete;
  PtyReader& operator=(const PtyReader&) = delete;
  // Waits for output and reads it. While `answers` wants room, waiting for
  // output also writes its queued answers whenever room appears.
  std::expected<std::size_t, IoError> read(std::span<char> buffer, PtyWriter* answers = nullptr);

 private:
  int fd_;
  int wake_fd_;
};

class PtyMaster {
 public:
  PtyMaster(int fd, int wake_read, int wake_write) : fd_(fd), wake_read_(wake_read), wake_write_(wake_write) {}
  // Closes the console; a reader waiting on it wakes and ends.
  ~PtyMaster();
  PtyMaster(const PtyMaster&) = delete;
  PtyMaster& operator=(const PtyMaster&) = delete;

  std::expected<void, IoError> resize(std::uint16_t rows, std::uint16_t cols);
  std::expected<std::pair<std::uint16_t, std::uint16_t>, IoError> size() const;
  std::expected<std::unique_ptr<PtyWriter>, IoError> take_writer();
  std::expected<std::unique_ptr<PtyReader>, IoError> reader();

 private:
  int fd_;
  int wake_read_;
  int wake_write_;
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
  // SIGHUP to the child's process group, SIGKILL shortly after to what is
  // left, and the child reaped: no process of the group outlives this.
  void end_group();

 private:
  void note_group_gone();
  int pid_;
  std::optional<ExitStatus> status_;
  bool group_gone_ = false;
};

struct Command {
  std::string program;
  std::vector<std::string> args;
  std::filesystem::path cwd;
  std::vector<std::pair<std::string, std::string>> env;
};

// Starts the command with the slave as its controlling terminal and standard
// streams, in a new session. A program that cannot be found or started is an
// error here, not a child that exits at once.
std::expected<std::unique_ptr<ChildProcess>, IoError> spawn_child(const PtySlave& slave, const Command& command);

// Records a child's process group so that `end_all_children` reaches it.
void register_group(int pid);
void unregister_group(int pid);

}  // namespace nolva::pty::backend
