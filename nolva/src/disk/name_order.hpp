// The case-folded order of names and paths in every repository listing, and
// the lower-case expansion it compares (which find-as-you-type shares).
#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace nolva::disk {

// Each character replaced by its full Unicode lower-case mapping (capital
// dotted I becomes two characters). Bytes that are not UTF-8 count as U+FFFD.
std::u32string lower_expansion(std::string_view text);

// Compares the lower-case expansions code point by code point; a prefix sorts
// first. There is no case-sensitive second pass: README.md equals readme.md.
std::strong_ordering compare_names(std::string_view a, std::string_view b);

}  // namespace nolva::disk
