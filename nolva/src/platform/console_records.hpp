// The Windows console's input records as plain data, and their decoding into
// console events: keys with press, repeat and release, mouse, resize and
// focus, and a paste the console wraps in bracketed-paste markers. The
// console reader on Windows fills the records; the decoding is plain code,
// so it runs and is tested on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "nolva_pty/input.hpp"

namespace nolva::platform {

// The console's control-key state bits (dwControlKeyState).
inline constexpr std::uint32_t kRightAltPressed = 0x0001;
inline constexpr std::uint32_t kLeftAltPressed = 0x0002;
inline constexpr std::uint32_t kRightCtrlPressed = 0x0004;
inline constexpr std::uint32_t kLeftCtrlPressed = 0x0008;
inline constexpr std::uint32_t kShiftPressed = 0x0010;
inline constexpr std::uint32_t kEnhancedKey = 0x0100;
// Mouse buttons (dwButtonState) and mouse event flags (dwEventFlags).
inline constexpr std::uint32_t kLeftButton = 0x0001;
inline constexpr std::uint32_t kRightButton = 0x0002;
inline constexpr std::uint32_t kMiddleButton = 0x0004;
inline constexpr std::uint32_t kMouseMoved = 0x0001;
inline constexpr std::uint32_t kDoubleClick = 0x0002;
inline constexpr std::uint32_t kMouseWheeled = 0x0004;
inline constexpr std::uint32_t kMouseHWheeled = 0x0008;

// One INPUT_RECORD, flattened. Only the fields of `type` are meaningful.
struct ConsoleRecord {
  enum class Type : std::uint8_t { Key, Mouse, Resize, Focus, Other };
  Type type = Type::Other;
  // Key: KEY_EVENT_RECORD.
  bool key_down = false;
  std::uint16_t repeat_count = 1;
  std::uint16_t virtual_key = 0;
  char16_t unit = 0;  // uChar.UnicodeChar: one UTF-16 code unit, 0 for none
  std::uint32_t control_keys = 0;
  // Mouse: MOUSE_EVENT_RECORD, the position relative to the window's top
  // left cell; Resize: the new size in x (columns) and y (rows).
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint32_t buttons = 0;  // the wheel's signed delta in the high word
  std::uint32_t mouse_flags = 0;
  // Focus: gained or lost.
  bool focus = false;

  static ConsoleRecord key(bool down, std::uint16_t vk, char16_t unit, std::uint32_t control = 0,
                           std::uint16_t repeat = 1) {
    ConsoleRecord r;
    r.type = Type::Key;
    r.key_down = down;
    r.virtual_key = vk;
    r.unit = unit;
    r.control_keys = control;
    r.repeat_count = repeat;
    return r;
  }
  static ConsoleRecord mouse(std::int16_t x, std::int16_t y, std::uint32_t buttons, std::uint32_t flags = 0,
                             std::uint32_t control = 0) {
    ConsoleRecord r;
    r.type = Type::Mouse;
    r.x = x;
    r.y = y;
    r.buttons = buttons;
    r.mouse_flags = flags;
    r.control_keys = control;
    return r;
  }
  static ConsoleRecord resize(std::int16_t columns, std::int16_t rows) {
    ConsoleRecord r;
    r.type = Type::Resize;
    r.x = columns;
    r.y = rows;
    return r;
  }
  static ConsoleRecord focus_change(bool gained) {
    ConsoleRecord r;
    r.type = Type::Focus;
    r.focus = gained;
    return r;
  }
};

// Decodes records into console events, keeping what spans several records:
// a high surrogate waiting for its low half, the key held down (a second
// press of it is a repeat), the mouse buttons held, and a bracketed paste.
//
// Keys map to the events the xterm decoder gives for the same keys: a
// character with Control for Ctrl+letter, Shift only on A to Z, Back-tab for
// Shift+Tab, Alt for a left or right Alt held without AltGr. Lone modifier
// and lock keys give nothing, as on a terminal. Releases are kept as
// release events. A press counted several times (repeat count) gives one
// event for each. The console is run without its VT input mode, so keys come
// as records; should it deliver ESC [ 2 0 0 ~ as the characters of key
// presses, the characters up to ESC [ 2 0 1 ~ are one paste.
class ConsoleRecordDecoder {
 public:
  void feed(std::span<const ConsoleRecord> records, std::vector<pty::Event>& out);
  // Records are held that a later read may complete: an Esc that may open a
  // paste marker. The reader waits a short while and then calls `flush`.
  bool pending() const { return !held_.empty() && !in_paste_; }
  // Gives up waiting: the held records are keys after all.
  void flush(std::vector<pty::Event>& out);

 private:
  void decode(const ConsoleRecord& r, std::vector<pty::Event>& out);
  void decode_key(const ConsoleRecord& r, std::vector<pty::Event>& out);
  void decode_mouse(const ConsoleRecord& r, std::vector<pty::Event>& out);
  // Takes the record into the paste or its markers; false when it is none
  // of theirs.
  bool take_for_paste(const ConsoleRecord& r, std::vector<pty::Event>& out);
  void replay_held(std::vector<pty::Event>& out);

  char16_t high_surrogate_[2] = {0, 0};  // [press, release]
  std::uint16_t held_key_ = 0;           // the virtual key pressed last, until released
  std::uint32_t mouse_buttons_ = 0;
  bool mouse_seen_ = false;
  std::int16_t mouse_x_ = -1;
  std::int16_t mouse_y_ = -1;
  std::vector<ConsoleRecord> held_;      // records of a marker being matched
  std::size_t marker_matched_ = 0;
  bool in_paste_ = false;
  std::u16string paste_;
  // Presses less releases taken into the paste and its markers: the
  // releases still to come after its end belong to it.
  int paste_keys_down_ = 0;
  int trailing_releases_ = 0;
};

}  // namespace nolva::platform
