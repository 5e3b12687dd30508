/*
 * Drives ConsoleRecordDecoder with hand-built console input records and compares the events it
 * emits with the terminal-style events expected. The cases cover key presses with their modifiers,
 * repeats and releases, surrogate halves, bracketed paste markers typed as keys, a lone Esc held
 * back until a flush, mouse buttons, wheel and motion, resize and focus. Most tests build records
 * with the short helpers below and run them through decode, which feeds every record and then
 * flushes, then check the whole event list in order. The split-read cases instead feed one decoder
 * step by step and watch its pending state between feeds.
 */
#include "platform/console_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nolva::platform {
namespace {

using pty::Event;
using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyEventKind;
using pty::KeyModifiers;
using pty::MouseButton;
using pty::MouseEvent;
using pty::MouseEventKind;
using R = ConsoleRecord;

// The modifier sets that expected events carry. Record state bits such as kLeftCtrlPressed are a
// separate set of flags, which the decoder turns into these.
constexpr KeyModifiers kNone = KeyModifiers::None;
constexpr KeyModifiers kShift = KeyModifiers::Shift;
constexpr KeyModifiers kCtrl = KeyModifiers::Control;
constexpr KeyModifiers kAlt = KeyModifiers::Alt;

// The virtual key of a real Esc press. Typed or injected text carries virtual key 0 instead, and
// several cases rely on that difference.
constexpr std::uint16_t kVkEscape = 0x1B;

// A key-down record. A repeat count above 1 asks for that many events of the held key: in the
// repeat test, a count of two yields two Repeat events.
R down(std::uint16_t vk, char16_t unit, std::uint32_t state = 0, std::uint16_t repeat = 1) {
  return R::key(true, vk, unit, state, repeat);
}
// A key-up record. The decoder turns it into a Release event of the same key instead of dropping
// it.
R up(std::uint16_t vk, char16_t unit, std::uint32_t state = 0) { return R::key(false, vk, unit, state); }

// Copies an expected event and changes its kind. The constructors below make only presses, so
// Repeat and Release events are built this way.
KeyEvent with_kind(KeyEvent k, KeyEventKind kind) {
  k.kind = kind;
  return k;
}
// Expected press events: ch for a character and key for a named key, with no modifiers unless some
// are given.
Event ch(char32_t c, KeyModifiers m = kNone) { return KeyEvent::character(c, m); }
Event key(KeyCode c, KeyModifiers m = kNone) { return KeyEvent::key(c, m); }

// The characters of `text` as the console delivers typed or injected text:
// a press and a release for each UTF-16 unit, no virtual key.
std::vector<R> typed(std::u16string_view text) {
  std::vector<R> out;
  // Each UTF-16 unit gets its own press and release, so a character above U+FFFF arrives as two
  // halves, each followed by its release, and the decoder must join them.
  for (char16_t u : text) {
    out.push_back(down(0, u));
    out.push_back(up(0, u));
  }
  return out;
}

// Runs the records through a fresh decoder so that no state carries over between calls. With flush
// set, anything the decoder still holds back, such as a lone Esc, is emitted too.
std::vector<Event> decode(const std::vector<R>& records, bool flush = true) {
  ConsoleRecordDecoder d;
  std::vector<Event> out;
  d.feed(records, out);
  if (flush) d.flush(out);
  return out;
}

// One table row: a label printed on failure, the records to feed and the full list of events
// expected from them.
struct KeyCase {
  const char* name;
  std::vector<R> records;
  std::vector<Event> want;
};

TEST(ConsoleRecords, KeysMapToTheEventsATerminalGivesForThem) {
  // Console state bits for left Ctrl, left Alt and Shift. AltGr arrives as right Alt together with
  // left Ctrl, and the AltGr rows expect the bare character with no modifiers.
  const std::uint32_t lctrl = kLeftCtrlPressed, lalt = kLeftAltPressed, shift = kShiftPressed;
  const KeyCase cases[] = {
      {"letter", {down('A', u'a')}, {ch('a')}},
      {"shifted letter carries Shift", {down('A', u'A', shift)}, {ch('A', kShift)}},
      {"shifted digit does not", {down('1', u'!', shift)}, {ch('!')}},
      {"Ctrl+letter", {down('A', 0x01, lctrl)}, {ch('a', kCtrl)}},
      {"Ctrl+Shift+letter", {down('A', 0x01, lctrl | shift)}, {ch('A', kShift | kCtrl)}},
      {"Ctrl+H is the letter, not Backspace", {down('H', 0x08, lctrl)}, {ch('h', kCtrl)}},
      {"Alt+letter", {down('X', u'x', lalt)}, {ch('x', kAlt)}},
      {"Ctrl+Alt+letter", {down('C', 0x03, lalt | lctrl)}, {ch('c', kCtrl | kAlt)}},
      {"AltGr gives its character plainly", {down('Q', u'@', kRightAltPressed | lctrl)}, {ch('@')}},
      {"AltGr with Shift", {down('E', u'\u20AC', kRightAltPressed | lctrl | shift)}, {ch(U'\u20AC')}},
      {"Ctrl+backslash", {down(0xDC, 0x1C, lctrl)}, {ch('\\', kCtrl)}},
      {"Ctrl+] and Ctrl+_", {down(0xDD, 0x1D, lctrl), down(0xBD, 0x1F, lctrl | shift)},
       {ch(']', kCtrl), ch('_', kCtrl)}},
      {"Ctrl+[ is Esc", {down(0xDB, 0x1B, lctrl)}, {key(KeyCode::Esc)}},
      {"Ctrl+space", {down(0x20, u' ', lctrl)}, {ch(' ', kCtrl)}},
      {"Ctrl+digit without a character", {down('2', 0, lctrl)}, {ch('2', kCtrl)}},
      {"Alt+Shift+letter", {down('A', u'A', lalt | shift)}, {ch('A', kShift | kAlt)}},
      {"Enter, Tab, Backspace, Esc", {down(0x0D, u'\r'), down(0x09, u'\t'), down(0x08, 0x08), down(kVkEscape, 0x1B, lalt)},
       {key(KeyCode::Enter), key(KeyCode::Tab), key(KeyCode::Backspace), key(KeyCode::Esc, kAlt)}},
      {"Ctrl+Backspace", {down(0x08, 0x7F, lctrl)}, {key(KeyCode::Backspace, kCtrl)}},
      {"Shift+Tab is Back-tab", {down(0x09, u'\t', shift)}, {key(KeyCode::BackTab, kShift)}},
      {"arrows and editing keys keep every modifier",
       {down(0x26, 0, lctrl), down(0x25, 0, shift | lalt), down(0x2E, 0, lctrl), down(0x21, 0), down(0x24, 0)},
       {key(KeyCode::Up, kCtrl), key(KeyCode::Left, kShift | kAlt), key(KeyCode::Delete, kCtrl),
        key(KeyCode::PageUp), key(KeyCode::Home)}},
      {"function keys", {down(0x70, 0), down(0x74, 0, shift), down(0x7C, 0)},
       {KeyEvent::function(1), KeyEvent::function(5, kShift), KeyEvent::function(13)}},
      {"further keys", {down(0x2C, 0), down(0x13, 0), down(0x5D, 0), down(0x0C, 0), down(0xAF, 0)},
       {key(KeyCode::PrintScreen), key(KeyCode::Pause), key(KeyCode::Menu), key(KeyCode::KeypadBegin),
        key(KeyCode::Media)}},
      {"keypad digits and operators are characters", {down(0x63, u'3'), down(0x6B, u'+')}, {ch('3'), ch('+')}},
      {"lone modifiers and locks give nothing",
       {down(0x10, 0, shift), down(0x11, 0, lctrl), down(0x12, 0, lalt), down(0x14, 0), down(0x5B, 0), down(0x90, 0),
        up(0x10, 0), down('B', u'B', shift)},
       {ch('B', kShift)}},
      {"a dead key gives nothing until its character", {down(0xDE, 0), up(0xDE, 0), down('E', u'\u00E9')},
       {ch(U'\u00E9')}},
  };
  // Each row goes through its own decoder and flush, so a held Esc or a half-joined character
  // cannot spill into the next row.
  for (const auto& c : cases) EXPECT_EQ(decode(c.records), c.want) << c.name;
}

TEST(ConsoleRecords, ReleasesAreKeptAndAHeldKeyRepeats) {
  const std::vector<Event> want = {
      ch('a'),
      with_kind(KeyEvent::character('a'), KeyEventKind::Repeat),
      with_kind(KeyEvent::character('a'), KeyEventKind::Repeat),  // a count of two
      with_kind(KeyEvent::character('a'), KeyEventKind::Repeat),
      with_kind(KeyEvent::character('a'), KeyEventKind::Release),
      ch('a'),  // pressed again after its release
      ch('b'),
      ch('a'),  // another key came between
      with_kind(KeyEvent::key(KeyCode::Up), KeyEventKind::Release),
  };
  // Trace: the second A down is a Repeat, and the third, with a count of two, adds two more. The
  // Shift down between them gives no event and does not end the run. After A's release, its next
  // down is a fresh press. A B press between two A presses also makes the later A a press. The up
  // of 0x26 with no press seen still gives a Release of Up.
  EXPECT_EQ(decode({down('A', u'a'), down('A', u'a'), down('A', u'a', 0, 2), down(0x10, 0, kShiftPressed),
                    up('A', u'a'), down('A', u'a'), down('B', u'b'), down('A', u'a'), up(0x26, 0)}),
            want);
  // Typed text without virtual keys never counts as repeats.
  EXPECT_EQ(decode({down(0, u'x'), down(0, u'x')}), (std::vector<Event>{ch('x'), ch('x')}));
}

TEST(ConsoleRecords, SurrogateHalvesJoinIntoOneCharacter) {
  // A high half is held until its low half arrives, and releases are joined the same way. A half
  // with no partner is dropped instead of being emitted as a broken character.
  const KeyCase cases[] = {
      {"press and release, each joined",
       {down(0, 0xD83D), down(0, 0xDE00), up(0, 0xD83D), up(0, 0xDE00)},
       {ch(U'\U0001F600'), with_kind(KeyEvent::character(U'\U0001F600'), KeyEventKind::Release)}},
      {"halves with their releases between", typed(u"\U0001F600"),
       {ch(U'\U0001F600'), with_kind(KeyEvent::character(U'\U0001F600'), KeyEventKind::Release)}},
      {"with Alt", {down(0, 0xD83D, kLeftAltPressed), down(0, 0xDE00, kLeftAltPressed)}, {ch(U'\U0001F600', kAlt)}},
      {"a low half alone is dropped", {down(0, 0xDE00), down('A', u'a')}, {ch('a')}},
      {"a high half before another key is dropped", {down(0, 0xD83D), down('A', u'a')}, {ch('a')}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.records), c.want) << c.name;
}

TEST(ConsoleRecords, BracketedPasteMarkersInTheKeysMakeOnePaste) {
  {
    // The typed markers around the text are removed. CR LF is kept as it is, and é and the emoji
    // become UTF-8 in the paste text. The key after the end marker comes out as an ordinary press.
    auto records = typed(u"\x1b[200~line one\r\nt\u00e9\U0001F600\x1b[201~");
    records.push_back(down('A', u'a'));
    EXPECT_EQ(decode(records), (std::vector<Event>{pty::PasteEvent{"line one\r\nt\xC3\xA9\xF0\x9F\x98\x80"}, ch('a')}));
  }
  {
    // Split across reads, the marker itself too: the paste waits for its end
    // and nothing of it comes out as keys.
    ConsoleRecordDecoder d;
    std::vector<Event> out;
    // The start marker is cut after its fourth character and the end marker after its third, so
    // both markers must be carried across feeds.
    auto first = typed(u"\x1b[20");
    auto second = typed(u"0~x\x1b[2");
    auto third = typed(u"01~");
    d.feed(first, out);
    // Only part of the start marker has been seen, so the decoder holds those records and reports
    // that it is waiting.
    EXPECT_TRUE(d.pending());
    d.feed(second, out);
    EXPECT_FALSE(d.pending());  // inside the paste: no waiting for keys
    // A flush inside an open paste emits nothing: the text and the partial end marker stay
    // buffered until the end marker completes.
    d.flush(out);
    EXPECT_TRUE(out.empty());
    d.feed(third, out);
    EXPECT_EQ(out, (std::vector<Event>{pty::PasteEvent{"x"}}));
  }
  {
    // A paste that holds the start marker keeps it as text.
    EXPECT_EQ(decode(typed(u"\x1b[200~a\x1b[200~b\x1b[201~")), (std::vector<Event>{pty::PasteEvent{"a\x1b[200~b"}}));
  }
}

TEST(ConsoleRecords, AnEscThatOpensNoMarkerIsTheEscKey) {
  // The release expected when a held-back Esc turns out to be a plain key.
  const Event esc_up = with_kind(KeyEvent::key(KeyCode::Esc), KeyEventKind::Release);
  {
    ConsoleRecordDecoder d;
    std::vector<Event> out;
    const std::vector<R> press = {down(kVkEscape, 0x1B)};
    d.feed(press, out);
    EXPECT_TRUE(out.empty());
    // A caller that sees pending would wait for more input, and it flushes only when none comes.
    EXPECT_TRUE(d.pending());  // it might be a marker's first character
    d.flush(out);
    EXPECT_EQ(out, (std::vector<Event>{key(KeyCode::Esc)}));
    EXPECT_FALSE(d.pending());
  }
  // When a would-be marker stops matching, every held record is emitted in order as an ordinary
  // key, presses and releases alike. A second Esc ends the first one's chance to open a marker. A
  // mouse record ends it too and is still delivered after the Esc.
  const KeyCase cases[] = {
      {"Esc, its release, then a key", {down(kVkEscape, 0x1B), up(kVkEscape, 0x1B), down('A', u'a')},
       {key(KeyCode::Esc), esc_up, ch('a')}},
      {"a marker broken off", typed(u"\x1b[20x"),
       {key(KeyCode::Esc), esc_up, with_kind(KeyEvent::character('['), KeyEventKind::Press),
        with_kind(KeyEvent::character('['), KeyEventKind::Release), ch('2'),
        with_kind(KeyEvent::character('2'), KeyEventKind::Release), ch('0'),
        with_kind(KeyEvent::character('0'), KeyEventKind::Release), ch('x'),
        with_kind(KeyEvent::character('x'), KeyEventKind::Release)}},
      {"two Esc presses", {down(kVkEscape, 0x1B), down(0, 0x1B)}, {key(KeyCode::Esc), key(KeyCode::Esc)}},
      {"a mouse event breaks the marker and still comes out",
       {down(kVkEscape, 0x1B), R::mouse(1, 1, kLeftButton)},
       {key(KeyCode::Esc), MouseEvent{MouseEventKind::Down, MouseButton::Left, 1, 1, kNone}}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.records), c.want) << c.name;
}

TEST(ConsoleRecords, MouseButtonsWheelAndMotion) {
  // Builds an expected mouse event. The modifiers default to none.
  auto m = [](MouseEventKind k, MouseButton b, std::uint16_t x, std::uint16_t y, KeyModifiers mods = kNone) {
    return Event{MouseEvent{k, b, x, y, mods}};
  };
  const auto left = MouseButton::Left, right = MouseButton::Right, middle = MouseButton::Middle;
  // Arguments in the order written: column, row, button state, event flags, then control-key
  // state. A wheel record keeps its signed delta in the upper 16 bits of the button state.
  const std::vector<R> records = {
      R::mouse(3, 4, kLeftButton),                               // press
      R::mouse(5, 4, kLeftButton, kMouseMoved),                  // drag
      R::mouse(5, 4, kLeftButton, kMouseMoved),                  // same cell: nothing
      R::mouse(5, 4, 0),                                         // release
      R::mouse(6, 4, 0, kMouseMoved),                            // plain move
      R::mouse(6, 4, kRightButton, 0, kLeftCtrlPressed),         // right press with Ctrl
      R::mouse(6, 4, kRightButton | kMiddleButton, kDoubleClick),  // middle joins
      R::mouse(7, 4, kRightButton | kMiddleButton, kMouseMoved),   // drag reports the first held
      R::mouse(7, 4, 0),                                         // both released
      R::mouse(1, 2, 120u << 16, kMouseWheeled, kShiftPressed),  // wheel away: up
      R::mouse(1, 2, std::uint32_t(std::uint16_t(-120)) << 16, kMouseWheeled),
      R::mouse(1, 2, 120u << 16, kMouseHWheeled),
      R::mouse(1, 2, std::uint32_t(std::uint16_t(-240)) << 16, kMouseHWheeled),
      R::mouse(1, 2, 0, kMouseWheeled),                          // no delta: nothing
      R::mouse(-3, -1, kLeftButton),                             // off the window: clamped
  };
  // Trace: a move with no button held still names Left. A second button pressed while one is held
  // gives a Down for the new one, middle here, and the double-click flag adds nothing. A drag with
  // both held names Right, the first held. Releasing both gives an Up for each in the order they
  // were pressed. A delta of +120 is ScrollUp, -120 ScrollDown, +120 horizontal ScrollRight and
  // -240 horizontal ScrollLeft, and each of these names Left. A repeated drag to the same cell and
  // a zero delta give nothing, and negative coordinates are clamped to 0.
  const std::vector<Event> want = {
      m(MouseEventKind::Down, left, 3, 4),
      m(MouseEventKind::Drag, left, 5, 4),
      m(MouseEventKind::Up, left, 5, 4),
      m(MouseEventKind::Moved, left, 6, 4),
      m(MouseEventKind::Down, right, 6, 4, kCtrl),
      m(MouseEventKind::Down, middle, 6, 4),
      m(MouseEventKind::Drag, right, 7, 4),
      m(MouseEventKind::Up, right, 7, 4),
      m(MouseEventKind::Up, middle, 7, 4),
      m(MouseEventKind::ScrollUp, left, 1, 2, kShift),
      m(MouseEventKind::ScrollDown, left, 1, 2),
      m(MouseEventKind::ScrollRight, left, 1, 2),
      m(MouseEventKind::ScrollLeft, left, 1, 2),
      m(MouseEventKind::Down, left, 0, 0),
  };
  EXPECT_EQ(decode(records), want);
}

TEST(ConsoleRecords, ResizeFocusAndOtherRecords) {
  // A default-constructed record is none of the kinds the decoder handles, so it yields no event.
  R other;
  // Focus records map to FocusLost and FocusGained in the order given. The resize to -1 by 0 comes
  // out as 0 by 0.
  EXPECT_EQ(decode({R::resize(120, 40), R::focus_change(false), R::focus_change(true), other, R::resize(-1, 0)}),
            (std::vector<Event>{pty::ResizeEvent{120, 40}, pty::FocusLost{}, pty::FocusGained{}, pty::ResizeEvent{0, 0}}));
}

}  // namespace
}  // namespace nolva::platform
