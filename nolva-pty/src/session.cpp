// The session's threads and operations: the reader thread scans every read,
// answers cursor-position requests and writes the input that waits for room,
// the publisher thread publishes at the scanner's deadlines, and the wake
// contract tells the screen loop. Nothing here waits for the child to read.
#include "nolva_pty/session.hpp"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "backends/pty_backend.hpp"

namespace nolva::pty {

std::string IoError::describe() const { return message; }

std::string IoError::debug() const { return fmt::format("Os {{ code: {}, message: \"{}\" }}", code, message); }

std::string ExitStatus::debug() const {
  if (signal) return fmt::format("ExitStatus {{ code: {}, signal: Some(\"{}\") }}", code, *signal);
  return fmt::format("ExitStatus {{ code: {}, signal: None }}", code);
}

std::string PtyError::describe() const {
  switch (kind) {
    case Kind::Open: return "failed to open a pty";
    case Kind::Spawn:
      if (!missing_dir.empty())
        return fmt::format("failed to spawn `{}`: the folder it was to start in, `{}`, does not exist", name,
                           missing_dir);
      return fmt::format("failed to spawn `{}`: {}", name, error.describe());
    case Kind::Resize: return "failed to resize the pty";
    case Kind::Io: return error.describe();
  }
  return error.describe();
}

std::string PtyError::debug() const {
  switch (kind) {
    case Kind::Open: return fmt::format("Open({})", error.debug());
    case Kind::Spawn: return fmt::format("Spawn {{ name: \"{}\", source: {} }}", name, error.debug());
    case Kind::Resize: return fmt::format("Resize({})", error.debug());
    case Kind::Io: return fmt::format("Io({})", error.debug());
  }
  return error.debug();
}

// Shared by the session and its reader and publisher threads through `shared_ptr`, so it lives
// until the last of them lets go. The scanner is touched only under `mutex`. The atomics can be
// read by `stats` without any lock.
struct SessionShared {
  SessionShared(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback)
      : state(rows, cols, scrollback) {}
  std::mutex mutex;
  FrameScanner state;  // guarded by `mutex`
  // The wake callback: set once, and disarmed when the session is dropped.
  // A call runs under `wake_mutex`, so once `disarm_wake` returns no call is
  // running and none will: the callback never outlives the session's owner,
  // although the threads may go on until the console's end.
  std::mutex wake_mutex;
  std::optional<Session::WakeFn> wake;  // guarded by `wake_mutex`
  bool wake_installed = false;          // guarded by `wake_mutex`
  // Read lock-free by `stats`. `bytes_read`, `dsr_answered`, `keys_sent` and `resizes` are added
  // to directly, and the two timings after them are stored by the reader. The six fields from
  // `publications` on only mirror the scanner, copied by `refresh_snapshot`.
  std::atomic<std::uint64_t> bytes_read{0};
  std::atomic<std::uint64_t> dsr_answered{0};
  std::atomic<std::uint64_t> keys_sent{0};
  std::atomic<std::uint64_t> resizes{0};
  std::atomic<std::uint64_t> reader_wait_us{0};
  std::atomic<std::uint64_t> read_parse_us{0};
  std::atomic<std::uint64_t> publications{0};
  std::atomic<std::uint64_t> sync_timeouts{0};
  std::atomic<std::uint64_t> tail_timeouts{0};
  std::atomic<std::uint64_t> pending_bytes{0};
  std::atomic<std::uint64_t> publish_hold_us{0};
  std::atomic<std::uint64_t> publish_replay_us{0};
  // Notified when the scanner's next deadline moves earlier, and on finish, resize, scrolling and
  // child exit, so the publisher can recompute how long to sleep.
  std::condition_variable publisher_cv;
  // Starts true, so the first `take_new_output`, or an `install_wake` before any output, reports
  // output waiting to be drawn.
  std::atomic<bool> new_output{true};
  std::atomic<bool> reader_finished{false};

  // Copies the scanner's counters; called with `mutex` held.
  void refresh_snapshot() {
    publications.store(state.publications, std::memory_order_relaxed);
    sync_timeouts.store(state.sync_timeouts, std::memory_order_relaxed);
    tail_timeouts.store(state.tail_timeouts, std::memory_order_relaxed);
    pending_bytes.store(state.pending, std::memory_order_relaxed);
    publish_hold_us.store(micros(state.publish_hold), std::memory_order_relaxed);
    publish_replay_us.store(micros(state.publish_replay), std::memory_order_relaxed);
  }

