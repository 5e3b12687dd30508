// Between the child runner's shared part and each system's side. Not for use
// outside the platform layer.
#pragma once

#include <expected>
#include <stop_token>

#include "platform/process.hpp"

namespace nolva::platform {

// Reads both streams of a started child until they end (or, with `stop`,
// until it is asked to stop), then waits for its exit. Each system's side.
std::expected<ProcessOutput, SpawnError> collect_output(ChildProcess& child, const std::stop_token* stop);

}  // namespace nolva::platform
