// Decoding the console's input records into console events.
#include "platform/console_records.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include <utf8proc.h>

namespace nolva::platform {

namespace {

using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyEventKind;
using pty::KeyModifiers;
using pty::MouseButton;
using pty::MouseEvent;
using pty::MouseEventKind;

// The bracketed paste markers as UTF-16 units, matched one record's unit at a time.
constexpr std::u16string_view kPasteStart = u"\x1b[200~";
constexpr std::u16string_view kPasteEnd = u"\x1b[201~";

constexpr KeyModifiers operator|=(KeyModifiers& a, KeyModifiers b) { return a = a | b; }

bool is_high(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void append_utf8(std::string& out, char32_t c) {
  utf8proc_uint8_t bytes[4];
  // utf8proc_encode_char gives the number of bytes it wrote, at most four.
  const auto n = utf8proc_encode_char(utf8proc_int32_t(c), bytes);
  out.append(reinterpret_cast<const char*>(bytes), std::size_t(n));
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_of(std::u16string_view s) {
  // Reserved at one byte per unit, the size of all-ASCII text; wider characters grow the string.
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (is_high(c) && i + 1 < s.size() && is_low(s[i + 1])) {
      // A valid pair combines into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
      // = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
      ++i;
    } else if (is_high(c) || is_low(c)) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

// Keys that are no key event of their own on a terminal either: Shift,
// Control, Alt (left, right or either), the Windows keys and the locks.
bool is_modifier_or_lock(std::uint16_t vk) {
  switch (vk) {
    case 0x10: case 0x11: case 0x12: case 0x14: case 0x5B: case 0x5C: case 0x90: case 0x91:
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: case 0xA4: case 0xA5:
      return true;
    default:
      return false;
  }
}

// The keys a virtual-key code names by itself, whatever character it gives.
std::optional<KeyEvent> named_key(std::uint16_t vk, bool shift) {
  switch (vk) {
    case 0x08: return KeyEvent::key(KeyCode::Backspace);
    case 0x09: return KeyEvent::key(shift ? KeyCode::BackTab : KeyCode::Tab);
    case 0x0C: return KeyEvent::key(KeyCode::KeypadBegin);  // keypad 5 without Num Lock
    case 0x0D: return KeyEvent::key(KeyCode::Enter);
    case 0x13: return KeyEvent::key(KeyCode::Pause);
    case 0x1B: return KeyEvent::key(KeyCode::Esc);
    case 0x21: return KeyEvent::key(KeyCode::PageUp);
    case 0x22: return KeyEvent::key(KeyCode::PageDown);
    case 0x23: return KeyEvent::key(KeyCode::End);
    case 0x24: return KeyEvent::key(KeyCode::Home);
    case 0x25: return KeyEvent::key(KeyCode::Left);
    case 0x26: return KeyEvent::key(KeyCode::Up);
    case 0x27: return KeyEvent::key(KeyCode::Right);
    case 0x28: return KeyEvent::key(KeyCode::Down);
    case 0x2C: return KeyEvent::key(KeyCode::PrintScreen);
    case 0x2D: return KeyEvent::key(KeyCode::Insert);
    case 0x2E: return KeyEvent::key(KeyCode::Delete);
    case 0x5D: return KeyEvent::key(KeyCode::Menu);
    default: break;
  }
  // F1 to F24 follow each other: 0x70 gives function(1), 0x87 gives function(24).
  if (vk >= 0x70 && vk <= 0x87) return KeyEvent::function(std::uint8_t(vk - 0x70 + 1));
  if (vk >= 0xA6 && vk <= 0xB7) return KeyEvent::key(KeyCode::Media);  // browser, volume, media, launch
  return std::nullopt;
}

// A character key; A to Z carry Shift, as the xterm decoder gives them.
KeyEvent character(char32_t c, KeyModifiers m) {
  // Shift is added even when the record did not carry it, so a capital reads the same from either
  // decoder.
  if (c >= 'A' && c <= 'Z') m |= KeyModifiers::Shift;
  return KeyEvent::character(c, m);
}

// A C0 control character or DEL from a key that is not a letter, as the
// xterm decoder reads the same byte.
KeyEvent control_key(char32_t c) {
  switch (c) {
    case 0x00: return KeyEvent::character(' ', KeyModifiers::Control);
    case 0x08: return KeyEvent::key(KeyCode::Backspace, KeyModifiers::Control);
    case 0x09: return KeyEvent::key(KeyCode::Tab);
    case 0x0D: return KeyEvent::key(KeyCode::Enter);
    case 0x1B: return KeyEvent::key(KeyCode::Esc);
    case 0x1C: return KeyEvent::character('\\', KeyModifiers::Control);
    case 0x1D: return KeyEvent::character(']', KeyModifiers::Control);
    case 0x1E: return KeyEvent::character('^', KeyModifiers::Control);
    case 0x1F: return KeyEvent::character('_', KeyModifiers::Control);
    case 0x7F: return KeyEvent::key(KeyCode::Backspace);
    // Any other control byte is Control with a letter: 0x01 gives Ctrl+a, 0x1A gives Ctrl+z.
    default: return KeyEvent::character(char32_t('a' + c - 1), KeyModifiers::Control);
  }
}

}  // namespace

void ConsoleRecordDecoder::feed(std::span<const ConsoleRecord> records, std::vector<pty::Event>& out) {
  // The decoder's state carries over between calls, so a paste marker or surrogate pair split
  // across two feeds still joins up.
  for (const ConsoleRecord& r : records) decode(r, out);
}

void ConsoleRecordDecoder::flush(std::vector<pty::Event>& out) {
  // Records held as a possible paste start are given out as ordinary keys when nothing more
  // arrives; a paste already open keeps collecting.
  if (!in_paste_) replay_held(out);
}

void ConsoleRecordDecoder::decode(const ConsoleRecord& r, std::vector<pty::Event>& out) {
  if (take_for_paste(r, out)) return;
  switch (r.type) {
    case ConsoleRecord::Type::Key: decode_key(r, out); break;
    case ConsoleRecord::Type::Mouse: decode_mouse(r, out); break;
    case ConsoleRecord::Type::Resize:
      // A negative size from the record is clamped to 0 rather than wrapping around as an unsigned
      // value.
      out.emplace_back(pty::ResizeEvent{std::uint16_t(std::max<int>(r.x, 0)), std::uint16_t(std::max<int>(r.y, 0))});
      break;
    case ConsoleRecord::Type::Focus:
      if (r.focus) out.emplace_back(pty::FocusGained{});
      else out.emplace_back(pty::FocusLost{});
      break;
    case ConsoleRecord::Type::Other: break;
  }
}

// True when the record was taken by paste handling: a release trailing a paste, a unit of the
// paste text, or part of a possible start marker.
bool ConsoleRecordDecoder::take_for_paste(const ConsoleRecord& r, std::vector<pty::Event>& out) {
  const bool key = r.type == ConsoleRecord::Type::Key;
  // After a paste ends, as many key releases are dropped as keys were still down, belonging to the
  // paste; any press ends that at once.
  if (key && !in_paste_ && trailing_releases_ > 0) {
    if (!r.key_down) {
      --trailing_releases_;
      return true;
    }
    trailing_releases_ = 0;
  }
  if (in_paste_) {
    if (!key) return false;
    // Presses minus releases seen inside the paste, so the releases that arrive after the end
    // marker can be counted off.
    paste_keys_down_ += r.key_down ? 1 : -1;
    if (!r.key_down || r.unit == 0) return true;
    // A repeat count of 0 is taken as 1, and each repeat adds the unit again.
    for (std::uint16_t k = 0; k < std::max<std::uint16_t>(r.repeat_count, 1); ++k) paste_ += r.unit;
    // The end marker is checked after each unit; its six units are cut off and the rest becomes
    // the paste's UTF-8 text.
    if (paste_.ends_with(kPasteEnd)) {
      paste_.resize(paste_.size() - kPasteEnd.size());
      out.emplace_back(pty::PasteEvent{utf8_of(paste_)});
      paste_.clear();
      in_paste_ = false;
      // A negative balance, with more releases than presses, means no releases are owed.
      trailing_releases_ = std::max(paste_keys_down_, 0);
    }
    return true;
  }
  if (held_.empty()) {
    // Only an Esc with no modifier may open the marker.
    const bool opens = key && r.key_down && r.unit == 0x1B && r.repeat_count <= 1 &&
                       (r.control_keys & (kLeftAltPressed | kRightAltPressed | kLeftCtrlPressed |
                                          kRightCtrlPressed | kShiftPressed)) == 0;
    if (!opens) return false;
    held_.push_back(r);
    // One unit of the start marker, the Esc, is matched so far.
    marker_matched_ = 1;
    return true;
  }
  if (key && !r.key_down) {  // the releases of the marker's own keys
    held_.push_back(r);
    return true;
  }
  // `marker_matched_` stays below the marker's length here, since it is reset to 0 the moment it
  // reaches it.
  if (key && r.repeat_count <= 1 && r.unit == kPasteStart[marker_matched_]) {
    held_.push_back(r);
    if (++marker_matched_ == kPasteStart.size()) {
      paste_keys_down_ = 0;
      // The count starts from the marker's own records, so marker keys not yet released are owed
      // as trailing releases too.
      for (const ConsoleRecord& h : held_) paste_keys_down_ += h.key_down ? 1 : -1;
      held_.clear();
      marker_matched_ = 0;
      in_paste_ = true;
      paste_.clear();
    }
    return true;
  }
  // A mismatch gives the held records out as keys, then this record is tried again with nothing
  // held, so it may itself open a new marker; that second call cannot recurse further.
  replay_held(out);
  return take_for_paste(r, out);
}

void ConsoleRecordDecoder::replay_held(std::vector<pty::Event>& out) {
  // Moved out and then cleared, since a moved-from vector is not promised to be empty.
  std::vector<ConsoleRecord> held = std::move(held_);
  held_.clear();
  marker_matched_ = 0;
  for (const ConsoleRecord& r : held) decode_key(r, out);
}

void ConsoleRecordDecoder::decode_key(const ConsoleRecord& r, std::vector<pty::Event>& out) {
  // A modifier or lock key alone produces no event; its state shows up in later records' control
  // keys.
  if (is_modifier_or_lock(r.virtual_key)) return;

  // A character beyond the first plane comes as two records, one for each
  // surrogate; presses and releases pair up separately.
  char16_t& high = high_surrogate_[r.key_down ? 0 : 1];
  char32_t ch = r.unit;
  if (is_high(ch)) {
    high = r.unit;
    return;
  }
  if (is_low(ch)) {
    // A low half with no high half before it is dropped without an event.
    if (!high) return;  // a low half alone is no character
    ch = 0x10000 + ((char32_t(high) - 0xD800) << 10) + (ch - 0xDC00);
  }
  high = 0;

  const std::uint32_t state = r.control_keys;
  bool alt = state & (kLeftAltPressed | kRightAltPressed);
  bool ctrl = state & (kLeftCtrlPressed | kRightCtrlPressed);
  const bool shift = state & kShiftPressed;
  const bool printable = ch >= 0x20 && ch != 0x7F;
  // AltGr is Control and Alt together to the console; the character it
  // gives is typed as it is.
  if (alt && ctrl && printable) alt = ctrl = false;

  KeyModifiers mods = KeyModifiers::None;
  if (shift) mods |= KeyModifiers::Shift;
  if (ctrl) mods |= KeyModifiers::Control;
  if (alt) mods |= KeyModifiers::Alt;

  std::optional<KeyEvent> key;
  if (auto named = named_key(r.virtual_key, shift)) {
    key = *named;
    key->modifiers = mods;
  } else if (const std::uint16_t vk = r.virtual_key; (ch == 0 || !printable) && ctrl && vk >= 'A' && vk <= 'Z') {
    key = character(shift ? char32_t(vk) : char32_t(vk - 'A' + 'a'), KeyModifiers::Control);
  } else if (ch == 0 && ctrl && ((vk >= '0' && vk <= '9') || vk == 0x20)) {
    key = KeyEvent::character(char32_t(vk), KeyModifiers::Control);
  } else if (ch == 0) {
    return;  // a dead key, or a key with no character here
  } else if (!printable) {
    key = control_key(ch);
  } else {
    KeyModifiers m = KeyModifiers::None;
    if (ctrl) m |= KeyModifiers::Control;
    key = character(ch, m);
  }
  // Alt is added last so it applies to every branch, including control characters and named keys.
  if (alt) key->modifiers |= KeyModifiers::Alt;

  if (!r.key_down) {
    // Releasing the held key clears it, so that key's next press reads as Press rather than
    // Repeat.
    if (r.virtual_key == held_key_) held_key_ = 0;
    key->kind = KeyEventKind::Release;
    out.emplace_back(*key);
    return;
  }
  // A second press of the same nonzero virtual key without a release between reads as Repeat;
  // records with virtual key 0 always read as Press.
  key->kind = r.virtual_key != 0 && r.virtual_key == held_key_ ? KeyEventKind::Repeat : KeyEventKind::Press;
  held_key_ = r.virtual_key;
  out.emplace_back(*key);
  key->kind = KeyEventKind::Repeat;
  // A repeat count of n gives one event followed by n - 1 Repeats; a count of 0 or 1 gives only
  // the one event.
  for (std::uint16_t k = 1; k < r.repeat_count; ++k) out.emplace_back(*key);
}

void ConsoleRecordDecoder::decode_mouse(const ConsoleRecord& r, std::vector<pty::Event>& out) {
  MouseEvent e;
  e.column = std::uint16_t(std::max<int>(r.x, 0));
  e.row = std::uint16_t(std::max<int>(r.y, 0));
  if (r.control_keys & kShiftPressed) e.modifiers |= KeyModifiers::Shift;
  if (r.control_keys & (kLeftAltPressed | kRightAltPressed)) e.modifiers |= KeyModifiers::Alt;
  if (r.control_keys & (kLeftCtrlPressed | kRightCtrlPressed)) e.modifiers |= KeyModifiers::Control;

  if (r.mouse_flags & (kMouseWheeled | kMouseHWheeled)) {
    // The wheel's delta is the signed high 16 bits of the button state; positive is up or right,
    // and 0 produces nothing.
    const auto delta = std::int16_t(std::uint16_t(r.buttons >> 16));
    if (delta == 0) return;
    const bool vertical = r.mouse_flags & kMouseWheeled;
    e.kind = vertical ? (delta > 0 ? MouseEventKind::ScrollUp : MouseEventKind::ScrollDown)
                      : (delta > 0 ? MouseEventKind::ScrollRight : MouseEventKind::ScrollLeft);
    out.emplace_back(e);
    return;
  }

  static constexpr std::pair<std::uint32_t, MouseButton> kButtons[] = {
      {kLeftButton, MouseButton::Left}, {kRightButton, MouseButton::Right}, {kMiddleButton, MouseButton::Middle}};
  const std::uint32_t now = r.buttons & (kLeftButton | kRightButton | kMiddleButton);
  // Only buttons that differ from the last record give events, each as Down or Up, in the order
  // left, right, middle.
  const std::uint32_t changed = now ^ mouse_buttons_;
  for (auto [bit, button] : kButtons) {
    if (!(changed & bit)) continue;
    e.kind = now & bit ? MouseEventKind::Down : MouseEventKind::Up;
    e.button = button;
    out.emplace_back(e);
  }
  // The first mouse record counts as moved, since there is no earlier position to compare against.
  const bool moved = !mouse_seen_ || r.x != mouse_x_ || r.y != mouse_y_;
  // A motion event needs no button change and a new cell; with a button held it is a Drag of the
  // first held button in that order, otherwise a Move with Left as its button.
  if (!changed && (r.mouse_flags & kMouseMoved) && moved) {
    e.kind = MouseEventKind::Moved;
    e.button = MouseButton::Left;
    for (auto [bit, button] : kButtons)
      if (now & bit) {
        e.kind = MouseEventKind::Drag;
        e.button = button;
        break;
      }
    out.emplace_back(e);
  }
  // The state is kept even when nothing was emitted, so the next record is compared with this one.
  mouse_buttons_ = now;
  mouse_seen_ = true;
  mouse_x_ = r.x;
  mouse_y_ = r.y;
}

}  // namespace nolva::platform
