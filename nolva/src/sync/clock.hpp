// Time as the program reads it: a monotonic instant for everything that waits
// or decides by time, and the wall clock in milliseconds for records that
// outlive the process. Code that decides by time takes a `Clock` so that tests
// drive it with `FakeClock` instead of sleeping.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace nolva::sync {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;
using std::chrono::milliseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  // Whole milliseconds since 1970; 0 when the clock reads earlier.
  virtual std::uint64_t unix_millis() const = 0;
};

class SteadyClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  std::uint64_t unix_millis() const override {
    auto ms = std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return ms < 0 ? 0 : std::uint64_t(ms);
  }
  static const SteadyClock& instance() {
    static const SteadyClock clock;
    return clock;
  }
};

// A clock that moves only when told to; safe to read from several threads.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(Instant start = Instant{} + std::chrono::hours(1), std::uint64_t unix_ms = 1'700'000'000'000)
      : ticks_(start.time_since_epoch().count()), unix_ms_(unix_ms) {}
  Instant now() const override { return Instant(Duration(ticks_.load())); }
  std::uint64_t unix_millis() const override { return unix_ms_.load(); }
  void advance(Duration d) {
    ticks_ += d.count();
    unix_ms_ += std::uint64_t(std::chrono::duration_cast<milliseconds>(d).count());
  }

 private:
  std::atomic<Duration::rep> ticks_;
  std::atomic<std::uint64_t> unix_ms_;
};

}  // namespace nolva::sync
