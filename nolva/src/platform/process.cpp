// The parts of running a child that are the same on every system: a pipe
// end's ownership, the bound on what a run keeps of its output, and a time
// limit as a stop requested by a timer.
#include "platform/process.hpp"
#include "platform/process_os.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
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

bool append_within(std::string& sink, const char* bytes, std::size_t count, std::size_t limit) {
  if (count > limit - std::min(limit, sink.size())) return false;
  const std::size_t need = sink.size() + count;
  // Grown by doubling as usual, but never past the limit: a fresh string
  // reserves exactly what it is asked (reserve on a grown one may double).
  if (need > sink.capacity()) {
    std::string grown;
    grown.reserve(std::min(limit, std::max(need, sink.capacity() * 2)));
    grown.append(sink);
    sink.swap(grown);
  }
  sink.append(bytes, count);
  return true;
}

std::string output_limit_text(std::size_t limit) {
  if (limit >= (std::size_t(1) << 20) && limit % (std::size_t(1) << 20) == 0) return std::to_string(limit >> 20) + " MiB";
  if (limit >= 1024 && limit % 1024 == 0) return std::to_string(limit >> 10) + " KiB";
  return std::to_string(limit) + (limit == 1 ? " byte" : " bytes");
}

namespace {
// Plain data, so no destructor runs at the thread's end.
thread_local std::chrono::nanoseconds::rep children_cpu_ns = 0;
}  // namespace

void add_children_cpu_time(std::chrono::nanoseconds time) { children_cpu_ns += time.count(); }

std::chrono::nanoseconds children_cpu_time() { return std::chrono::nanoseconds(children_cpu_ns); }

SpawnError too_much_output(std::size_t limit) {
  return SpawnError{SpawnError::Kind::TooMuchOutput, "it printed more than " + output_limit_text(limit)};
}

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
  // A run past its output limit drops the child here, which ends it.
  return collect_output(*child, nullptr, spec.output_limit);
}

std::expected<ProcessOutput, SpawnError> run_process(const ProcessSpec& spec, std::stop_token stop) {
  auto child = spawn_process(spec);
  if (!child) return std::unexpected(child.error());
  // A stopped run drops the child here, which ends it and its descendants.
  return collect_output(*child, &stop, spec.output_limit);
}

}  // namespace nolva::platform