  // Sets the new-output flag and wakes the consumer when it was clear.
  // Called without `mutex`.
  void wake_consumer() {
    // Only a clear-to-set change calls the callback. Ten publications between two
    // `take_new_output` calls give one wake.
    if (new_output.exchange(true)) return;
    std::lock_guard lock(wake_mutex);
    if (wake) (*wake)();
  }

  // Stores the first callback only, and calls it at once when the flag is
  // set; a later one is dropped uncalled.
  void install_wake(Session::WakeFn fn) {
    std::lock_guard lock(wake_mutex);
    if (wake_installed) return;
    wake_installed = true;
    wake = std::move(fn);
    // A publication that set the flag before any callback existed is answered here. The wake is
    // not lost.
    if (new_output.load()) (*wake)();
  }

  // Waits for a call in progress, then drops the callback.
  void disarm_wake() {
    // The callback is moved out under the lock but destroyed after the lock is released, so its
    // destructor never runs holding `wake_mutex`.
    std::optional<Session::WakeFn> dropped;
    {
      std::lock_guard lock(wake_mutex);
      dropped.swap(wake);
    }
  }

  static std::uint64_t micros(Duration d) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    // Negative durations clamp to 0.
    return us < 0 ? 0 : std::uint64_t(us);
  }
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kReadSize = 65536;

// Loops until a read reports end or error. It holds the mutex only for the scan, then writes
// answers and wakes the consumer with the lock released.
void reader_loop(std::shared_ptr<SessionShared> shared, std::unique_ptr<backend::PtyReader> reader,
                 std::shared_ptr<backend::PtyWriter> writer) {
  std::vector<char> buffer(kReadSize);
  for (;;) {
    const auto got = reader->read(buffer, writer.get());
    // `reader_finished` is stored before the final publication. `pass_through` plus
    // `close_and_publish` flush whatever the scanner still holds, and `finished` makes the
    // publisher return on its next pass.
    if (!got || *got == 0) {
      // The end of the output (a read error counts as one).
      shared->reader_finished.store(true);
      {
        std::lock_guard lock(shared->mutex);
        shared->state.pass_through = true;
        shared->state.close_and_publish();
        shared->state.finished = true;
        shared->refresh_snapshot();
      }
      shared->publisher_cv.notify_one();
      shared->wake_consumer();  // published or not
      return;
    }
    const std::string_view bytes(buffer.data(), *got);
    // `read_at` is taken before the lock wait, so the scanner times the bytes by arrival.
    // `reader_wait_us` then measures only the wait for the lock.
    const Instant read_at = Clock::now();
    const Instant before_lock = Clock::now();
    std::unique_lock lock(shared->mutex);
    const Instant locked = Clock::now();
    shared->reader_wait_us.store(SessionShared::micros(locked - before_lock), std::memory_order_relaxed);
    FrameScanner& scanner = shared->state;
    // The publication count and deadline are captured on both sides of the scan, so the decisions
    // to notify and wake can be made after unlocking.
    const std::uint64_t publications_before = scanner.publications;
    const auto deadline_before = scanner.next_deadline();
    const auto positions = scanner.scan(bytes, read_at);
    const std::string answers = scanner.take_answers();
    shared->read_parse_us.store(SessionShared::micros(Clock::now() - locked), std::memory_order_relaxed);
    shared->refresh_snapshot();
    const auto deadline_after = scanner.next_deadline();
    const bool published = scanner.publications != publications_before;
    lock.unlock();

    // Notifies only when a deadline appears or moves earlier. If the publisher sleeps until t+10ms
    // and the scan sets t+4ms, it is woken. A deadline left at t+10ms is already covered by its
    // `wait_until`.
    if (deadline_after && (!deadline_before || *deadline_after < *deadline_before)) {
      shared->publisher_cv.notify_one();
    }
    if (!answers.empty()) {
      // Queued behind the keys and pastes before them; errors writing
      // answers are dropped, and the requests still count.
      writer->answer(answers);
    }
    // One count per cursor-position request the scan found, even if writing the answer fails.
    shared->dsr_answered.fetch_add(positions.size(), std::memory_order_relaxed);
    shared->bytes_read.fetch_add(*got, std::memory_order_relaxed);
    if (published) shared->wake_consumer();
  }
}

// Holds the mutex except while waiting or waking. After a publication it loops at once, in case
// another is already due. With no deadline it sleeps until notified. Spurious wakeups just run the
// loop again.
void publisher_loop(std::shared_ptr<SessionShared> shared) {
  std::unique_lock lock(shared->mutex);
  FrameScanner& scanner = shared->state;
  for (;;) {
    // Set by the reader at end of output or by the session's destructor.
    if (scanner.finished) return;
    const bool published = scanner.publish_if_due(Clock::now());
    shared->refresh_snapshot();
    if (published) {
      lock.unlock();
      shared->wake_consumer();
      lock.lock();
      continue;
    }
    const auto deadline = scanner.next_deadline();
    if (!deadline) {
      shared->publisher_cv.wait(lock);
    } else {
      shared->publisher_cv.wait_until(lock, *deadline);
    }
  }
}

// Threads are detached and keep their own `shared_ptr` copies, so they may outlive the `Session`.
// Failing to create one ends the process.
template <class F>
void start_detached(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::terminate();
  }
}

}  // namespace

