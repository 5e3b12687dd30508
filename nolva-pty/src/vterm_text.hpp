// Where libvterm's parser stands between two of the writes it is given: in
// text, or inside an escape sequence or a string. It follows the bytes that
// reach libvterm (past VtermGuard, so no SOS, PM or APC string and no DCS
// string but a whole status request) and reads few of them: what follows an
// ESC does not depend on what came before it, so a write is read from its
// last ESC on, and only until the text starts again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nolva::pty {

class VtermTextState {
 public:
  // After libvterm has taken `bytes`.
  void pass(std::string_view bytes) {
    std::size_t i = 0;
    if (const std::size_t esc = bytes.rfind('\x1b'); esc != std::string_view::npos) {
      state_ = State::Escape;
      intermediates_ = false;
      i = esc + 1;
    }
    for (; i < bytes.size() && state_ != State::Text; ++i) step(static_cast<unsigned char>(bytes[i]));
  }

  // The next byte libvterm takes is text (or a control).
  bool in_text() const { return state_ == State::Text; }

 private:
  enum class State : std::uint8_t { Text, Escape, Csi, String };

  // One byte that is not ESC.
  void step(unsigned char b) {
    if (b == 0x18 || b == 0x1A) {
      state_ = State::Text;  // CAN and SUB cancel anything
      return;
    }
    switch (state_) {
      case State::Text: return;
      case State::Escape:
        if (b < 0x20 || b == 0x7F) return;  // executed or ignored inside
        if (b < 0x30) {
          intermediates_ = true;
        } else if (!intermediates_ && b == '[') {
          state_ = State::Csi;
        } else if (!intermediates_ && (b == ']' || b == 'P')) {
          state_ = State::String;
        } else {
          state_ = State::Text;  // the final byte
        }
        return;
      case State::Csi:
        if (b >= 0x40 && b <= 0x7E) state_ = State::Text;
        return;
      case State::String:
        // An OSC string may end at BEL; ESC \ ends any (see pass).
        if (b == 0x07) state_ = State::Text;
        return;
    }
  }

  State state_ = State::Text;
  bool intermediates_ = false;
};

}  // namespace nolva::pty
