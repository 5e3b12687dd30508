// The state of a request to end that both systems share: the cause, taken in
// a signal handler or on a console event's thread, and the wait of that
// thread (or of the watchdog) for the exit path.
#include "platform/end_request.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/console_modes_os.hpp"

namespace nolva::platform {

namespace {

// What asked first; 0 while nothing did.
std::atomic<int> g_cause{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler sets it");

struct ExitPath {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;  // guarded by `mutex`
};

ExitPath& exit_path() {
  static ExitPath path;
  return path;
}

}  // namespace

bool note_end_request(int cause) noexcept {
  int none = 0;
  return g_cause.compare_exchange_strong(none, cause);
}

int end_request_cause() noexcept { return g_cause.load(); }

bool end_requested() noexcept { return g_cause.load() != 0; }

bool await_exit_path(std::chrono::milliseconds deadline) {
  ExitPath& path = exit_path();
  std::unique_lock lock(path.mutex);
  return path.ended.wait_for(lock, deadline, [&] { return path.done; });
}

void end_if_requested() {
  const int cause = g_cause.load();
  if (cause == 0) return;
  {
    ExitPath& path = exit_path();
    std::lock_guard lock(path.mutex);
    path.done = true;
    path.ended.notify_all();
  }
  // Nothing buffered is lost to an end that runs no exit handlers.
  std::fflush(nullptr);
  end_as_requested(cause);
}

}  // namespace nolva::platform
