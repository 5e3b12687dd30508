// POSIX side of the console's output: write(2) on standard output, the size
// from TIOCGWINSZ and the cursor position asked with ESC[6n.
#include "platform/console_output.hpp"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "platform/fs.hpp"

namespace nolva::platform {

namespace {

// Set by a cursor_position that gave up; see take_owed_cursor_report.
std::atomic<bool> g_report_owed{false};

// Parses "ESC [ row ; col R" at the end of what the terminal answered.
std::optional<ConsoleCursor> parse_cursor_report(std::string_view s) {
  auto esc = s.rfind("\x1b[");
  if (esc == std::string_view::npos || s.empty() || s.back() != 'R') return std::nullopt;
  unsigned row = 0, col = 0;
  bool in_col = false, digits = false;
  for (std::size_t i = esc + 2; i + 1 < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      unsigned& v = in_col ? col : row;
      v = std::min(v * 10 + unsigned(c - '0'), 65536u);
      digits = true;
    } else if (c == ';' && !in_col) {
      in_col = true;
    } else {
      return std::nullopt;
    }
  }
  if (!in_col || !digits || row == 0 || col == 0) return std::nullopt;
  return ConsoleCursor{std::uint16_t(std::min(col - 1, 65535u)), std::uint16_t(std::min(row - 1, 65535u))};
}

class StandardOutput final : public ConsoleOutput {
 public:
  std::expected<std::size_t, ConsoleError> write_some(std::string_view bytes) override {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) return std::unexpected(console_error(errno));
    return std::size_t(n);
  }

  std::expected<void, ConsoleError> flush() override {
    // Bytes go straight to the descriptor; only stdio's own buffer may hold any.
    if (std::fflush(stdout) != 0) return std::unexpected(console_error(errno));
    return {};
  }

  std::expected<ConsoleSize, ConsoleError> size() override {
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 && ::ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) != 0)
      return std::unexpected(console_error(errno));
    return ConsoleSize{ws.ws_col, ws.ws_row};
  }

  // Asks the terminal and waits up to 100 ms for its answer; a terminal that
  // does not answer leaves the cursor taken as (0, 0), and its answer owed
  // (take_owed_cursor_report). Run before the input thread starts, so the
  // answer is not taken for keys. An answer that has begun is read to its
  // end, for up to 2 s: cut off, its rest would reach the agent as text.
  std::expected<ConsoleCursor, ConsoleError> cursor_position() override {
    if (auto asked = write_fully(STDOUT_FILENO, "\x1b[6n"); !asked) return std::unexpected(asked.error());
    using clock = std::chrono::steady_clock;
    const auto asked_at = clock::now();
    auto deadline = asked_at + std::chrono::milliseconds(100);
    std::string answer;
    while (answer.size() < 64) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
      if (left <= 0) break;
      pollfd p{STDIN_FILENO, POLLIN, 0};
      int r = ::poll(&p, 1, int(left));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      char c;
      ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      answer += c;
      if (c == '\x1b') deadline = std::max(deadline, asked_at + std::chrono::seconds(2));
      if (c == 'R')
        if (auto pos = parse_cursor_report(answer)) return *pos;
    }
    // An Esc read here may have been a key: the whole answer may still come.
    g_report_owed = true;
    return ConsoleCursor{0, 0};
  }
};

}  // namespace

bool take_owed_cursor_report() { return g_report_owed.exchange(false); }

ConsoleError console_error(int error_number) { return ConsoleError{os_error_text(error_number), error_number == EINTR}; }

int write_fully_raw(ConsoleHandle stream, std::string_view bytes) noexcept {
  const int fd = int(stream);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return -1;
    bytes.remove_prefix(std::size_t(n));
  }
  return 0;
}

ConsoleOutput& standard_output() {
  static StandardOutput out;
  return out;
}

}  // namespace nolva::platform
