// The grep's byte scan: where a phrase's bytes occur in a file's raw bytes,
// exactly or with ASCII letters of either case. It only proposes places; the
// worker decodes the line around each one and matches it by the character
// rule. Lines and characters are the worker's (grep/worker.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace nolva::panes::viewer {

class ByteScan {
 public:
  ByteScan() = default;
  // `needle` is not empty. With `fold_ascii` its ASCII letters match either
  // case; its other bytes match only themselves.
  ByteScan(std::string_view needle, bool fold_ascii);

  // The first offset at or after `from` where the needle occurs, or npos.
  std::size_t find(std::string_view text, std::size_t from = 0) const;
  std::size_t size() const { return needle_.size(); }

 private:
  std::string needle_;  // letters lower-cased when folding
  std::string fold_;    // per needle byte: 0x20 where a letter's case is ignored, else 0
  // The two needle bytes least common in text, tested first at every offset
  // (the same one twice for a one-byte needle).
  std::array<std::size_t, 2> probe_{};

  bool matches_at(const char* at) const;
};

}  // namespace nolva::panes::viewer
