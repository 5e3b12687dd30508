// A byte filter in front of libvterm 0.1.4 that keeps its faults from the
// output of a child:
// - more than sixteen CSI arguments write past its array;
// - REP loops forever after a glyph of no width (REP is carried out by the
//   caller instead, and only right after a printed character, as ECMA-48
//   defines it);
// - inside a string, an ESC whose `\` comes in a later write, or is parted
//   from it by a control or DEL, makes it read past its input: such controls
//   are dropped, and an ESC that ends a write waits for the byte after it;
// - it carries out the controls inside an OSC string, where terminals
//   ignore them: they are dropped (those inside an escape or control
//   sequence are carried out, as terminals do);
// - a status request (DECRQSS) for a setting it does not know makes it call
//   printf with a mismatched argument, and it reads a DCS string that comes
//   in several writes as only its last pieces: no DCS string reaches it but
//   a request it knows, passed whole; the caller answers any other request
//   (a DCS string ends at ST, never at BEL, and its controls are ignored);
// - it knows no SOS, PM or APC string (ESC X, ESC ^, ESC _) and prints what
//   they hold: none reaches it, as they mean nothing to a terminal's screen
//   (terminals drop them, controls inside and all, up to their end).
// It follows libvterm's own view of where a CSI or DCS starts (ESC, then
// anything but an ASCII final byte, then `[` or `P`), not the DEC parser's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace nolva::pty {

class VtermGuard {
 public:
  static constexpr std::size_t kMaxSeparators = 15;  // sixteen arguments
  // The answer to a status request for an unknown setting, as xterm gives it.
  static constexpr std::string_view kUnknownStatusReply = "\x1bP0$r\x1b\\";

  // Passes the bytes on through `write`; a CSI that grows too long is cut
  // (CAN in place of its 16th separator, the rest dropped), a REP is cut the
  // same way and handed to `repeat` with its count when a printed character
  // came right before it, and a DCS string is cut (CAN in place of its `P`)
  // and kept back, a status request for an unknown setting reported to
  // `refuse` at its end.
  template <class Write, class Repeat, class Refuse>
  void filter(std::string_view bytes, Write&& write, Repeat&& repeat, Refuse&& refuse) {
    // Every part leaves through here, so that no write ends in ESC.
    auto emit = [&](std::string_view part) {
      if (part.empty()) return;
      if (held_esc_) {
        held_esc_ = false;
        if (part.front() == kEsc) {
          write(std::string_view(&kEsc, 1));
        } else {
          const char pair[2] = {kEsc, part.front()};
          write(std::string_view(pair, 2));
          part.remove_prefix(1);
        }
      }
      if (!part.empty() && part.back() == kEsc) {
        held_esc_ = true;
        part.remove_suffix(1);
      }
      if (!part.empty()) write(part);
    };
    const char* const data = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t start = 0;                 // first byte not yet written or dropped
    std::size_t i = 0;
    // A character that is not ASCII inside a control sequence, which
    // libvterm ends the sequence with, eating its first byte and decoding the
    // rest alone (a stand-in's marks without their marker): the sequence is
    // cancelled (CAN) instead and the character is text.
    auto cancel_before = [&](std::size_t at) {
      emit(std::string_view(data + start, at - start));
      emit(std::string_view("\x18", 1));
      start = at;
      to_idle();
    };
    while (i < n) {
      if (state_ == State::Idle) {
        const void* esc = std::memchr(data + i, kEsc, n - i);
        const std::size_t at = esc == nullptr ? n : std::size_t(static_cast<const char*>(esc) - data);
        if (at > i) after_glyph_ = printable(data[at - 1]);
        if (esc == nullptr) break;
        i = at;
      }
      const auto b = static_cast<unsigned char>(data[i]);
      if (state_ == State::Drop) {
        if (b == kEsc) {
          state_ = State::Esc;
          esc_intermediates_ = false;
          start = i;
        } else {
          if (b == 0x18 || b == 0x1A || (b >= 0x40 && b <= 0x7E)) to_idle();
          start = i + 1;
        }
        ++i;
        continue;
      }
      if (b == 0x18 || b == 0x1A) {
        to_idle();
        ++i;
        continue;
      }
      switch (state_) {
        case State::Idle:
        case State::Esc:
          if (b == kEsc) {
            if (state_ == State::Esc) after_glyph_ = false;
            state_ = State::Esc;
            esc_intermediates_ = false;
          } else if (b < 0x20 || b == 0x7F) {
            after_glyph_ = false;  // a control, carried out inside the sequence
          } else if (b == ']') {
            state_ = State::Osc;
          } else if (b == '[') {
            state_ = State::Csi;
            separators_ = 0;
            count_ = 0;
            plain_ = true;
          } else if (b == 'P') {
            // libvterm takes no DCS string but a status request, and reads
            // them wrongly when they come in pieces: the ESC is cancelled.
            emit(std::string_view(data + start, i - start));
            emit(std::string_view("\x18", 1));
            start = i + 1;
            state_ = State::Dcs;
            dcs_len_ = 0;
          } else if ((b == 'X' || b == '^' || b == '_') && !esc_intermediates_) {
            // Cancelled the same way, and dropped to its end.
            emit(std::string_view(data + start, i - start));
            emit(std::string_view("\x18", 1));
            start = i + 1;
            state_ = State::Ignore;
          } else if (b >= 0x30 && b <= 0x7E) {
            to_idle();
          } else if (b < 0x30) {
            esc_intermediates_ = true;
          }
          break;
        case State::Csi:
          if (b == kEsc) {
            state_ = State::Esc;
            esc_intermediates_ = false;
            after_glyph_ = false;
          } else if (b < 0x20) {
            after_glyph_ = false;  // a control, executed inside the sequence
          } else if (b == ';' || b == ':') {
            if (++separators_ > kMaxSeparators) {
              emit(std::string_view(data + start, i - start));
              emit(std::string_view("\x18", 1));
              state_ = State::Drop;
              start = i + 1;
            }
          } else if (b >= '0' && b <= '9') {
            if (separators_ == 0) count_ = count_ * 10 + (b - '0') > 0xFFFF ? 0xFFFF : count_ * 10 + (b - '0');
          } else if ((b >= 0x20 && b <= 0x2F) || (b >= 0x3C && b <= 0x3F)) {
            plain_ = false;
          } else if (b >= 0x80) {
            cancel_before(i);
          } else if (b >= 0x40 && b <= 0x7E) {
            const bool after_glyph = after_glyph_;
            to_idle();
            if (b == 'b' && plain_) {
              emit(std::string_view(data + start, i - start));
              emit(std::string_view("\x18", 1));
              start = i + 1;
              if (after_glyph) repeat(std::uint16_t(count_ == 0 ? 1 : count_));
            }
          }
          break;
        case State::Osc:
          if (b == kEsc) {
            state_ = State::OscEsc;
          } else if (b == 0x07) {
            to_idle();
          } else if (b < 0x20) {
            emit(std::string_view(data + start, i - start));
            start = i + 1;
          }
          break;
        case State::Dcs:
          // The string is kept from libvterm, and so are its controls.
          if (b == kEsc) {
            state_ = State::DcsEsc;
          } else if (b >= 0x20 && b != 0x7F && dcs_len_ <= dcs_.size()) {
            if (dcs_len_ < dcs_.size()) dcs_[dcs_len_] = char(b);
            ++dcs_len_;
          }
          start = i + 1;
          break;
        case State::OscEsc:
          if (b == '\\') {
            to_idle();
          } else if (b == kEsc) {
            // libvterm leaves the string at ESC ESC; a CAN in place of the
            // first ESC leaves it too, with no write ending in that ESC.
            if (held_esc_) {
              held_esc_ = false;
            } else {
              emit(std::string_view(data + start, i - 1 - start));
            }
            emit(std::string_view("\x18", 1));
            start = i;
            state_ = State::Esc;
            esc_intermediates_ = false;
          } else if (b < 0x20 || b == 0x7F) {
            emit(std::string_view(data + start, i - start));
            start = i + 1;
          } else {
            // The string ends; libvterm reads this byte as following a plain
            // ESC.
            state_ = State::Esc;
            esc_intermediates_ = false;
            continue;
          }
          break;
        case State::Ignore:
          if (b == kEsc) state_ = State::IgnoreEsc;
          start = i + 1;
          break;
        case State::DcsEsc:
        case State::IgnoreEsc:
          if (b == '\\') {
            if (state_ == State::DcsEsc) {
              end_dcs(emit, refuse);
            } else {
              to_idle();
            }
            start = i + 1;
          } else if (b == kEsc) {
            state_ = State::Esc;  // the string ends; a new sequence starts here
            esc_intermediates_ = false;
            start = i;
          } else if (b < 0x20 || b == 0x7F) {
            start = i + 1;
          } else {
            // The string ends; this byte follows a plain ESC.
            emit(std::string_view(&kEsc, 1));
            state_ = State::Esc;
            esc_intermediates_ = false;
            start = i;
            continue;
          }
          break;
        case State::Drop:
          break;
      }
      ++i;
    }
    if (state_ != State::Drop && start < n) emit(std::string_view(data + start, n - start));
  }