std::optional<PublicationStamps> ScreenGuard::take_stamps() { return scanner_->take_stamps(); }

Session::Session() = default;
Session::Session(Session&&) noexcept = default;
// The current contents are moved into `dropped`, whose destructor runs the full teardown at the
// end of the `if` block. Self-assignment does nothing.
Session& Session::operator=(Session&& other) noexcept {
  if (this != &other) {
    Session dropped(std::move(*this));
    master_ = std::move(other.master_);
    child_ = std::move(other.child_);
    writer_ = std::move(other.writer_);
    shared_ = std::move(other.shared_);
  }
  return *this;
}

// A moved-from session has no `shared_` and tears nothing down. `finished` plus a notify lets the
// publisher return. After `disarm_wake` no callback runs. The reader thread isn't joined; it keeps
// its own references and returns only when a read reports end or error.
Session::~Session() {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->state.finished = true;
  }
  shared_->publisher_cv.notify_one();
  shared_->disarm_wake();
  if (child_) child_->end_group();
  master_.reset();
  child_.reset();
  writer_.reset();
  shared_.reset();
}

std::expected<Session, PtyError> Session::spawn(SpawnOptions options) {
  // Zero sizes clamp to 1. `resize` does the same.
  const std::uint16_t rows = options.rows == 0 ? 1 : options.rows;
  const std::uint16_t cols = options.cols == 0 ? 1 : options.cols;

  auto opened = backend::open_pty(rows, cols);
  if (!opened) return std::unexpected(PtyError::open(opened.error()));

  backend::Command command{options.program, options.args, {}, options.env};
  // With no `cwd` given, the current directory is used, and failure to read it becomes an `Io`
  // error.
  if (options.cwd) {
    command.cwd = *options.cwd;
  } else {
    std::error_code ec;
    command.cwd = std::filesystem::current_path(ec);
    if (ec) return std::unexpected(PtyError::io(backend::error_from(ec.value())));
  }
  auto child = backend::spawn_child(*opened->slave, command);
  if (!child) {
    PtyError error = PtyError::spawn(options.display_name(), child.error());
    // A folder that is gone (a removed worktree) fails the start as a missing
    // program would; the folder is what to name.
    if (!command.cwd.empty() && command.cwd.native().find('\0') == std::filesystem::path::string_type::npos) {
      std::error_code ec;
      if (!std::filesystem::is_directory(command.cwd, ec)) {
        const std::u8string text = command.cwd.u8string();
        error.missing_dir.assign(text.begin(), text.end());
      }
    }
    return std::unexpected(std::move(error));
  }
  opened->slave.reset();  // the child holds its own

  Session session;
  session.master_ = std::move(opened->master);
  session.child_ = std::move(*child);
  session.shared_ = std::make_shared<SessionShared>(rows, cols, options.scrollback);

  // On these later failures `session` is destroyed on return, so its destructor ends the
  // already-spawned child's group.
  auto writer = session.master_->take_writer();
  if (!writer) return std::unexpected(PtyError::open(writer.error()));
  session.writer_ = std::shared_ptr<backend::PtyWriter>(std::move(*writer));
  auto reader = session.master_->reader();
  if (!reader) return std::unexpected(PtyError::open(reader.error()));

  // Both threads capture their own copies of `shared_`. The reader shares the writer with the
  // session, so answers and user input go through one writer.
  start_detached([shared = session.shared_] { publisher_loop(shared); });
  start_detached([shared = session.shared_, reader = std::move(*reader), writer = session.writer_]() mutable {
    reader_loop(std::move(shared), std::move(reader), std::move(writer));
  });
  return session;
}

