// Watching a real session in tests: waiting until something holds, the text
// its screen shows, and its exit.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "nolva_pty/session.hpp"

namespace nolva::live_session {

// Waits for something a real child does; the limit is generous so that a
// loaded machine does not fail the test. Nothing here decides by time.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The text on the session's screen, row by row; with `live`, as `lock_live` gives it.
inline std::string screen_text(const pty::Session& s, bool live = false) {
  pty::ScreenGuard g = live ? s.lock_live() : s.lock_screen();
  return g->region_text({0, 0}, {std::uint16_t(g->rows() - 1), g->cols()});
}

inline bool shows(const pty::Session& s, const std::string& text) {
  return screen_text(s).find(text) != std::string::npos;
}

// The child's exit status, once it has ended; none if it does not end in time.
inline std::optional<pty::ExitStatus> wait_exit(pty::Session& s) {
  std::optional<pty::ExitStatus> status;
  eventually([&] {
    auto polled = s.try_wait();
    if (polled && *polled) status = **polled;
    return status.has_value();
  });
  return status;
}

}  // namespace nolva::live_session
