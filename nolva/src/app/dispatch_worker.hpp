// The App's background dispatch worker: at most one `claude -p --bg` at a
// time, its answer numbered so that a late one from a worker given up on is
// dropped. Apart from app.hpp so that the App can hold one.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

// The channel's message, not app/background.hpp beside this file.
#include "../background.hpp"
#include "panes/queue.hpp"
#include "sync/clock.hpp"

namespace nolva::app {

// How long a dispatch worker may take before it is given up on and its
// `claude` ended. `claude -p --bg` returns as soon as the session started.
inline constexpr sync::Duration kDispatchAnswerBound = std::chrono::seconds(60);

using Dispatched = background::Dispatched;

// The body of one dispatch thread: looks `claude` up, runs it for the text
// and sends one `Dispatched`; a send the main thread no longer takes is
// dropped. A requested stop ends the child.
void dispatch_thread(std::function<void(Dispatched)> send, std::filesystem::path root, std::string host,
                     std::string text, std::uint64_t serial, std::stop_token stop);

// The App's side of background dispatch (steps 11 and 12 for dispatch): at
// most one worker at a time, started for the first pending background item,
// given up on after kDispatchAnswerBound.
class DispatchWorker {
 public:
  using Spawn = std::function<void(std::function<void()>)>;
  // `spawn` runs a body on a detached thread of its own.
  explicit DispatchWorker(Spawn spawn);
  // Spawns on detached threads; a thread the system refuses stops the program.
  DispatchWorker();

  bool running() const { return running_; }
  // Step 11: when none runs, the first pending background item becomes
  // started and in flight and a worker is spawned for its text. Whether one
  // was started.
  bool start(panes::QueuePane& queue, const std::filesystem::path& root, const std::string& host,
             std::function<void(Dispatched)> send, sync::Instant now);
  // Past the bound: the worker's child is ended, its item fails, and the
  // notice for the App says so; none while within the bound.
  std::optional<std::string> abandon_if_stuck(panes::QueuePane& queue, sync::Instant now);
  // Step 12: lands the outcome (a change), unless it is the answer of a
  // worker given up on, which is dropped. `succeeded` is set on a start.
  bool take(panes::QueuePane& queue, Dispatched result, bool& succeeded);

 private:
  Spawn spawn_;
  bool running_ = false;
  sync::Instant started_at_{};
  std::uint64_t serial_ = 0;
  std::stop_source stop_;
};

}  // namespace nolva::app
