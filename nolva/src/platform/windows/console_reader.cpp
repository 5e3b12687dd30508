// Windows side of the console input: ReadConsoleInputW's records, waited for
// on the console input handle with a timeout. The pseudo terminal pair for
// tests is POSIX only.
#include "platform/console_reader.hpp"

#include "platform/windows/console_screen.hpp"
#include "platform/windows/file_info.hpp"

#include <algorithm>
#include <vector>

namespace nolva::platform {

namespace {

using windows::as_handle;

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
  HANDLE in = as_handle(input_);
  INPUT_RECORD raw[128];
  while (true) {
    // A bounded wait (only while an Esc may still start a sequence) polls in
    // short steps: a console handle's wait does not honour its timeout
    // under every runtime. An unbounded one sleeps on the handle.
    if (!bounded && WaitForSingleObject(in, INFINITE) != WAIT_OBJECT_0) return std::unexpected(last_console_error());
    // The handle is signalled for events ReadConsoleInputW may not hand
    // out; reading only what is there never blocks.
    DWORD available = 0;
    if (!GetNumberOfConsoleInputEvents(in, &available)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) return ConsoleRead{ConsoleRead::Kind::Closed};
      return std::unexpected(last_console_error());
    }
    if (available == 0) {
      const auto now = clock::now();
      if (bounded && now >= deadline) return ConsoleRead{ConsoleRead::Kind::TimedOut};
      const auto left = bounded ? std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count() : 1;
      Sleep(DWORD(std::clamp<long long>(left, 1, 5)));  // a signalled handle with nothing to read would spin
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
    DWORD error = 0;
    SMALL_RECT window{0, 0, 0, 0};
    if (console_screen_info(as_handle(size_), info, error)) window = info.srWindow;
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

bool queue_standard_input(std::span<const ConsoleRecord> records) {
  std::vector<INPUT_RECORD> raw(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ConsoleRecord& r = records[i];
    INPUT_RECORD& in = raw[i];
    switch (r.type) {
      case ConsoleRecord::Type::Key:
        in.EventType = KEY_EVENT;
        in.Event.KeyEvent.bKeyDown = r.key_down;
        in.Event.KeyEvent.wRepeatCount = r.repeat_count;
        in.Event.KeyEvent.wVirtualKeyCode = r.virtual_key;
        in.Event.KeyEvent.uChar.UnicodeChar = wchar_t(r.unit);
        in.Event.KeyEvent.dwControlKeyState = r.control_keys;
        break;
      case ConsoleRecord::Type::Mouse:
        in.EventType = MOUSE_EVENT;
        in.Event.MouseEvent.dwMousePosition = COORD{r.x, r.y};
        in.Event.MouseEvent.dwButtonState = r.buttons;
        in.Event.MouseEvent.dwEventFlags = r.mouse_flags;
        in.Event.MouseEvent.dwControlKeyState = r.control_keys;
        break;
      case ConsoleRecord::Type::Resize:
        in.EventType = WINDOW_BUFFER_SIZE_EVENT;
        in.Event.WindowBufferSizeEvent.dwSize = COORD{r.x, r.y};
        break;
      case ConsoleRecord::Type::Focus:
        in.EventType = FOCUS_EVENT;
        in.Event.FocusEvent.bSetFocus = r.focus;
        break;
      case ConsoleRecord::Type::Other:
        in.EventType = MENU_EVENT;
        break;
    }
  }
  DWORD wrote = 0;
  return WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), raw.data(), DWORD(raw.size()), &wrote) &&
         wrote == raw.size();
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

void TerminalPair::announce_resize() const {}

bool TerminalPair::is_raw() const { return false; }

bool TerminalPair::fill_output() const { return false; }

bool TerminalPair::become_standard_streams() const { return false; }

std::string TerminalPair::terminal_path() const { return {}; }

std::string TerminalPair::waiting_input() { return {}; }

}  // namespace nolva::platform
