// A byte filter in front of libvterm 0.1.4 that keeps three of its faults
// from the output of a child: more than sixteen CSI arguments write past its
// array, REP loops forever after a glyph of no width, and a C0 control right
// after an ESC inside a string makes it read past its input (such controls
// are dropped; a terminal would only have executed them). It follows
// libvterm's own view of where a CSI starts (ESC, then anything but an ASCII
// final byte, then `[`), not the DEC parser's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace nolva::pty {

class VtermGuard {
 public:
  static constexpr std::size_t kMaxSeparators = 15;  // sixteen arguments

  // Passes the bytes on through `write`; a CSI that grows too long is cut
  // (CAN in place of its 16th separator, the rest dropped), and a REP is
  // cut the same way and handed to `repeat` with its count.
  template <class Write, class Repeat>
  void filter(std::string_view bytes, Write&& write, Repeat&& repeat) {
    const char* const data = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t start = 0;  // first byte not yet written or dropped
    std::size_t i = 0;
    while (i < n) {
      if (state_ == State::Idle) {
        const void* esc = std::memchr(data + i, 0x1B, n - i);
        if (esc == nullptr) break;
        i = std::size_t(static_cast<const char*>(esc) - data);
      }
      const auto b = static_cast<unsigned char>(data[i]);
      if (state_ == State::Drop) {
        if (b == 0x1B) {
          state_ = State::Esc;
          start = i;
        } else {
          if (b == 0x18 || b == 0x1A || (b >= 0x40 && b <= 0x7E)) state_ = State::Idle;
          start = i + 1;
        }
        ++i;
        continue;
      }
      if (b == 0x1B) {
        state_ = State::Esc;
      } else if (b == 0x18 || b == 0x1A) {
        state_ = State::Idle;
      } else if (state_ == State::Esc) {
        if (b < 0x20) {
          write(std::string_view(data + start, i - start));
          start = i + 1;
        } else if (b == '[') {
          state_ = State::Csi;
          separators_ = 0;
          count_ = 0;
          plain_ = true;
        } else if (b >= 0x30 && b <= 0x7E) {
          state_ = State::Idle;
        }
      } else if (state_ == State::Csi) {
        if (b == ';' || b == ':') {
          if (++separators_ > kMaxSeparators) {
            write(std::string_view(data + start, i - start));
            write(std::string_view("\x18", 1));
            state_ = State::Drop;
            start = i + 1;
          }
        } else if (b >= '0' && b <= '9') {
          if (separators_ == 0) count_ = count_ * 10 + (b - '0') > 0xFFFF ? 0xFFFF : count_ * 10 + (b - '0');
        } else if ((b >= 0x20 && b <= 0x2F) || (b >= 0x3C && b <= 0x3F)) {
          plain_ = false;
        } else if (b >= 0x40 && b <= 0x7E) {
          state_ = State::Idle;
          if (b == 'b' && plain_) {
            write(std::string_view(data + start, i - start));
            write(std::string_view("\x18", 1));
            start = i + 1;
            repeat(std::uint16_t(count_ == 0 ? 1 : count_));
          }
        }
      }
      ++i;
    }
    if (state_ != State::Drop && start < n) write(std::string_view(data + start, n - start));
  }

 // Outside any sequence, as libvterm sees it.
  bool idle() const { return state_ == State::Idle; }

 private:
  enum class State : std::uint8_t { Idle, Esc, Csi, Drop };
  State state_ = State::Idle;
  std::size_t separators_ = 0;
  std::uint32_t count_ = 0;
  bool plain_ = true;
};

}  // namespace nolva::pty
