// Windows side of the console input: ReadConsoleInputW's records, waited for
// on the console input handle with a timeout. The pseudo terminal pair for
// tests is POSIX only.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/console_reader.hpp"

#include <algorithm>

namespace nolva::platform {

namespace {

HANDLE handle_of(ConsoleHandle stream) { return reinterpret_cast<HANDLE>(stream); }

ConsoleError last_console_error() { return console_error(int(GetLastError())); }

// One INPUT_RECORD as plain data. Positions and sizes are made relative to
// the window, which is what the screen shows: the screen buffer may be
// larger than the window.
ConsoleRecord record_of(const INPUT_RECORD& in, const SMALL_RECT& window) {
  ConsoleRecord r;
  switch (in.EventType) {
    case KEY_EVENT: {
      const KEY_EVENT_RECORD& k = in.Event.KeyEvent;
      r = ConsoleRecord::key(k.bKeyDown != 0, k.wVirtualKeyCode, char16_t(k.uChar.UnicodeChar),
                             k.dwControlKeyState, k.wRepeatCount);
      break;
    }
    case MOUSE_EVENT: {
      const MOUSE_EVENT_RECORD& m = in.Event.MouseEvent;
      r = ConsoleRecord::mouse(std::int16_t(m.dwMousePosition.X - window.Left),
                               std::int16_t(m.dwMousePosition.Y - window.Top), m.dwButtonState, m.dwEventFlags,
                               m.dwControlKeyState);
      break;
    }
    case WINDOW_BUFFER_SIZE_EVENT:
      r = ConsoleRecord::resize(std::int16_t(window.Right - window.Left + 1),
                                std::int16_t(window.Bottom - window.Top + 1));
      break;
    case FOCUS_EVENT:
      r = ConsoleRecord::focus_change(in.Event.FocusEvent.bSetFocus != 0);
      break;
    default:
      break;
  }
  return r;
}

}  // namespace

std::expected<ConsoleReader, ConsoleError> ConsoleReader::open() {
  return open(reinterpret_cast<ConsoleHandle>(GetStdHandle(STD_INPUT_HANDLE)),
              reinterpret_cast<ConsoleHandle>(GetStdHandle(STD_OUTPUT_HANDLE)));
}

std::expected<ConsoleReader, ConsoleError> ConsoleReader::open(ConsoleHandle input, ConsoleHandle size) {
  return ConsoleReader(input, size);
}

// The console gives records only; `bytes` stays unused.
std::expected<ConsoleRead, ConsoleError> ConsoleReader::wait(std::span<char>, std::span<ConsoleRecord> records,
                                                            std::optional<std::chrono::milliseconds> timeout) {
  using clock = std::chrono::steady_clock;
  const bool bounded = timeout.has_value();
  const clock::time_point deadline = bounded ? clock::now() + *timeout : clock::time_point::max();
  HANDLE in = handle_of(input_);
  INPUT_RECORD raw[128];
  while (true) {
    DWORD wait_ms = INFINITE;
    if (bounded) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
      wait_ms = DWORD(std::max<long long>(left, 0));
    }
    const DWORD woke = WaitForSingleObject(in, wait_ms);
    if (woke == WAIT_TIMEOUT) return ConsoleRead{ConsoleRead::Kind::TimedOut};
    if (woke != WAIT_OBJECT_0) return std::unexpected(last_console_error());
    // The handle is signalled for events ReadConsoleInputW may not hand
    // out; reading only what is there never blocks.
    DWORD available = 0;
    if (!GetNumberOfConsoleInputEvents(in, &available)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) return ConsoleRead{ConsoleRead::Kind::Closed};
      return std::unexpected(last_console_error());
    }
    if (available == 0) {
      if (bounded && clock::now() >= deadline) return ConsoleRead{ConsoleRead::Kind::TimedOut};
      Sleep(1);  // a signalled handle with nothing to read would spin
      continue;
    }
    const DWORD ask = DWORD(std::min<std::size_t>({available, std::size(raw), records.size()}));
    DWORD got = 0;
    if (!ReadConsoleInputW(in, raw, ask, &got)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) return ConsoleRead{ConsoleRead::Kind::Closed};
      return std::unexpected(last_console_error());
    }
    if (got == 0) continue;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    SMALL_RECT window{0, 0, 0, 0};
    if (GetConsoleScreenBufferInfo(handle_of(size_), &info)) window = info.srWindow;
    for (DWORD i = 0; i < got; ++i) {
      records[i] = record_of(raw[i], window);
      // Without the window (an output that is no console) the buffer's own
      // size is the best there is.
      if (raw[i].EventType == WINDOW_BUFFER_SIZE_EVENT && window.Right == 0 && window.Bottom == 0)
        records[i] = ConsoleRecord::resize(raw[i].Event.WindowBufferSizeEvent.dwSize.X,
                                           raw[i].Event.WindowBufferSizeEvent.dwSize.Y);
    }
    return ConsoleRead{ConsoleRead::Kind::Records, got};
  }
}

std::expected<TerminalPair, ConsoleError> TerminalPair::open(std::uint16_t, std::uint16_t) {
  return std::unexpected(ConsoleError{"a pseudo terminal pair is not supported on this system"});
}

TerminalPair::TerminalPair(TerminalPair&& o) noexcept : controller_(o.controller_), terminal_(o.terminal_) {
  o.controller_ = o.terminal_ = -1;
}

TerminalPair::~TerminalPair() = default;

bool TerminalPair::type(std::string_view) { return false; }

std::string TerminalPair::output(std::chrono::milliseconds, std::chrono::milliseconds) { return {}; }

bool TerminalPair::set_size(std::uint16_t, std::uint16_t) { return false; }

bool TerminalPair::is_raw() const { return false; }

}  // namespace nolva::platform
