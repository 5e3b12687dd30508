// The parts of running a child that are the same on every system: a pipe
// end's ownership, and a time limit as a stop requested by a timer.
#include "platform/process.hpp"
#include "platform/process_os.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace nolva::platform {

PipeEnd& PipeEnd::operator=(PipeEnd&& o) noexcept {
  if (this != &o) {
    close();
    handle_ = std::exchange(o.handle_, kNone);
  }
  return *this;
}

PipeEnd::~PipeEnd() { close(); }

std::expected<ProcessOutput, SpawnError> run_process(const ProcessSpec& spec, std::chrono::milliseconds limit) {
  if (limit == std::chrono::milliseconds::max()) return run_process(spec);
  // A timer asks the run to stop when the limit is up; a stopped run has
  // ended the child and everything it started.
  std::stop_source source;
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::optional<std::thread> timer;
  try {
    timer.emplace([&] {
      std::unique_lock lock(mutex);
      if (!done_cv.wait_for(lock, limit, [&] { return done; })) source.request_stop();
    });
  } catch (const std::system_error&) {
    return run_process(spec);
  }
  auto result = run_process(spec, source.get_token());
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  done_cv.notify_one();
  timer->join();
  if (!result && result.error().kind == SpawnError::Kind::Stopped)
    return std::unexpected(SpawnError{SpawnError::Kind::TimedOut, "the time limit ran out"});
  return result;
}

std::expected<ProcessOutput, SpawnError> run_process(const ProcessSpec& spec) {
  auto child = spawn_process(spec);
  if (!child) return std::unexpected(child.error());
  return collect_output(*child, nullptr);
}

std::expected<ProcessOutput, SpawnError> run_process(const ProcessSpec& spec, std::stop_token stop) {
  auto child = spawn_process(spec);
  if (!child) return std::unexpected(child.error());
  // A stopped run drops the child here, which ends it and its descendants.
  return collect_output(*child, &stop);
}

}  // namespace nolva::platform
