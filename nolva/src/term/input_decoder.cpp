// xterm input decoding: UTF-8 text, C0 controls, CSI and SS3 keys with
// modifiers (legacy, modifyOtherKeys and CSI u forms, Alt as a leading Esc),
// SGR and X10 mouse reports, focus reports and bracketed paste.
#include "term/input_decoder.hpp"

#include <algorithm>
#include <optional>
#include <variant>

namespace nolva::term {

namespace {

using pty::Event;
using pty::KeyCode;
using pty::KeyEvent;
using pty::KeyModifiers;
using pty::MouseButton;
using pty::MouseEvent;
using pty::MouseEventKind;

constexpr char kEsc = '\x1b';
constexpr std::string_view kPasteEnd = "\x1b[201~";
// Longest sequence read before it is given up as noise.
constexpr std::size_t kMaxSequence = 4096;

enum class Status { Done, Incomplete, Invalid };
// What one decoding step did: `used` bytes consumed (Done) or to be dropped
// (Invalid); Incomplete consumes nothing.
struct Step {
  Status status;
  std::size_t used = 0;
  bool paste_starts = false;
};

constexpr KeyModifiers operator|=(KeyModifiers& a, KeyModifiers b) { return a = a | b; }

// xterm's modifier parameter: 1 + a bit set of shift, alt, ctrl, super,
// hyper and meta.
KeyModifiers modifiers_from(unsigned param) {
  if (param < 2) return KeyModifiers::None;
  const unsigned bits = param - 1;
  KeyModifiers m = KeyModifiers::None;
  if (bits & 1) m |= KeyModifiers::Shift;
  if (bits & 2) m |= KeyModifiers::Alt;
  if (bits & 4) m |= KeyModifiers::Control;
  if (bits & 8) m |= KeyModifiers::Super;
  if (bits & 16) m |= KeyModifiers::Hyper;
  if (bits & 32) m |= KeyModifiers::Meta;
  return m;
}

KeyEvent key(KeyCode c, KeyModifiers m = KeyModifiers::None) { return KeyEvent::key(c, m); }

KeyEvent character(char32_t c, KeyModifiers m) {
  if (c >= 'A' && c <= 'Z') m |= KeyModifiers::Shift;
  return KeyEvent::character(c, m);
}

// A C0 control byte or DEL as the key it stands for. 0x08 is Control+h, not
// a Backspace: Emacs's help key and `stty erase ^H` set-ups need it as it came.
KeyEvent control_key(unsigned char b) {
  switch (b) {
    case 0x0D: return key(KeyCode::Enter);
    case 0x09: return key(KeyCode::Tab);
    case 0x7F: return key(KeyCode::Backspace);
    case 0x1B: return key(KeyCode::Esc);
    case 0x00: return KeyEvent::character(' ', KeyModifiers::Control);
    case 0x1C: return KeyEvent::character('\\', KeyModifiers::Control);
    case 0x1D: return KeyEvent::character(']', KeyModifiers::Control);
    case 0x1E: return KeyEvent::character('^', KeyModifiers::Control);
    case 0x1F: return KeyEvent::character('_', KeyModifiers::Control);
    default: return KeyEvent::character(char32_t('a' + b - 1), KeyModifiers::Control);
  }
}

std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// One key without a leading Esc: a control byte or one UTF-8 character.
Step decode_plain(std::string_view s, std::vector<Event>& out, KeyModifiers extra) {
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x20 || b == 0x7F) {
    KeyEvent k = control_key(b);
    k.modifiers |= extra;
    out.emplace_back(k);
    return {Status::Done, 1};
  }
  const std::size_t len = utf8_length(b);
  if (len == 0) return {Status::Invalid, 1};
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= s.size()) return {Status::Incomplete};
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return {Status::Invalid, 1};
  }
  char32_t c = b;
  if (len > 1) {
    c = b & (0xFF >> (len + 1));
    for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    // Overlong forms, surrogates and C1 controls are not keys.
    const bool overlong = (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
    if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF || (c >= 0x80 && c < 0xA0))
      return {Status::Invalid, len};
  }
  out.emplace_back(character(c, extra));
  return {Status::Done, len};
}

