// Console events as the console input layer delivers them (keys, mouse,
// paste, resize, focus) and their encoding as xterm input for a hosted child.
// The events are the shared vocabulary of the whole program; the encoders are
// pure functions that keep no state and never fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace nolva::pty {

enum class KeyCode : std::uint8_t {
  Backspace, Enter, Left, Right, Up, Down, Home, End, PageUp, PageDown,
  Tab, BackTab, Delete, Insert, F, Char, Null, Esc,
  CapsLock, ScrollLock, NumLock, PrintScreen, Pause, Menu, KeypadBegin, Media, Modifier,
};

// Modifier bits. Super, Hyper and Meta are carried but never encoded.
enum class KeyModifiers : std::uint8_t {
  None = 0, Shift = 1, Control = 2, Alt = 4, Super = 8, Hyper = 16, Meta = 32,
};
constexpr KeyModifiers operator|(KeyModifiers a, KeyModifiers b) {
  return KeyModifiers(std::uint8_t(a) | std::uint8_t(b));
}
constexpr KeyModifiers operator&(KeyModifiers a, KeyModifiers b) {
  return KeyModifiers(std::uint8_t(a) & std::uint8_t(b));
}
constexpr bool has(KeyModifiers set, KeyModifiers m) {
  return (std::uint8_t(set) & std::uint8_t(m)) != 0;
}

enum class KeyEventKind : std::uint8_t { Press, Repeat, Release };

struct KeyEvent {
  KeyCode code = KeyCode::Null;
  char32_t ch = 0;       // KeyCode::Char: the character
  std::uint8_t fn = 0;   // KeyCode::F: the function key's number
  KeyModifiers modifiers = KeyModifiers::None;
  KeyEventKind kind = KeyEventKind::Press;

  static constexpr KeyEvent key(KeyCode c, KeyModifiers m = KeyModifiers::None) {
    return {c, 0, 0, m, KeyEventKind::Press};
  }
  static constexpr KeyEvent character(char32_t c, KeyModifiers m = KeyModifiers::None) {
    return {KeyCode::Char, c, 0, m, KeyEventKind::Press};
  }
  static constexpr KeyEvent function(std::uint8_t n, KeyModifiers m = KeyModifiers::None) {
    return {KeyCode::F, 0, n, m, KeyEventKind::Press};
  }
  friend constexpr bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle };

enum class MouseEventKind : std::uint8_t {
  Down, Up, Drag, Moved, ScrollUp, ScrollDown, ScrollLeft, ScrollRight,
};

struct MouseEvent {
  MouseEventKind kind = MouseEventKind::Moved;
  MouseButton button = MouseButton::Left;  // for Down, Up and Drag
  std::uint16_t column = 0;                // 0-based
  std::uint16_t row = 0;                   // 0-based
  KeyModifiers modifiers = KeyModifiers::None;
  friend constexpr bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

struct PasteEvent {
  std::string text;
  friend bool operator==(const PasteEvent&, const PasteEvent&) = default;
};

struct ResizeEvent {
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
  friend constexpr bool operator==(const ResizeEvent&, const ResizeEvent&) = default;
};

struct FocusGained {
  friend constexpr bool operator==(const FocusGained&, const FocusGained&) = default;
};
struct FocusLost {
  friend constexpr bool operator==(const FocusLost&, const FocusLost&) = default;
};

// One console event.
using Event = std::variant<KeyEvent, MouseEvent, PasteEvent, ResizeEvent, FocusGained, FocusLost>;

// The live screen's mouse modes that mouse encoding depends on.
enum class MouseProtocolMode : std::uint8_t { None, Press, PressRelease, ButtonMotion, AnyMotion };
enum class MouseProtocolEncoding : std::uint8_t { Default, Utf8, Sgr };

// xterm input encodings of a hosted child's keys, mouse and pastes.
std::optional<std::string> encode_key(const KeyEvent& key, bool application_cursor);
std::string encode_cursor_key(char final_letter, bool application_cursor, KeyModifiers modifiers);
std::optional<std::uint8_t> control_byte(char32_t c);
std::optional<std::string> encode_mouse(const MouseEvent& event, std::uint16_t column, std::uint16_t row,
                                        MouseProtocolMode mode, MouseProtocolEncoding encoding);
// The bytes of a paste: wrapped in ESC[200~ … ESC[201~ with every ESC[201~
// inside removed when bracketed paste is on, the bare text otherwise.
std::string encode_paste(std::string_view text, bool bracketed);

}  // namespace nolva::pty
