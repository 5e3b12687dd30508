/*
 * Table tests for the bytes that key, mouse and paste input turn into. They cover encode_key with
 * and without application cursor mode, control_byte, encode_cursor_key, encode_mouse under each
 * mode and encoding, and encode_paste. Each case pairs an input with its exact bytes, or with
 * nullopt when nothing is sent.
 */
#include "nolva_pty/input.hpp"

#include <gtest/gtest.h>

namespace nolva::pty {
namespace {

using K = KeyCode;
using M = KeyModifiers;
// The modifier parameter is 1 plus 1 for Shift, 2 for Alt and 4 for Control, so all three give 8.
constexpr M kShift = M::Shift, kCtrl = M::Control, kAlt = M::Alt;

struct KeyCase {
  KeyEvent key;
  bool app_cursor;
  std::optional<std::string> bytes;
};

TEST(EncodeKey, Table) {
  // Application cursor mode gives the SS3 form only to unmodified cursor keys and F1 to F4. With a
  // modifier the form is CSI 1;m, so Ctrl+Alt+Up is 1+2+4 = 7. Function keys outside 1 to 12 send
  // nothing. Alt prefixes ESC. Ctrl on a character uses its control byte, so Ctrl+1 sends nothing.
  // Shift on Enter, Ctrl on Backspace, BackTab's modifiers and Super are dropped.
  const KeyCase cases[] = {
      {KeyEvent::key(K::Up), false, "\x1b[A"},
      {KeyEvent::key(K::Up), true, "\x1bOA"},
      {KeyEvent::key(K::Down), true, "\x1bOB"},
      {KeyEvent::key(K::Right), false, "\x1b[C"},
      {KeyEvent::key(K::Left), true, "\x1bOD"},
      {KeyEvent::key(K::Up, kShift), false, "\x1b[1;2A"},
      {KeyEvent::key(K::Up, kShift), true, "\x1b[1;2A"},
      {KeyEvent::key(K::Up, kCtrl | kAlt), false, "\x1b[1;7A"},
      {KeyEvent::key(K::Home), false, "\x1b[H"},
      {KeyEvent::key(K::End), true, "\x1bOF"},
      {KeyEvent::key(K::End, kCtrl), true, "\x1b[1;5F"},
      {KeyEvent::key(K::Insert), false, "\x1b[2~"},
      {KeyEvent::key(K::Delete), false, "\x1b[3~"},
      {KeyEvent::key(K::Delete, kCtrl), false, "\x1b[3;5~"},
      {KeyEvent::key(K::PageUp), false, "\x1b[5~"},
      {KeyEvent::key(K::PageDown, kShift | kAlt | kCtrl), false, "\x1b[6;8~"},
      {KeyEvent::function(1), false, "\x1bOP"},
      {KeyEvent::function(4), true, "\x1bOS"},
      {KeyEvent::function(1, kAlt), false, "\x1b[1;3P"},
      {KeyEvent::function(5), false, "\x1b[15~"},
      {KeyEvent::function(5, kShift), false, "\x1b[15;2~"},
      {KeyEvent::function(6), false, "\x1b[17~"},
      {KeyEvent::function(11), false, "\x1b[23~"},
      {KeyEvent::function(12, kCtrl), false, "\x1b[24;5~"},
      {KeyEvent::function(0), false, std::nullopt},
      {KeyEvent::function(13), false, std::nullopt},
      {KeyEvent::key(K::Backspace), false, "\x7f"},
      {KeyEvent::key(K::Backspace, kAlt), false, "\x1b\x7f"},
      {KeyEvent::key(K::Backspace, kCtrl), false, "\x7f"},
      {KeyEvent::key(K::Enter), false, "\r"},
      {KeyEvent::key(K::Enter, kShift), false, "\r"},
      {KeyEvent::key(K::Enter, kAlt), false, "\x1b\r"},
      {KeyEvent::key(K::Tab), false, "\t"},
      {KeyEvent::key(K::Esc), false, "\x1b"},
      {KeyEvent::key(K::Esc, kAlt), false, "\x1b\x1b"},
      {KeyEvent::key(K::BackTab), false, "\x1b[Z"},
      {KeyEvent::key(K::BackTab, kCtrl | kShift), false, "\x1b[Z"},
      {KeyEvent::character(U'a'), false, "a"},
      {KeyEvent::character(U'A', kShift), false, "A"},
      {KeyEvent::character(U'c', kCtrl | kAlt), false, std::string("\x1b\x03")},
      {KeyEvent::character(U'1', kCtrl), false, std::nullopt},
      {KeyEvent::character(U'\u00e9', kAlt), false, "\x1b\xc3\xa9"},
      {KeyEvent::character(U'\u4e2d'), false, "\xe4\xb8\xad"},
      {KeyEvent::character(U'?', kCtrl), false, "\x7f"},
      {KeyEvent::character(U' ', kCtrl), false, std::string(1, '\0')},
      {KeyEvent::key(K::Null), false, std::nullopt},
      {KeyEvent::key(K::CapsLock), false, std::nullopt},
      {KeyEvent::key(K::Menu, kCtrl), false, std::nullopt},
      {KeyEvent::key(K::Up, M::Super), false, "\x1b[A"},
  };
  for (const auto& c : cases) {
    // KeyEvent is printed field by field so a failing case can be found in the table.
    EXPECT_EQ(encode_key(c.key, c.app_cursor), c.bytes)
        << "key " << int(c.key.code) << " ch " << std::uint32_t(c.key.ch) << " fn " << int(c.key.fn) << " mods "
        << int(c.key.modifiers);
  }
}

TEST(EncodeKey, ReleaseGivesNothingAndRepeatIsAPress) {
  KeyEvent release = KeyEvent::character(U'a');
  release.kind = KeyEventKind::Release;
  EXPECT_EQ(encode_key(release, false), std::nullopt);
  // Even a cursor key in application mode sends nothing on release.
  release.code = KeyCode::Up;
  EXPECT_EQ(encode_key(release, true), std::nullopt);
  KeyEvent repeat = KeyEvent::character(U'a');
  repeat.kind = KeyEventKind::Repeat;
  EXPECT_EQ(encode_key(repeat, false), "a");
}

TEST(ControlByte, Table) {
  // Letters of either case give 1 to 26, and '@' and space give 0. '-', '/' and '_' all give 0x1F
  // and '?' gives DEL. Digits, '~' and non-ASCII have none.
  const std::pair<char32_t, std::optional<std::uint8_t>> cases[] = {
      {U' ', 0x00}, {U'@', 0x00}, {U'a', 0x01}, {U'z', 0x1A}, {U'A', 0x01}, {U'Z', 0x1A},
      {U'[', 0x1B}, {U'\\', 0x1C}, {U']', 0x1D}, {U'^', 0x1E}, {U'-', 0x1F}, {U'/', 0x1F},
      {U'_', 0x1F}, {U'?', 0x7F}, {U'1', std::nullopt}, {U'\u00e9', std::nullopt}, {U'~', std::nullopt},
  };
  for (const auto& [c, byte] : cases) EXPECT_EQ(control_byte(c), byte) << std::uint32_t(c);
}

TEST(EncodeCursorKey, TemplatesByMode) {
  EXPECT_EQ(encode_cursor_key('H', false, M::None), "\x1b[H");
  EXPECT_EQ(encode_cursor_key('H', true, M::None), "\x1bOH");
  // Alt plus Shift is 1+2+1 = 4, and a modifier forces the CSI form even in application mode.
  EXPECT_EQ(encode_cursor_key('B', true, kAlt | kShift), "\x1b[1;4B");
}

struct MouseCase {
  MouseEvent event;
  std::uint16_t column, row;
  MouseProtocolMode mode;
  MouseProtocolEncoding encoding;
  std::optional<std::string> bytes;
};

// The two zero fields stay zero; each case gives its position to encode_mouse separately.
MouseEvent mouse(MouseEventKind kind, MouseButton button = MouseButton::Left, M mods = M::None) {
  return MouseEvent{kind, button, 0, 0, mods};
}

// ESC [ M followed by single bytes for button code, column and row, already offset by the caller.
std::string x10(int cb, int x, int y) { return std::string{'\x1b', '[', 'M', char(cb), char(x), char(y)}; }

// Press drops releases, PressRelease drops drags, ButtonMotion drops buttonless moves, and None
// sends nothing. The wheel is reported in every mode but None.
TEST(EncodeMouse, Table) {
  using E = MouseEventKind;
  using B = MouseButton;
  using P = MouseProtocolMode;
  using C = MouseProtocolEncoding;
  // SGR sends the code and one-based position, with M on press and m on release, and has no upper
  // limit. The legacy forms add 32 to the code and 33 to the position, so column 222 is the last
  // to fit, as 255. A release there is code 3: 32+3 = 35. Motion adds 32, so a right drag is 34.
  // Wheel codes start at 64, so Shift+up is 64+4 = 68.
  const MouseCase cases[] = {
      {mouse(E::Down), 0, 0, P::Press, C::Sgr, "\x1b[<0;1;1M"},
      {mouse(E::Down), 0, 0, P::Press, C::Default, x10(32, 33, 33)},
      {mouse(E::Down), 0, 0, P::None, C::Sgr, std::nullopt},
      {mouse(E::Down, B::Middle), 4, 2, P::PressRelease, C::Sgr, "\x1b[<1;5;3M"},
      {mouse(E::Up, B::Right, kCtrl), 9, 4, P::PressRelease, C::Sgr, "\x1b[<18;10;5m"},
      {mouse(E::Up, B::Right, kCtrl), 9, 4, P::PressRelease, C::Default, x10(35, 42, 37)},
      {mouse(E::Up, B::Right, kCtrl), 9, 4, P::PressRelease, C::Utf8, x10(35, 42, 37)},
      {mouse(E::Up), 0, 0, P::Press, C::Sgr, std::nullopt},
      {mouse(E::Down), 222, 0, P::Press, C::Default, x10(32, 255, 33)},
      {mouse(E::Down), 223, 0, P::Press, C::Default, std::nullopt},
      {mouse(E::Down), 0, 223, P::Press, C::Utf8, std::nullopt},
      {mouse(E::Down), 500, 300, P::Press, C::Sgr, "\x1b[<0;501;301M"},
      {mouse(E::Drag), 0, 0, P::PressRelease, C::Sgr, std::nullopt},
      {mouse(E::Drag, B::Right), 1, 1, P::ButtonMotion, C::Sgr, "\x1b[<34;2;2M"},
      {mouse(E::Moved), 0, 0, P::ButtonMotion, C::Sgr, std::nullopt},
      {mouse(E::Moved), 0, 0, P::AnyMotion, C::Sgr, "\x1b[<35;1;1M"},
      {mouse(E::Moved), 0, 0, P::AnyMotion, C::Default, x10(67, 33, 33)},
      {mouse(E::ScrollUp, B::Left, kShift), 0, 0, P::Press, C::Sgr, "\x1b[<68;1;1M"},
      {mouse(E::ScrollDown, B::Left, kAlt), 0, 0, P::Press, C::Sgr, "\x1b[<73;1;1M"},
      {mouse(E::ScrollLeft), 0, 0, P::AnyMotion, C::Sgr, "\x1b[<66;1;1M"},
      {mouse(E::ScrollRight), 0, 0, P::ButtonMotion, C::Sgr, "\x1b[<67;1;1M"},
      {mouse(E::ScrollUp), 0, 0, P::None, C::Sgr, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_mouse(c.event, c.column, c.row, c.mode, c.encoding), c.bytes)
        << "kind " << int(c.event.kind) << " mode " << int(c.mode) << " encoding " << int(c.encoding) << " at "
        << c.column << "," << c.row;
  }
}

TEST(EncodePaste, BareWithoutBracketedPaste) {
  // Without bracketed paste, the text goes unchanged, end marker included.
  EXPECT_EQ(encode_paste("a\x1b[201~b", false), "a\x1b[201~b");
}

TEST(EncodePaste, WrapsOnceAndStripsEveryEndMarker) {
  // The body is wrapped once. Every end marker inside is removed, while start markers and an end
  // marker missing its tilde stay.
  const std::pair<std::string, std::string> cases[] = {
      {"hello", "hello"},
      {"", ""},
      {"a\x1b[201~b", "ab"},
      {"\x1b[201~\x1b[201~", ""},
      // Removing the inner marker forms another one, which goes as well.
      {"\x1b[20\x1b[201~1~x", "x"},
      {"\x1b\x1b[201~[201~", ""},
      {"\x1b[200~ok", "\x1b[200~ok"},
      {"\x1b[201", "\x1b[201"},
  };
  for (const auto& [text, body] : cases) {
    EXPECT_EQ(encode_paste(text, true), "\x1b[200~" + body + "\x1b[201~") << text;
  }
}

}  // namespace
}  // namespace nolva::pty
