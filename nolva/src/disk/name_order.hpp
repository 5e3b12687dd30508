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

// Appends the lower-case expansion of `text` in UTF-8, whose bytes compare
// as its code points do: the sort key of compare_names.
void append_lower_key(std::string& out, std::string_view text);

// Sorts `items` stably in case-folded order of `name_of(item)`, expanding
// each name once rather than at every comparison: the keys lie end to end in
// one string, so that a walk of many files sorts without a key apiece.
template <class T, class NameOf>
void stable_sort_names(std::vector<T>& items, NameOf name_of) {
  std::string keys;
  std::vector<std::size_t> ends;
  ends.reserve(items.size());
  for (const auto& item : items) {
    append_lower_key(keys, name_of(item));
    ends.push_back(keys.size());
  }
  const std::string_view all(keys);
  auto key = [&](std::size_t i) {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return all.substr(begin, ends[i] - begin);
  };
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (std::size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

}  // namespace nolva::disk