// Parameters of a sequence: ';'-separated fields of ':'-separated numbers.
struct Params {
  std::vector<std::vector<unsigned>> fields;
  unsigned at(std::size_t field, std::size_t sub = 0, unsigned fallback = 0) const {
    if (field >= fields.size() || sub >= fields[field].size()) return fallback;
    return fields[field][sub];
  }
};

std::optional<Params> parse_params(std::string_view p) {
  Params out;
  out.fields.emplace_back(1, 0);
  for (char c : p) {
    if (c >= '0' && c <= '9') {
      unsigned& v = out.fields.back().back();
      v = std::min(v * 10 + unsigned(c - '0'), 1u << 24);
    } else if (c == ';') {
      out.fields.emplace_back(1, 0);
    } else if (c == ':') {
      out.fields.back().push_back(0);
    } else {
      return std::nullopt;  // private markers: not an input sequence we know
    }
  }
  return out;
}

std::optional<KeyCode> tilde_key(unsigned n, std::uint8_t& fn) {
  switch (n) {
    case 1: case 7: return KeyCode::Home;
    case 2: return KeyCode::Insert;
    case 3: return KeyCode::Delete;
    case 4: case 8: return KeyCode::End;
    case 5: return KeyCode::PageUp;
    case 6: return KeyCode::PageDown;
    default: break;
  }
  static constexpr std::pair<unsigned, std::uint8_t> kFunction[] = {
      {11, 1}, {12, 2}, {13, 3}, {14, 4}, {15, 5}, {17, 6}, {18, 7}, {19, 8}, {20, 9}, {21, 10}, {23, 11}, {24, 12}};
  for (auto [code, number] : kFunction)
    if (code == n) {
      fn = number;
      return KeyCode::F;
    }
  return std::nullopt;
}

