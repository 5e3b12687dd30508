// Between the child runner's shared part and each system's side. Not for use
// outside the platform layer.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <stop_token>
#include <string>

#include "platform/process.hpp"

namespace nolva::platform {

// Reads both streams of a started child until they end (or, with `stop`,
// until it is asked to stop, or until one passes `limit` bytes), then waits
// for its exit. Each system's side. A run that ends early returns at once;
// its caller drops the child, which ends it with what it started.
std::expected<ProcessOutput, SpawnError> collect_output(ChildProcess& child, const std::stop_token* stop,
                                                        std::size_t limit);

// Appends what was read to a stream's capture; false, with nothing appended,
// when that would pass `limit`. The capture never holds room past the limit.
bool append_within(std::string& sink, const char* bytes, std::size_t count, std::size_t limit);

// Adds an ended child's processor time to this thread's total.
void add_children_cpu_time(std::chrono::nanoseconds time);

// The result of a run whose output passed `limit`.
SpawnError too_much_output(std::size_t limit);

}  // namespace nolva::platform