  // Outside any sequence, as libvterm sees it.
  bool idle() const { return state_ == State::Idle && !held_esc_; }

 private:
  // Ignore and IgnoreEsc: inside an SOS, PM or APC string.
  enum class State : std::uint8_t { Idle, Esc, Csi, Drop, Osc, OscEsc, Dcs, DcsEsc, Ignore, IgnoreEsc };
  static constexpr char kEsc = '\x1b';

  static bool printable(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 && b != 0x7F;
  }

  void to_idle() {
    state_ = State::Idle;
    after_glyph_ = false;
  }


  // At the end of a DCS string: a status request libvterm knows goes to it
  // whole, any other is refused; other strings are dropped.
  template <class Emit, class Refuse>
  void end_dcs(Emit& emit, Refuse& refuse) {
    to_idle();
    const std::string_view body(dcs_.data(), dcs_len_ <= dcs_.size() ? dcs_len_ : dcs_.size());
    if (!body.starts_with("$q")) return;
    const std::string_view setting = body.substr(2);
    if (dcs_len_ > dcs_.size() || !(setting == "m" || setting == "r" || setting == "s" || setting == " q" ||
                                    setting == "\"q")) {
      refuse();
      return;
    }
    std::array<char, 10> whole{'\x1b', 'P'};
    std::size_t n = 2;
    for (char c : body) whole[n++] = c;
    whole[n++] = kEsc;
    whole[n++] = '\\';
    emit(std::string_view(whole.data(), n));
  }

  State state_ = State::Idle;
  std::size_t separators_ = 0;
  std::uint32_t count_ = 0;
  bool plain_ = true;
  bool held_esc_ = false;
  bool after_glyph_ = false;  // the last byte libvterm took was a printed character's
  bool esc_intermediates_ = false;  // an ESC was followed by intermediates
  std::array<char, 4> dcs_{};  // the start of a DCS string
  std::size_t dcs_len_ = 0;    // past the array's size when longer
};

}  // namespace nolva::pty