// A key number of the CSI u and modifyOtherKeys forms.
std::optional<KeyEvent> key_from_code(unsigned code, KeyModifiers m) {
  switch (code) {
    case 13: return key(KeyCode::Enter, m);
    case 9: return pty::has(m, KeyModifiers::Shift) ? key(KeyCode::BackTab, m) : key(KeyCode::Tab, m);
    case 27: return key(KeyCode::Esc, m);
    case 8: case 127: return key(KeyCode::Backspace, m);
    default: break;
  }
  // Kitty's functional keys live in the private-use area; none is needed.
  if (code >= 0xE000 && code <= 0xF8FF) return std::nullopt;
  if (code < 0x20 || (code >= 0x7F && code < 0xA0) || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
    return std::nullopt;
  char32_t c = code;
  if (pty::has(m, KeyModifiers::Shift) && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
  return character(c, m);
}

void push_mouse(std::vector<Event>& out, unsigned cb, unsigned x, unsigned y, bool release) {
  if (cb & 128) return;  // extra buttons 8 to 11
  KeyModifiers m = KeyModifiers::None;
  if (cb & 4) m |= KeyModifiers::Shift;
  if (cb & 8) m |= KeyModifiers::Alt;
  if (cb & 16) m |= KeyModifiers::Control;
  MouseEvent e;
  e.column = std::uint16_t(std::min(x > 0 ? x - 1 : 0, 65535u));
  e.row = std::uint16_t(std::min(y > 0 ? y - 1 : 0, 65535u));
  e.modifiers = m;
  const unsigned button = cb & 3;
  static constexpr MouseButton kButtons[] = {MouseButton::Left, MouseButton::Middle, MouseButton::Right,
                                             MouseButton::Left};
  e.button = kButtons[button];
  if (cb & 64) {
    static constexpr MouseEventKind kWheel[] = {MouseEventKind::ScrollUp, MouseEventKind::ScrollDown,
                                                MouseEventKind::ScrollLeft, MouseEventKind::ScrollRight};
    e.kind = kWheel[button];
    e.button = MouseButton::Left;
  } else if (cb & 32) {
    e.kind = button == 3 ? MouseEventKind::Moved : MouseEventKind::Drag;
  } else if (release || button == 3) {
    e.kind = MouseEventKind::Up;  // X10 reports a release without its button
  } else {
    e.kind = MouseEventKind::Down;
  }
  out.emplace_back(e);
}

// A complete CSI sequence's meaning.
Step interpret_csi(std::string_view params, std::string_view intermediates, char final, std::size_t used,
                   std::vector<Event>& out) {
  Step done{Status::Done, used};
  if (!intermediates.empty()) return done;
  auto p = parse_params(params);
  if (!p) return done;
  const KeyModifiers mods = modifiers_from(p->at(1));
  switch (final) {
    case 'A': out.emplace_back(key(KeyCode::Up, mods)); return done;
    case 'B': out.emplace_back(key(KeyCode::Down, mods)); return done;
    case 'C': out.emplace_back(key(KeyCode::Right, mods)); return done;
    case 'D': out.emplace_back(key(KeyCode::Left, mods)); return done;
    case 'H': out.emplace_back(key(KeyCode::Home, mods)); return done;
    case 'F': out.emplace_back(key(KeyCode::End, mods)); return done;
    case 'E': out.emplace_back(key(KeyCode::KeypadBegin, mods)); return done;
    case 'Z': out.emplace_back(key(KeyCode::BackTab, mods | KeyModifiers::Shift)); return done;
    case 'P': case 'Q': case 'R': case 'S':
      // A first parameter past 1 is no key: ESC[row;colR is a cursor
      // position report that came late.
      if (p->at(0) <= 1) out.emplace_back(KeyEvent::function(std::uint8_t(final - 'P' + 1), mods));
      return done;
    case 'I': if (params.empty()) out.emplace_back(pty::FocusGained{}); return done;
    case 'O': if (params.empty()) out.emplace_back(pty::FocusLost{}); return done;
    case '~': {
      const unsigned n = p->at(0);
      if (n == 200) return {Status::Done, used, true};
      if (n == 27) {
        if (auto k = key_from_code(p->at(2), modifiers_from(p->at(1)))) out.emplace_back(*k);
        return done;
      }
      std::uint8_t fn = 0;
      if (auto code = tilde_key(n, fn)) {
        KeyEvent k = key(*code, mods);
        k.fn = fn;
        out.emplace_back(k);
      }
      return done;
    }
    case 'u': {
      const unsigned event = p->at(1, 1, 1);
      if (event == 3) return done;  // key releases are not reported
      if (auto k = key_from_code(p->at(0), mods)) {
        if (event == 2) k->kind = pty::KeyEventKind::Repeat;
        out.emplace_back(*k);
      }
      return done;
    }
    default: return done;
  }
}

Step decode_csi(std::string_view s, std::vector<Event>& out) {
  // s starts with ESC '['.
  if (s.size() < 3) return {Status::Incomplete};
  if (s[2] == '[') {  // the Linux console's F1 to F5: ESC [ [ A to E
    if (s.size() < 4) return {Status::Incomplete};
    if (s[3] < 'A' || s[3] > 'E') return {Status::Invalid, 3};
    out.emplace_back(KeyEvent::function(std::uint8_t(s[3] - 'A' + 1)));
    return {Status::Done, 4};
  }
  if (s[2] == 'M') {  // X10 mouse: three raw bytes follow
    auto raw = [&](std::size_t i) { return unsigned(static_cast<unsigned char>(s[i])); };
    // A control byte cannot be one of them: the report was cut off, and the
    // byte starts what follows.
    for (std::size_t i = 3; i < std::min<std::size_t>(s.size(), 6); ++i)
      if (raw(i) < 32) return {Status::Invalid, i};
    if (s.size() < 6) return {Status::Incomplete};
    push_mouse(out, raw(3) - 32, raw(4) - 32, raw(5) - 32, false);
    return {Status::Done, 6};
  }
  const bool sgr_mouse = s[2] == '<';
  std::size_t i = sgr_mouse ? 3 : 2;
  const std::size_t params_from = i;
  while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x30 && static_cast<unsigned char>(s[i]) <= 0x3F) {
    if (++i - params_from > kMaxSequence) return {Status::Invalid, i};
  }
  const std::size_t params_to = i;
  while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x20 && static_cast<unsigned char>(s[i]) <= 0x2F) {
    if (++i - params_from > kMaxSequence) return {Status::Invalid, i};
  }
  if (i >= s.size()) return {Status::Incomplete};
  const auto final = static_cast<unsigned char>(s[i]);
  if (final < 0x40 || final > 0x7E) {
    // Not a sequence after all: drop what was read; the byte starts afresh.
    if (i == 2) {
      out.emplace_back(KeyEvent::character('[', KeyModifiers::Alt));
      return {Status::Done, 2};
    }
    return {Status::Invalid, i};
  }
  std::string_view params = s.substr(params_from, params_to - params_from);
  std::string_view intermediates = s.substr(params_to, i - params_to);
  if (sgr_mouse) {
    auto p = parse_params(params);
    if (p && intermediates.empty() && (final == 'M' || final == 'm') && p->fields.size() == 3)
      push_mouse(out, p->at(0), p->at(1), p->at(2), final == 'm');
    return {Status::Done, i + 1};
  }
  return interpret_csi(params, intermediates, char(final), i + 1, out);
}

