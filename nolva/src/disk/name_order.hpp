// The case-folded order of names and paths in every repository listing, and
// the lower-case expansion it compares (which find-as-you-type shares).
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nolva::disk {

// Each character replaced by its full Unicode lower-case mapping (capital
// dotted I becomes two characters). Bytes that are not UTF-8 count as U+FFFD.
std::u32string lower_expansion(std::string_view text);

// Compares the lower-case expansions code point by code point; a prefix sorts
// first. There is no case-sensitive second pass: README.md equals readme.md.
std::strong_ordering compare_names(std::string_view a, std::string_view b);

// Sorts `items` stably in case-folded order of `name_of(item)`, expanding
// each name once rather than at every comparison.
template <class T, class NameOf>
void stable_sort_names(std::vector<T>& items, NameOf name_of) {
  std::vector<std::pair<std::u32string, std::size_t>> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(lower_expansion(name_of(items[i])), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (auto& k : keys) sorted.push_back(std::move(items[k.second]));
  items = std::move(sorted);
}

}  // namespace nolva::disk
