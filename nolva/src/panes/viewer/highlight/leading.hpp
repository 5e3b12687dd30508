// Where a pattern's match can start: the bytes that can stand at the start
// of a match (what it consumes first, or what a look-ahead or "$" there
// asks for), read from the pattern. A search can skip every position whose
// byte is not among them. Anything this does not understand gives no set.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace nolva::panes::viewer::highlight {

class LeadingBytes {
public:
  // The set for `source`, with \A and \G as the engine is given them: when
  // not allowed they match nowhere. Nothing when the pattern can start
  // anywhere or is not understood.
  static std::optional<LeadingBytes> of(std::string_view source, bool allow_a, bool allow_g);

  // The first position at or after `start` where a match can start: a byte
  // of the set, or the end of `subject` when a match can start there. npos
  // when there is none.
  std::size_t next(std::string_view subject, std::size_t start) const;

  bool has(unsigned char byte) const { return bytes_[byte]; }
  bool at_end() const { return at_end_; }

private:
  std::array<bool, 256> bytes_{};
  bool at_end_ = false;
};

}  // namespace nolva::panes::viewer::highlight