std::optional<std::uint32_t> Session::process_id() const {
  if (!child_) return std::nullopt;
  return child_->pid();
}

namespace {

// Whether input reached the console's queue. Input for a console whose child
// side has hung up (every process holding it ended) is dropped quietly: the
// program it was for is gone, and that is no failure of ours.
enum class Written : std::uint8_t { Yes, Dropped };

// Hangup means the console's child side is gone. That case yields `Dropped` rather than an error.
// Any other write error is returned.
std::expected<Written, IoError> write_input(backend::PtyWriter& writer, std::string_view bytes) {
  auto r = writer.write(bytes);
  if (r) return Written::Yes;
  if (backend::is_hangup(r.error())) return Written::Dropped;
  return std::unexpected(r.error());
}

}  // namespace

bool IoError::input_refused() const { return backend::is_refused(*this); }

// The `Written` result is discarded, so dropped input reports success here.
std::expected<void, IoError> Session::write(std::string_view bytes) {
  auto r = write_input(*writer_, bytes);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::size_t Session::input_waiting() const { return writer_->queued(); }

// The bracketed-paste mode is read under the lock, which is released before writing, so the write
// never holds the scanner's mutex.
std::expected<void, IoError> Session::paste(std::string_view text) {
  bool bracketed = false;
  {
    std::lock_guard lock(shared_->mutex);
    bracketed = shared_->state.live.bracketed_paste();
  }
  return write(encode_paste(text, bracketed));
}

// Returns false when the key has no encoding or the input was dropped. Only a write that reached
// the queue counts in `keys_sent`.
std::expected<bool, IoError> Session::send_key(const KeyEvent& key) {
  bool app_cursor = false;
  {
    std::lock_guard lock(shared_->mutex);
    app_cursor = shared_->state.live.application_cursor();
  }
  const auto bytes = encode_key(key, app_cursor);
  if (!bytes) return false;
  auto r = write_input(*writer_, *bytes);
  if (!r) return std::unexpected(r.error());
  if (*r == Written::Dropped) return false;
  shared_->keys_sent.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// Returns false only when the event has no encoding for the current mode and encoding. Dropped
// input still returns true.
std::expected<bool, IoError> Session::send_mouse(const MouseEvent& event, std::uint16_t column, std::uint16_t row) {
  MouseProtocolMode mode{};
  MouseProtocolEncoding encoding{};
  {
    std::lock_guard lock(shared_->mutex);
    mode = shared_->state.live.mouse_mode();
    encoding = shared_->state.live.mouse_encoding();
  }
  const auto bytes = encode_mouse(event, column, row, mode, encoding);
  if (!bytes) return false;
  auto r = write_input(*writer_, *bytes);
  if (!r) return std::unexpected(r.error());
  return true;
}

// An unchanged size returns early. The pty is resized before the scanner, so a failed resize
// leaves the scanner as it was. `new_output` is set directly, without calling the wake callback.
std::expected<void, PtyError> Session::resize(std::uint16_t rows, std::uint16_t cols) {
  rows = rows == 0 ? 1 : rows;
  cols = cols == 0 ? 1 : cols;
  {
    std::lock_guard lock(shared_->mutex);
    FrameScanner& s = shared_->state;
    if (s.live.rows() == rows && s.live.cols() == cols) return {};
    if (auto r = master_->resize(rows, cols); !r) return std::unexpected(PtyError::resize(r.error()));
    s.resize(rows, cols);
    shared_->refresh_snapshot();
    shared_->publisher_cv.notify_one();
    shared_->resizes.fetch_add(1, std::memory_order_relaxed);
    shared_->new_output.store(true);
  }
  return {};
}

namespace {

// `set_scrollback_offset` may not keep the requested value, so the read-back value decides. Held
// output is published first, then `drawn` gets the same offset so the drawn screen follows the
// live one.
bool set_offset_locked(SessionShared& shared, std::size_t offset) {
  FrameScanner& s = shared.state;
  const std::size_t old = s.live.scrollback_offset();
  s.live.set_scrollback_offset(offset);
  const std::size_t now = s.live.scrollback_offset();
  if (now == old) return false;
  s.close_and_publish();
  s.drawn.set_scrollback_offset(now);
  shared.refresh_snapshot();
  shared.new_output.store(true);
  shared.publisher_cv.notify_one();
  return true;
}

}  // namespace

bool Session::set_scrollback(std::size_t offset) {
  std::lock_guard lock(shared_->mutex);
  return set_offset_locked(*shared_, offset);
}

// A negative delta is negated as `-(delta + 1) + 1` so `INT64_MIN` cannot overflow. For example,
// delta −3 gives down 3, and with current 2 the target is 0. Upward moves saturate at the `size_t`
// maximum.
bool Session::scroll_by(std::int64_t delta) {
  std::lock_guard lock(shared_->mutex);
  const std::size_t current = shared_->state.live.scrollback_offset();
  std::size_t target;
  if (delta < 0) {
    const std::uint64_t down = std::uint64_t(-(delta + 1)) + 1;
    target = down >= current ? 0 : current - std::size_t(down);
  } else {
    const std::uint64_t up = std::uint64_t(delta);
    target = up > std::numeric_limits<std::size_t>::max() - current ? std::numeric_limits<std::size_t>::max()
                                                                    : current + std::size_t(up);
  }
  return set_offset_locked(*shared_, target);
}

// The guard keeps the mutex, so the reader and publisher block until it is released. `lock_screen`
// exposes `drawn`, `lock_live` exposes `live`.
ScreenGuard Session::lock_screen() const {
  std::unique_lock lock(shared_->mutex);
  return ScreenGuard(std::move(lock), shared_->state, shared_->state.drawn);
}

ScreenGuard Session::lock_live() const {
  std::unique_lock lock(shared_->mutex);
  return ScreenGuard(std::move(lock), shared_->state, shared_->state.live);
}

// Relaxed loads, so fields may come from slightly different moments.
SessionStats Session::stats() const {
  const SessionShared& s = *shared_;
  constexpr auto r = std::memory_order_relaxed;
  return SessionStats{
      s.bytes_read.load(r),      s.dsr_answered.load(r),  s.keys_sent.load(r),       s.resizes.load(r),
      s.reader_wait_us.load(r),  s.read_parse_us.load(r), s.publications.load(r),    s.sync_timeouts.load(r),
      s.tail_timeouts.load(r),   s.pending_bytes.load(r), s.publish_hold_us.load(r), s.publish_replay_us.load(r),
      s.reader_finished.load(),
  };
}

std::expected<std::pair<std::uint16_t, std::uint16_t>, PtyError> Session::pty_size() const {
  auto size = master_->size();
  // A size query failure is reported with the `Resize` kind.
  if (!size) return std::unexpected(PtyError::resize(size.error()));
  return *size;
}

// Once the child has exited, `pass_through` makes the scanner release anything it holds.
// `new_output` is set only when that produced a publication. The publisher is notified either way.
std::expected<std::optional<ExitStatus>, PtyError> Session::try_wait() {
  auto polled = child_->try_wait();
  if (!polled) return std::unexpected(PtyError::io(polled.error()));
  if (!*polled) return std::optional<ExitStatus>{};
  {
    std::lock_guard lock(shared_->mutex);
    FrameScanner& s = shared_->state;
    s.pass_through = true;
    if (s.close_and_publish()) {
      shared_->refresh_snapshot();
      shared_->new_output.store(true);
    }
    shared_->publisher_cv.notify_one();
  }
  return *polled;
}

void Session::set_wake(WakeFn wake) { shared_->install_wake(std::move(wake)); }

// Clears the flag and returns whether it was set. The next publication after this will call the
// wake callback again.
bool Session::take_new_output() { return shared_->new_output.exchange(false); }

}  // namespace nolva::pty
