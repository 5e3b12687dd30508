// One child program hosted in a pseudo console: the child, the console's
// input writer, the live and drawn screen models behind one lock, and the
// reader and publisher threads. Encoding and the publication rule live in
// `input` and `frames`; the operating system is reached through the backend.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "nolva_pty/frames.hpp"
#include "nolva_pty/input.hpp"
#include "nolva_pty/screen.hpp"
#include "nolva_pty/spawn_options.hpp"

namespace nolva::pty {

// An operating-system error: its number and its text, "{strerror} (os error N)".
struct IoError {
  int code = 0;
  std::string message;
  std::string describe() const;
  // Debugging form: Os { code: N, message: "..." }.
  std::string debug() const;
  // Input refused whole because the child has not read what already waits
  // for it (`Session::kInputBound`).
  bool input_refused() const;
  friend bool operator==(const IoError&, const IoError&) = default;
};

// The child's exit status: its code (128 + the signal's number when a signal
// ended it) and the signal's name.
struct ExitStatus {
  std::uint32_t code = 0;
  std::optional<std::string> signal;
  bool success() const { return code == 0 && !signal; }
  // ExitStatus { code: 0, signal: None }
  std::string debug() const;
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

struct PtyError {
  enum class Kind : std::uint8_t { Open, Spawn, Resize, Io };
  Kind kind = Kind::Io;
  std::string name;  // Spawn: the program's display name
  IoError error;
  // Spawn: the folder the program was to start in, when that is what is
  // missing; the failure is then told as the folder's, not the program's.
  std::string missing_dir;

  static PtyError open(IoError e) { return {Kind::Open, {}, std::move(e), {}}; }
  static PtyError spawn(std::string name, IoError e) { return {Kind::Spawn, std::move(name), std::move(e), {}}; }
  static PtyError resize(IoError e) { return {Kind::Resize, {}, std::move(e), {}}; }
  static PtyError io(IoError e) { return {Kind::Io, {}, std::move(e), {}}; }

  std::string describe() const;
  const IoError& source() const { return error; }
  // Debugging form: Open(Os { ... }) or Spawn { name: "x", source: Os { ... } }.
  std::string debug() const;
};

struct SessionStats {
  std::uint64_t bytes_read = 0;
  std::uint64_t dsr_answered = 0;
  std::uint64_t keys_sent = 0;
  std::uint64_t resizes = 0;
  std::uint64_t reader_wait_us = 0;
  std::uint64_t read_parse_us = 0;
  std::uint64_t publications = 0;
  std::uint64_t sync_timeouts = 0;
  std::uint64_t tail_timeouts = 0;
  std::uint64_t pending_bytes = 0;
  std::uint64_t publish_hold_us = 0;
  std::uint64_t publish_replay_us = 0;
  bool reader_finished = false;
  friend bool operator==(const SessionStats&, const SessionStats&) = default;
};

struct SessionShared;

// The session's screen lock, held, showing its drawn or its live model.
// While it is held the reader and publisher threads wait.
class ScreenGuard {
 public:
  const Screen& screen() const { return *screen_; }
  const Screen* operator->() const { return screen_; }
  const Screen& operator*() const { return *screen_; }
  // The publication stamps, taken (they become none in the scanner).
  std::optional<PublicationStamps> take_stamps();

 private:
  friend class Session;
  ScreenGuard(std::unique_lock<std::mutex> lock, FrameScanner& scanner, const Screen& screen)
      : lock_(std::move(lock)), scanner_(&scanner), screen_(&screen) {}
  std::unique_lock<std::mutex> lock_;
  FrameScanner* scanner_;
  const Screen* screen_;
};

namespace backend {
class PtyMaster;
class ChildProcess;
class PtyWriter;
}  // namespace backend

class Session {
 public:
  using WakeFn = std::function<void()>;

  static std::expected<Session, PtyError> spawn(SpawnOptions options);

  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Ends the child with every process descending from it, and both threads.
  // The wake callback is dropped first: it is never called once this returns.
  ~Session();

  // Input for the child waits in a queue and is written as the child takes
  // it, so no write waits for the child. Past this many waiting bytes,
  // further input is refused whole (`IoError::input_refused`).
  static constexpr std::size_t kInputBound = std::size_t(16) << 20;

  std::optional<std::uint32_t> process_id() const;
  std::expected<void, IoError> write(std::string_view bytes);
  // Bytes of input still waiting for the child to take them.
  std::size_t input_waiting() const;
  std::expected<void, IoError> paste(std::string_view text);
  std::expected<bool, IoError> send_key(const KeyEvent& key);
  std::expected<bool, IoError> send_mouse(const MouseEvent& event, std::uint16_t column, std::uint16_t row);
  std::expected<void, PtyError> resize(std::uint16_t rows, std::uint16_t cols);
  bool set_scrollback(std::size_t offset);
  bool scroll_by(std::int64_t delta);
  ScreenGuard lock_screen() const;
  ScreenGuard lock_live() const;
  SessionStats stats() const;
  std::expected<std::pair<std::uint16_t, std::uint16_t>, PtyError> pty_size() const;
  std::expected<std::optional<ExitStatus>, PtyError> try_wait();
  void set_wake(WakeFn wake);
  bool take_new_output();

 private:
  Session();
  std::unique_ptr<backend::PtyMaster> master_;
  std::unique_ptr<backend::ChildProcess> child_;
  std::shared_ptr<backend::PtyWriter> writer_;
  std::shared_ptr<SessionShared> shared_;
};

// For the fatal-error path: SIGKILL to the process group of every session
// still alive, then to every descendant of this process. Takes no lock and
// allocates nothing.
void kill_all_children() noexcept;

}  // namespace nolva::pty
