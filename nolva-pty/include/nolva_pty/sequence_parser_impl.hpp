// The state machine's hot loop, kept inline so that each handler's dispatch
// calls are resolved at compile time. Included by sequence_parser.hpp only.
#pragma once

#include <cstring>

namespace nolva::pty {

// Called at every ESC. Setting starts_[0] to 0 makes parameter 0 begin at the first value.
inline void SequenceParser::clear() {
  params_.count_ = 0;
  params_.len_ = 0;
  params_.starts_[0] = 0;
  intermediate_len_ = 0;
  overlong_ = false;
  current_ = 0;
}

// Past two intermediates the byte is dropped, but the sequence still dispatches and is flagged
// overlong.
inline void SequenceParser::collect(char c) {
  if (intermediate_len_ == kMaxIntermediates) {
    overlong_ = true;
    return;
  }
  intermediates_[intermediate_len_++] = c;
}

// Pushes the value being read; false when there was no room for it.
inline bool SequenceParser::finish_param() {
  // current_ is zeroed even when the value is dropped, so the next value starts fresh. The cap in
  // param_byte keeps the cast from wrapping.
  const std::uint32_t value = current_;
  current_ = 0;
  if (params_.len_ == CsiParams::kMaxValues) return false;
  params_.values_[params_.len_++] = std::uint16_t(value);
  return true;
}

// Ends the parameter whose last value was just pushed.
inline void SequenceParser::close_param() { params_.starts_[++params_.count_] = params_.len_; }

// Capping after each digit keeps current_ at most 655359, well inside 32 bits. For example,
// "70000" reads 7000, then 70000, which becomes 65535. A ':' pushes a sub-parameter without
// closing the parameter. The bytes handed here are only digits, ':' or ';'.
inline void SequenceParser::param_byte(char c) {
  if (c >= '0' && c <= '9') {
    current_ = current_ * 10 + std::uint32_t(c - '0');
    if (current_ > 0xFFFF) current_ = 0xFFFF;
    return;
  }
  if (c == ':') {
    finish_param();
    return;
  }
  // ';' ends a parameter.
  if (finish_param()) close_param();
}

// One byte of a CSI or DCS header (parameters, private marker and
// intermediates), the same steps for both; true when it is the final byte.
[[gnu::always_inline]] inline bool SequenceParser::header_byte(unsigned char b, const HeaderStates& h) {
  // Callers have already dropped C0 controls and DEL, so any byte from 0x40 to 0x7E is the final
  // one.
  const char c = char(b);
  if (state_ == h.intermediate) {
    if (b >= 0x80 || (b >= 0x30 && b <= 0x3F)) {
      state_ = h.ignore;
    } else if (b < 0x30) {
      collect(c);
    } else {
      return true;
    }
    return false;
  }
  if (b >= 0x80) {
    state_ = h.ignore;
  } else if (b < 0x30) {
    collect(c);
    state_ = h.intermediate;
  } else if (b <= 0x3B) {
    param_byte(c);
    state_ = h.param;
  } else if (b <= 0x3F) {
    // A private marker counts only before the parameters.
    if (state_ == h.entry) {
      // The marker is kept with the intermediates, so "ESC [ ? 25 h" dispatches with intermediates
      // "?".
      collect(c);
      state_ = h.param;
    } else {
      state_ = h.ignore;
    }
  } else {
    return true;
  }
  return false;
}

template <SequenceHandler H>
std::size_t SequenceParser::advance(std::string_view bytes, H& handler) {
  const char* const data = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  // The last value is pushed even if no digit came. "ESC [ 1:2;3 m" gives values {1,2,3}, split
  // into {1,2} and {3}, and "ESC [ m" gives one parameter of 0. params_ is cleared at the next
  // ESC, so handlers copy what they keep.
  auto dispatch_csi = [&](char final_byte) {
    if (finish_param()) close_param();
    state_ = State::Ground;
    return handler.csi(CsiDispatch{params_, {intermediates_.data(), intermediate_len_}, overlong_, final_byte});
  };
  auto dispatch_esc = [&](char final_byte) {
    state_ = State::Ground;
    return handler.esc(EscDispatch{{intermediates_.data(), intermediate_len_}, overlong_, final_byte});
  };
  // Stays npos unless an ESC appears in these bytes.
  sequence_start_ = std::string_view::npos;
  while (i < n) {
    if (state_ == State::Ground) {
      // Bytes outside sequences are skipped, not reported.
      const void* esc = std::memchr(data + i, 0x1B, n - i);
      if (esc == nullptr) return n;
      i = std::size_t(static_cast<const char*>(esc) - data);
    }
    const auto b = static_cast<unsigned char>(data[i++]);
    const char c = char(b);
    // Transitions from anywhere.
    if (b == 0x1B) {
      clear();
      sequence_start_ = i - 1;
      state_ = State::Escape;
      continue;
    }
    // CAN and SUB cancel the sequence without a dispatch.
    if (b == 0x18 || b == 0x1A) {
      state_ = State::Ground;
      continue;
    }
    switch (state_) {
      case State::Ground:
        break;
      case State::Escape:
        if (b < 0x20 || b >= 0x7F) break;
        if (b < 0x30) {
          collect(c);
          state_ = State::EscapeIntermediate;
        } else if (c == '[') {
          state_ = State::CsiEntry;
        } else if (c == ']') {
          state_ = State::OscString;
        } else if (c == 'P') {
          state_ = State::DcsEntry;
        } else if (c == 'X' || c == '^' || c == '_') {
          state_ = State::SosPmApcString;
        } else if (dispatch_esc(c)) {
          // i is one past the final byte, where the next call should start.
          return i;
        }
        break;
      case State::EscapeIntermediate:
        if (b < 0x20 || b >= 0x7F) break;
        if (b < 0x30) {
          collect(c);
        } else if (dispatch_esc(c)) {
          return i;
        }
        break;
      case State::CsiEntry:
      case State::CsiParam:
      case State::CsiIntermediate:
        if (b < 0x20 || b == 0x7F) break;
        if (header_byte(b, kCsiHeader) && dispatch_csi(c)) return i;
        break;
      case State::CsiIgnore:
        // The ignored sequence ends at its final byte without a dispatch.
        if (b >= 0x40 && b < 0x7F) state_ = State::Ground;
        break;
      case State::DcsEntry:
      case State::DcsParam:
      case State::DcsIntermediate:
        if (b < 0x20 || b == 0x7F) break;
        // A DCS header is never dispatched; its data is dropped until ESC, CAN or SUB.
        if (header_byte(b, kDcsHeader)) state_ = State::DcsPassthrough;
        break;
      case State::OscString:
        // BEL also ends the OSC string; its contents are not kept.
        if (b == 0x07) state_ = State::Ground;
        break;
      case State::DcsPassthrough:
      case State::DcsIgnore:
      case State::SosPmApcString:
        break;
    }
  }
  return n;
}

}  // namespace nolva::pty