Step decode_ss3(std::string_view s, std::vector<Event>& out) {
  // s starts with ESC 'O'; an optional modifier digit may precede the final.
  std::size_t i = 2;
  unsigned mod = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i < 4) mod = mod * 10 + unsigned(s[i++] - '0');
  if (i >= s.size()) return {Status::Incomplete};
  const KeyModifiers m = modifiers_from(mod);
  std::optional<KeyEvent> k;
  switch (s[i]) {
    case 'A': k = key(KeyCode::Up, m); break;
    case 'B': k = key(KeyCode::Down, m); break;
    case 'C': k = key(KeyCode::Right, m); break;
    case 'D': k = key(KeyCode::Left, m); break;
    case 'H': k = key(KeyCode::Home, m); break;
    case 'F': k = key(KeyCode::End, m); break;
    case 'M': k = key(KeyCode::Enter, m); break;
    case 'P': case 'Q': case 'R': case 'S': k = KeyEvent::function(std::uint8_t(s[i] - 'P' + 1), m); break;
    default: break;
  }
  if (k) {
    out.emplace_back(*k);
    return {Status::Done, i + 1};
  }
  if (i == 2) {  // Alt+O followed by something else
    out.emplace_back(character('O', KeyModifiers::Alt));
    return {Status::Done, 2};
  }
  return {Status::Invalid, i};
}

Step decode_sequence(std::string_view s, std::vector<Event>& out) {
  return s[1] == '[' ? decode_csi(s, out) : decode_ss3(s, out);
}

// ESC before a whole key sequence is Alt with that key (ESC ESC [ A is
// Alt+Up); before anything else the first ESC is the Esc key by itself.
Step decode_escaped_sequence(std::string_view s, std::vector<Event>& out) {
  if (s.size() < 3) return {Status::Incomplete};
  if (s[2] == '[' || s[2] == 'O') {
    std::vector<Event> inner;
    Step step = decode_sequence(s.substr(1), inner);
    if (step.status == Status::Incomplete) return step;
    // A whole sequence: not the Alt+[ or Alt+O that a broken one falls back to.
    const bool keys = step.status == Status::Done && step.used > 2 && !step.paste_starts && !inner.empty() &&
                      std::ranges::all_of(inner, [](const Event& e) { return std::holds_alternative<KeyEvent>(e); });
    if (keys) {
      for (auto& e : inner) {
        std::get<KeyEvent>(e).modifiers |= KeyModifiers::Alt;
        out.push_back(std::move(e));
      }
      return {Status::Done, step.used + 1};
    }
  }
  out.emplace_back(key(KeyCode::Esc));
  return {Status::Done, 1};
}

