// xterm input encodings of keys, mouse reports and pastes for a hosted child.
// Pure functions: the modes come from the caller, nothing is written here.
#include "nolva_pty/input.hpp"

#include <fmt/format.h>

#include "tui/buffer.hpp"

namespace nolva::pty {
namespace {

constexpr char kEsc = '\x1b';

// xterm's modifier parameter: 1, +1 Shift, +2 Alt, +4 Control.
int modifier_param(KeyModifiers m) {
  // For example, Shift+Control gives 1 + 1 + 4 = 6.
  return 1 + (has(m, KeyModifiers::Shift) ? 1 : 0) + (has(m, KeyModifiers::Alt) ? 2 : 0) +
         (has(m, KeyModifiers::Control) ? 4 : 0);
}

std::string tilde_key(int number, int m) {
  // The parameter appears only with a modifier: Delete gives ESC[3~, and Shift+Delete gives
  // ESC[3;2~.
  return m > 1 ? fmt::format("\x1b[{};{}~", number, m) : fmt::format("\x1b[{}~", number);
}

// Keys whose bytes do not carry the modifier parameter: Alt goes in front.
std::string with_alt(std::string bytes, KeyModifiers m) {
  // For example, Alt+Enter sends ESC followed by CR.
  if (has(m, KeyModifiers::Alt)) bytes.insert(bytes.begin(), kEsc);
  return bytes;
}

}  // namespace

std::optional<std::uint8_t> control_byte(char32_t c) {
  // Letters map regardless of case, so both 'a' and 'A' give 0x01. Characters without a control
  // form give nullopt, and `encode_key` then sends nothing.
  if (c == U' ' || c == U'@') return 0x00;
  if (c >= U'a' && c <= U'z') return std::uint8_t(c - U'a' + 1);
  if (c >= U'A' && c <= U'Z') return std::uint8_t(c - U'A' + 1);
  switch (c) {
    case U'[': return 0x1B;
    case U'\\': return 0x1C;
    case U']': return 0x1D;
    case U'^': return 0x1E;
    case U'-':
    case U'/':
    case U'_': return 0x1F;
    case U'?': return 0x7F;
    default: return std::nullopt;
  }
}

std::string encode_cursor_key(char final_letter, bool application_cursor, KeyModifiers modifiers) {
  const int m = modifier_param(modifiers);
  // With a modifier, the CSI 1;m form is used even in application mode: Ctrl+Up gives ESC[1;5A.
  // Unmodified keys use SS3 (ESC O) in application mode and CSI otherwise.
  if (m > 1) return fmt::format("\x1b[1;{}{}", m, final_letter);
  return std::string{kEsc, application_cursor ? 'O' : '[', final_letter};
}

std::optional<std::string> encode_key(const KeyEvent& key, bool application_cursor) {
  // Releases send nothing.
  if (key.kind == KeyEventKind::Release) return std::nullopt;
  const KeyModifiers mods = key.modifiers;
  const int m = modifier_param(mods);
  switch (key.code) {
    case KeyCode::Backspace: return with_alt("\x7f", mods);
    case KeyCode::Enter: return with_alt("\r", mods);
    case KeyCode::Tab: return with_alt("\t", mods);
    case KeyCode::Esc: return with_alt("\x1b", mods);
    // Modifiers are not added to BackTab.
    case KeyCode::BackTab: return std::string("\x1b[Z");
    case KeyCode::Up: return encode_cursor_key('A', application_cursor, mods);
    case KeyCode::Down: return encode_cursor_key('B', application_cursor, mods);
    case KeyCode::Right: return encode_cursor_key('C', application_cursor, mods);
    case KeyCode::Left: return encode_cursor_key('D', application_cursor, mods);
    case KeyCode::Home: return encode_cursor_key('H', application_cursor, mods);
    case KeyCode::End: return encode_cursor_key('F', application_cursor, mods);
    case KeyCode::Insert: return tilde_key(2, m);
    case KeyCode::Delete: return tilde_key(3, m);
    case KeyCode::PageUp: return tilde_key(5, m);
    case KeyCode::PageDown: return tilde_key(6, m);
    case KeyCode::F: {
      if (key.fn >= 1 && key.fn <= 4) {
        // F1–F4 become P–S after SS3, or after CSI 1;m when modified.
        const char letter = char('P' + (key.fn - 1));
        if (m > 1) return fmt::format("\x1b[1;{}{}", m, letter);
        return std::string{kEsc, 'O', letter};
      }
      static constexpr int kNumbers[] = {15, 17, 18, 19, 20, 21, 23, 24};
      // The table starts at F5, so F5 gives 15 and F12 gives 24. Function numbers outside 1–12
      // send nothing.
      if (key.fn >= 5 && key.fn <= 12) return tilde_key(kNumbers[key.fn - 5], m);
      return std::nullopt;
    }
    case KeyCode::Char: {
      std::string bytes;
      // Control takes precedence over the character; with Alt also held, Ctrl+Alt+c sends ESC
      // followed by 0x03.
      if (has(mods, KeyModifiers::Control)) {
        auto b = control_byte(key.ch);
        if (!b) return std::nullopt;
        bytes += char(*b);
      } else {
        // Values above the Unicode range, and surrogates, are not scalar values and are not
        // encoded.
        if (key.ch > 0x10FFFF || (key.ch >= 0xD800 && key.ch <= 0xDFFF)) return std::nullopt;
        tui::append_utf8(bytes, key.ch);
      }
      return with_alt(std::move(bytes), mods);
    }
    default: return std::nullopt;
  }
}

std::optional<std::string> encode_mouse(const MouseEvent& event, std::uint16_t column, std::uint16_t row,
                                        MouseProtocolMode mode, MouseProtocolEncoding encoding) {
  using K = MouseEventKind;
  using M = MouseProtocolMode;
  bool reported = false;
  // First decides whether the mode reports this kind at all: presses and wheel events in any mode,
  // releases in press/release and motion modes, drags in the two motion modes, and bare motion
  // only in AnyMotion.
  switch (event.kind) {
    case K::Down:
    case K::ScrollUp:
    case K::ScrollDown:
    case K::ScrollLeft:
    case K::ScrollRight: reported = mode != M::None; break;
    case K::Up: reported = mode == M::PressRelease || mode == M::ButtonMotion || mode == M::AnyMotion; break;
    case K::Drag: reported = mode == M::ButtonMotion || mode == M::AnyMotion; break;
    case K::Moved: reported = mode == M::AnyMotion; break;
  }
  if (!reported) return std::nullopt;

  // Any button other than Left or Middle is reported as 2.
  const int button = event.button == MouseButton::Left ? 0 : event.button == MouseButton::Middle ? 1 : 2;
  int code = 0;
  switch (event.kind) {
    case K::Down:
    case K::Up: code = button; break;
    case K::Drag: code = 32 + button; break;
    // Motion with no button reports 35, that is, 32 for motion plus 3 for no button.
    case K::Moved: code = 35; break;
    case K::ScrollUp: code = 64; break;
    case K::ScrollDown: code = 65; break;
    case K::ScrollLeft: code = 66; break;
    case K::ScrollRight: code = 67; break;
  }
  if (has(event.modifiers, KeyModifiers::Shift)) code += 4;
  if (has(event.modifiers, KeyModifiers::Alt)) code += 8;
  if (has(event.modifiers, KeyModifiers::Control)) code += 16;

  // Reports are 1-based.
  const unsigned x = unsigned(column) + 1;
  const unsigned y = unsigned(row) + 1;
  if (encoding == MouseProtocolEncoding::Sgr) {
    // SGR marks a release by the final 'm' and keeps the button code.
    return fmt::format("\x1b[<{};{};{}{}", code, x, y, event.kind == K::Up ? 'm' : 'M');
  }
  // The legacy form sends each coordinate as value + 32 in one byte, so only values up to 223 fit;
  // anything beyond sends nothing.
  if (x > 223 || y > 223) return std::nullopt;
  // A legacy release carries no button and no modifiers. For example, a left press at column 0,
  // row 0 sends ESC[M followed by bytes 32, 33 and 33.
  const int cb = event.kind == K::Up ? 35 : code + 32;
  return std::string{kEsc, '[', 'M', char(cb), char(x + 32), char(y + 32)};
}

std::string encode_paste(std::string_view text, bool bracketed) {
  if (!bracketed) return std::string(text);
  static constexpr std::string_view kEnd = "\x1b[201~";
  // Remove every end marker, also one formed by removing an inner one, so the
  // text can never end the paste early.
  std::string body;
  body.reserve(text.size());
  // Without an escape there is no marker to remove (a paste of many MiB
  // is copied, not walked).
  if (text.find('\x1b') == std::string_view::npos) {
    body = text;
  } else {
    // The marker is stripped whenever it appears at the end of what has been built so far. For
    // example, ESC[20 ESC[201~ 1~ first loses the inner marker, then the trailing "1~" completes a
    // new one, which is removed too.
    for (char c : text) {
      body += c;
      if (body.size() >= kEnd.size() && std::string_view(body).substr(body.size() - kEnd.size()) == kEnd) {
        body.resize(body.size() - kEnd.size());
      }
    }
  }
  std::string out;
  // Twelve bytes leave room for the two six-byte markers.
  out.reserve(body.size() + 12);
  out += "\x1b[200~";
  out += body;
  out += kEnd;
  return out;
}

}  // namespace nolva::pty
