// The state of a request to end that both systems share: the cause and the
// instant of the first request, taken on the thread that takes the end
// signals or on a console event's thread, and the wait of such a thread for
// the exit path.
#include "platform/end_request.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/console_modes_os.hpp"
#include "platform/end_keeper_thread.hpp"

namespace nolva::platform {

namespace {

// What asked first; 0 while nothing did.
std::atomic<int> g_cause{0};
static_assert(std::atomic<int>::is_always_lock_free, "the end paths read it without a lock");
// When it asked, as steady-clock ticks.
std::atomic<std::chrono::steady_clock::rep> g_asked_at{0};

struct ExitPath {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;  // guarded by `mutex`
};

ExitPath& exit_path() {
  static ExitPath path;
  return path;
}

std::atomic<bool> g_exit_path_done{false};

struct EndKeeper {
  std::mutex mutex;
  std::function<std::string()> keep;  // guarded by `mutex`
  std::atomic<bool> ran{false};
  // What the keeper kept, in words for the user; read once `told` is set.
  std::string report;
  std::atomic<bool> told{false};
};

thread_local bool t_keeping = false;

EndKeeper& end_keeper() {
  static EndKeeper keeper;
  return keeper;
}

}  // namespace

void set_end_keeper(std::function<std::string()> keeper) {
  EndKeeper& k = end_keeper();
  std::lock_guard lock(k.mutex);
  k.keep = std::move(keeper);
}

void run_end_keeper() noexcept {
  EndKeeper& k = end_keeper();
  if (k.ran.exchange(true)) return;
  t_keeping = true;
  try {
    std::function<std::string()> keep;
    {
      std::lock_guard lock(k.mutex);
      keep = k.keep;
    }
    if (keep) {
      k.report = keep();
      k.told.store(true, std::memory_order_release);
    }
  } catch (...) {
    // What could not be kept is lost either way; the end goes on.
  }
  t_keeping = false;
}

std::string_view end_keeper_report() noexcept {
  EndKeeper& k = end_keeper();
  return k.told.load(std::memory_order_acquire) ? std::string_view(k.report) : std::string_view();
}

bool on_end_keeper_thread() noexcept { return t_keeping; }

bool note_end_request(int cause) noexcept {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  // The instant first: whoever sees the cause finds it set.
  std::chrono::steady_clock::rep unset = 0;
  (void)g_asked_at.compare_exchange_strong(unset, now);
  int none = 0;
  return g_cause.compare_exchange_strong(none, cause);
}

int end_request_cause() noexcept { return g_cause.load(); }

std::chrono::steady_clock::time_point end_requested_at() noexcept {
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(g_asked_at.load()));
}

bool end_requested() noexcept { return g_cause.load() != 0; }

bool exit_path_done() noexcept { return g_exit_path_done.load(); }

bool await_exit_path(std::chrono::milliseconds deadline) {
  ExitPath& path = exit_path();
  std::unique_lock lock(path.mutex);
  return path.ended.wait_until(lock, end_requested_at() + deadline, [&] { return path.done; });
}

void end_if_requested() {
  const int cause = g_cause.load();
  if (cause == 0) return;
  g_exit_path_done.store(true);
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