Step decode_one(std::string_view s, std::vector<Event>& out) {
  if (s[0] != kEsc) return decode_plain(s, out, KeyModifiers::None);
  if (s.size() < 2) return {Status::Incomplete};
  switch (s[1]) {
    case '[':
    case 'O': return decode_sequence(s, out);
    case kEsc: return decode_escaped_sequence(s, out);
    default: break;
  }
  Step inner = decode_plain(s.substr(1), out, KeyModifiers::Alt);
  if (inner.status == Status::Done) return {Status::Done, inner.used + 1};
  if (inner.status == Status::Incomplete) return inner;
  out.emplace_back(key(KeyCode::Esc));
  return {Status::Done, 1};
}

// A cursor position report, ESC [ digits ; digits R: Done with its length,
// Incomplete while `s` may still become one, Invalid when it cannot.
Step cursor_report(std::string_view s) {
  constexpr std::string_view kOpen = "\x1b[";
  if (!kOpen.starts_with(s.substr(0, kOpen.size()))) return {Status::Invalid};
  if (s.size() <= kOpen.size()) return {Status::Incomplete};
  bool in_col = false;
  std::size_t digits = 0;
  for (std::size_t i = kOpen.size(); i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 10) return {Status::Invalid};
    } else if (c == ';' && !in_col && digits > 0) {
      in_col = true;
      digits = 0;
    } else if (c == 'R' && in_col && digits > 0) {
      return {Status::Done, i + 1};
    } else {
      return {Status::Invalid};
    }
  }
  return {Status::Incomplete};
}

}  // namespace

void InputDecoder::feed(std::string_view bytes, std::vector<pty::Event>& out) {
  held_.append(bytes);
  decode_held(out);
}

void InputDecoder::take_paste(std::vector<pty::Event>& out) {
  std::string_view rest = std::string_view(held_).substr(start_);
  if (auto end = rest.find(kPasteEnd); end != std::string_view::npos) {
    paste_.append(rest.substr(0, end));
    out.emplace_back(pty::PasteEvent{std::move(paste_)});
    paste_.clear();
    in_paste_ = false;
    start_ += end + kPasteEnd.size();
    return;
  }
  // Keep a tail that may be the start of the end marker.
  std::size_t keep = 0;
  for (std::size_t k = std::min(rest.size(), kPasteEnd.size() - 1); k > 0; --k)
    if (kPasteEnd.starts_with(rest.substr(rest.size() - k))) {
      keep = k;
      break;
    }
  paste_.append(rest.substr(0, rest.size() - keep));
  start_ += rest.size() - keep;
}

void InputDecoder::decode_held(std::vector<pty::Event>& out) {
  while (start_ < held_.size()) {
    if (in_paste_) {
      std::size_t before = start_;
      take_paste(out);
      if (in_paste_ && start_ == before) break;  // waiting for more of the marker
      continue;
    }
    if (report_owed_) {
      const Step report = cursor_report(std::string_view(held_).substr(start_));
      if (report.status == Status::Incomplete) break;
      if (report.status == Status::Done) {
        start_ += report.used;
        report_owed_ = false;
        continue;
      }
    }
    Step step = decode_one(std::string_view(held_).substr(start_), out);
    if (step.status == Status::Incomplete) break;
    start_ += step.used;
    if (step.paste_starts) in_paste_ = true;
  }
  held_.erase(0, start_);
  start_ = 0;
}

void InputDecoder::flush(std::vector<pty::Event>& out) {
  if (in_paste_ || held_.empty()) return;
  std::string_view rest = held_;
  // An Esc that waited for a sequence after a second Esc is the key itself.
  while (rest.size() > 1 && rest[0] == kEsc && rest[1] == kEsc) {
    out.emplace_back(key(KeyCode::Esc));
    rest.remove_prefix(1);
  }
  if (rest == "\x1b") {
    out.emplace_back(key(KeyCode::Esc));
  } else if (rest == "\x1b[" || rest == "\x1bO") {
    out.emplace_back(character(char32_t(rest[1]), KeyModifiers::Alt));
  }
  held_.clear();
  start_ = 0;
}

}  // namespace nolva::term
