// Run-time skips for tests that depend on the system they run on. A skipped
// test says why, so that a run's summary shows what was not checked where.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/host.hpp"
#include "platform/process.hpp"

// Skips the test in the Windows build: it relies on something POSIX by
// nature (a `#!/bin/sh` script as a fake agent or shell, a signal, permission
// bits). Use at the top of the test body.
#define NOLVA_SKIP_ON_WINDOWS(reason)                  \
  if (!::nolva::platform::host_is_windows()) {          \
  } else                                                \
    GTEST_SKIP() << "POSIX only: " << (reason)

// Skips the test when the Windows build runs under wine, whose console
// cannot stand in for a real Windows console (rendering, resizing).
#define NOLVA_SKIP_UNDER_WINE(reason)                                              \
  if (auto nolva_wine_ = ::nolva::platform::wine_version(); !nolva_wine_) {       \
  } else                                                                           \
    GTEST_SKIP() << "needs a real Windows console, not wine " << *nolva_wine_ << ": " << (reason)

// Skips the test when `program` is not found on PATH or does not start (git
// is not part of wine, for one).
#define NOLVA_SKIP_WITHOUT_PROGRAM(program)                  \
  if (::nolva::skips::program_runs(program)) {             \
  } else                                                     \
    GTEST_SKIP() << "needs `" << (program) << "` on PATH"

namespace nolva::skips {

// Whether `program --version` starts and succeeds; asked once per program.
inline bool program_runs(const std::string& program) {
  static std::mutex mutex;
  static std::map<std::string, bool> known;
  std::lock_guard lock(mutex);
  auto [it, fresh] = known.try_emplace(program, false);
  if (fresh) {
    auto r = platform::run_process(platform::ProcessSpec{program, {"--version"}, {}, {}, platform::StdinMode::Null});
    it->second = r && r->exit.success();
  }
  return it->second;
}

}  // namespace nolva::skips
