// The POSIX pseudo console: opening a pty pair, starting a child on it in a
// new session and process group, resizing, reading and writing the
// controlling end, polling the child and ending its whole process group.
// Every operating-system call of the pseudo-console host is made here.
#pragma once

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

class PtyWriter {
 public:
  explicit PtyWriter(int fd) : fd_(fd) {}
  ~PtyWriter();
  PtyWriter(const PtyWriter&) = delete;
  PtyWriter& operator=(const PtyWriter&) = delete;
  // Writes every byte under the writer lock, retrying after interruptions.
  std::expected<void, IoError> write_all(std::string_view bytes);

 private:
  std::mutex mutex_;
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
  std::expected<std::size_t, IoError> read(std::span<char> buffer);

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
