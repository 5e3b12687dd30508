// The DEC escape-sequence state machine over a child's output, resumable at
// any byte between two reads. It reports CSI and ESC dispatches to a handler
// and can stop right after a dispatch the handler marks; it keeps no screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace nolva::pty {

// The parameters of one CSI sequence: each parameter a list of 16-bit values
// (sub-parameters were separated by `:`). Values saturate at 65535; a missing
// value is 0.
class CsiParams {
 public:
  static constexpr std::size_t kMaxValues = 32;

  std::size_t size() const { return count_; }
  // All the values kept, sub-parameters included.
  std::span<const std::uint16_t> values() const { return {values_.data(), len_}; }
  bool empty() const { return count_ == 0; }
  // The values of parameter i: its value followed by its sub-parameters.
  std::span<const std::uint16_t> operator[](std::size_t i) const {
    return {values_.data() + starts_[i], std::size_t(starts_[i + 1] - starts_[i])};
  }
  // True when parameter i is the single value v (no sub-parameters).
  bool is_single(std::size_t i, std::uint16_t v) const {
    auto p = (*this)[i];
    return p.size() == 1 && p[0] == v;
  }

 private:
  friend class SequenceParser;
  std::array<std::uint16_t, kMaxValues> values_{};
  std::array<std::uint8_t, kMaxValues + 1> starts_{};
  std::uint8_t count_ = 0;
  std::uint8_t len_ = 0;
};

// What a dispatch looked like. `overlong` marks a sequence that held more
// intermediates than the parser keeps; its kept part is given. Values past
// kMaxValues are dropped, as terminals drop what is past their limit.
struct CsiDispatch {
  const CsiParams& params;
  std::string_view intermediates;
  bool overlong;
  char final_byte;
};
struct EscDispatch {
  std::string_view intermediates;
  bool overlong;
  char final_byte;
};

// A handler answers each dispatch with true when the parser should stop right
// after it.
template <class H>
concept SequenceHandler = requires(H h, const CsiDispatch& c, const EscDispatch& e) {
  { h.csi(c) } -> std::same_as<bool>;
  { h.esc(e) } -> std::same_as<bool>;
};

class SequenceParser {
 public:
  static constexpr std::size_t kMaxIntermediates = 2;

  // Runs over `bytes` until their end or until the handler asks to stop;
  // returns how many bytes were consumed.
  template <SequenceHandler H>
  std::size_t advance(std::string_view bytes, H& handler);

  void reset() { *this = SequenceParser{}; }
  // Between sequences: the next byte starts something new.
  bool in_ground() const { return state_ == State::Ground; }
  // Where, in the bytes of the last `advance`, the ESC of the sequence last
  // started stands; npos when it came before them.
  std::size_t sequence_start() const { return sequence_start_; }

 private:
  enum class State : std::uint8_t {
    Ground, Escape, EscapeIntermediate, CsiEntry, CsiParam, CsiIntermediate, CsiIgnore,
    DcsEntry, DcsParam, DcsIntermediate, DcsPassthrough, DcsIgnore, OscString, SosPmApcString,
  };

  struct HeaderStates {
    State entry, param, intermediate, ignore;
  };
  static constexpr HeaderStates kCsiHeader{State::CsiEntry, State::CsiParam, State::CsiIntermediate,
                                           State::CsiIgnore};
  static constexpr HeaderStates kDcsHeader{State::DcsEntry, State::DcsParam, State::DcsIntermediate,
                                           State::DcsIgnore};

  bool header_byte(unsigned char b, const HeaderStates& h);
  void clear();
  void collect(char c);
  void param_byte(char c);
  bool finish_param();
  void close_param();

  State state_ = State::Ground;
  CsiParams params_;
  std::array<char, kMaxIntermediates> intermediates_{};
  std::uint8_t intermediate_len_ = 0;
  bool overlong_ = false;
  std::uint32_t current_ = 0;   // the value being read
  std::size_t sequence_start_ = std::string_view::npos;
};

}  // namespace nolva::pty

#include "nolva_pty/sequence_parser_impl.hpp"
