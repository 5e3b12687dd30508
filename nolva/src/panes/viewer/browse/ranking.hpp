// Find-as-you-type ranking of the file list: a fuzzy subsequence match of the
// query against every walked path, preferring the file name over its folders
// and short, early, compact matches over loose ones.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nolva::panes::viewer {

// The ranking key of one matching path; smaller ranks first.
struct MatchKey {
  bool in_path = false;        // found only in the whole path, not the name
  std::uint64_t span = 0;      // end minus start of the shortest window
  std::uint64_t start = 0;     // window start, from the name's or the path's start
  std::uint64_t path_len = 0;  // characters of the path's lower-case expansion
  std::uint64_t index = 0;     // position in the walk's file list
  friend bool operator==(const MatchKey&, const MatchKey&) = default;
};

// The shortest window (start, end inclusive) of `text` that holds `query` in
// order; the earliest of equal spans. An empty query gives (0, 0).
std::optional<std::pair<std::uint64_t, std::uint64_t>> shortest_window(std::u32string_view text,
                                                                       std::u32string_view query);

// The key of `path` for a lower-cased query, or none when it does not match.
std::optional<MatchKey> match_path(std::string_view path, std::u32string_view lower_query, std::uint64_t index);

// Name matches first, then span, start, path length, and the paths' bytes.
std::strong_ordering compare_match_keys(const MatchKey& a, const MatchKey& b, const std::vector<std::string>& paths);

// The indices of the paths that match `query`, best first; every index in
// walk order for an empty query.
std::vector<std::uint64_t> find_matches(std::string_view query, const std::vector<std::string>& paths);

}  // namespace nolva::panes::viewer
