// The console modes' part both systems share: the clipboard sequence and the
// fatal-error hook over C++ termination.
#include "platform/console_modes.hpp"

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

#include "platform/console_modes_os.hpp"
#include "platform/temporaries.hpp"

namespace nolva::platform {

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for every three bytes, a partial last group counted whole: 4 bytes reserve (4
  // + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each full group of three bytes becomes one 24-bit value, read out as four 6-bit indices from
  // the top down.
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = unsigned(std::uint8_t(bytes[i])) << 16 | unsigned(std::uint8_t(bytes[i + 1])) << 8 |
                 unsigned(std::uint8_t(bytes[i + 2]));
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes left over: the missing low bytes stay zero and '=' pads to four characters;
  // the single byte 'M' (0x4D) gives indices 19 and 16, so "TQ==".
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = unsigned(std::uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= unsigned(std::uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string clipboard_sequence(std::string_view text) {
  return "\x1b]52;c;" + base64(text) + "\x1b\\";
}

ConsoleResult write_to_host(std::string_view text) { return write_to_host(host_console(), text); }

ConsoleResult switch_on_console() { return switch_on_console(host_console()); }

ConsoleResult restore_terminal() { return restore_console(host_console()); }

ConsoleResult give_console_back() { return give_console_back(host_console()); }

bool console_in_foreground() { return console_in_foreground(host_console()); }

ConsoleResult take_console_again() { return take_console_again(host_console()); }

// ---- The fatal-error hook --------------------------------------------------

namespace {

// Function-local statics exist from their first use, so the lock and the hook are ready whatever
// order other statics are set up in.
std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}

FatalHook& installed_hook() {
  static FatalHook hook = [](std::string_view report) {
    std::fprintf(stderr, "nolva: %.*s\n", int(report.size()), report.data());
  };
  return hook;
}

// Swapped to null when it runs, so the cleanup runs at most once, whichever fatal path reaches it
// first.
std::atomic<void (*)() noexcept> g_fatal_cleanup{nullptr};

// The exception is rethrown only to read its message; with none in flight the report stays plain,
// and either way it goes through `fatal_error`.
[[noreturn]] void on_terminate() {
  std::string report = "terminate called";
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      report = std::string("terminate called after throwing an exception: ") + ex.what();
    } catch (...) {
      report = "terminate called after throwing an unknown exception";
    }
  }
  fatal_error(report);
}

}  // namespace

void run_fatal_cleanup() noexcept {
  if (auto cleanup = g_fatal_cleanup.exchange(nullptr)) cleanup();
}

void route_termination() { std::set_terminate(on_terminate); }

FatalHook take_fatal_hook() {
  std::lock_guard lock(hook_mutex());
  // A copy made under the lock, so the caller runs the hook with the lock released.
  return installed_hook();
}

FatalHook set_fatal_hook(FatalHook hook) {
  std::lock_guard lock(hook_mutex());
  // The old hook is moved out before the new one goes in, so the caller gets back exactly what was
  // replaced.
  FatalHook previous = std::move(installed_hook());
  installed_hook() = std::move(hook);
  return previous;
}

FatalHook restore_console_hook(ConsoleModes& modes, FatalHook previous) {
  // `modes` is captured by reference and must outlive the hook; `restore_console_once` keeps the
  // once-only rule, then the earlier hook, if any, still sees the report.
  return [&modes, previous = std::move(previous)](std::string_view report) {
    restore_console_once(modes);
    if (previous) previous(report);
  };
}

FatalHook restore_terminal_hook(FatalHook previous) {
  return restore_console_hook(host_console(), std::move(previous));
}

void fatal_error(std::string_view report) {
  // A copy, so a hook running on this thread never holds the lock.
  FatalHook hook = take_fatal_hook();
  if (hook) hook(report);
  run_fatal_cleanup();
  remove_noted_temporaries();
  end_abnormally();
}

// The cleanup stored last before a fatal end is the one that runs.
void set_fatal_cleanup(void (*cleanup)() noexcept) { g_fatal_cleanup.store(cleanup); }

}  // namespace nolva::platform
