// Fuzzy matching and ranking of walked paths for find-as-you-type.
#include "panes/viewer/browse/ranking.hpp"

#include <algorithm>

#include "panes/viewer/search.hpp"

namespace nolva::panes::viewer {

// The search alternates two scans: forward from c for the smallest end d whose prefix text[c..d]
// holds the query in order, then backward from d for the largest start h that still holds it. For
// text "abab" and query "ab": c=0 gives (0,1); c=1 gives (2,3), which has an equal span and is not
// taken; c=3 finds no full match, so the result is (0,1).
std::optional<std::pair<std::uint64_t, std::uint64_t>> shortest_window(std::u32string_view text,
                                                                       std::u32string_view query) {
  if (query.empty()) return std::pair<std::uint64_t, std::uint64_t>{0, 0};
  std::optional<std::pair<std::uint64_t, std::uint64_t>> best;
  std::size_t c = 0;
  while (c < text.size()) {
    // The smallest end d such that text[c..d] holds the query in order.
    std::size_t j = 0, d = c;
    for (; d < text.size(); ++d) {
      if (text[d] == query[j] && ++j == query.size()) break;
    }
    if (j < query.size()) break;
    // The largest start h such that text[h..d] still holds it.
    std::size_t k = query.size() - 1, h = d;
    // This loop needs no lower bound: text[c..d] holds the query, so k reaches 0 at some h no
    // smaller than c.
    for (;; --h) {
      if (text[h] == query[k]) {
        if (k == 0) break;
        --k;
      }
    }
    // The strict less-than keeps the earliest of several windows with the same span.
    if (!best || d - h < best->second - best->first) best = std::pair<std::uint64_t, std::uint64_t>{h, d};
    // A window shorter than [h, d] cannot start at or before h, so the next search starts just
    // after it.
    c = h + 1;
  }
  return best;
}

namespace {

// The file name after the last slash is tried first. The whole path is tried only when the name
// fails, and in_path then ranks the path below every name match, because false orders before true.
std::optional<MatchKey> key_of(std::u32string_view p, std::u32string_view q, std::uint64_t index) {
  auto slash = p.rfind(U'/');
  std::u32string_view name = slash == std::u32string_view::npos ? p : p.substr(slash + 1);
  MatchKey key;
  if (auto w = shortest_window(name, q)) {
    key.span = w->second - w->first;
    key.start = w->first;
  } else if (auto wp = shortest_window(p, q)) {
    key.in_path = true;
    key.span = wp->second - wp->first;
    key.start = wp->first;
  } else {
    return std::nullopt;
  }
  key.path_len = p.size();
  key.index = index;
  return key;
}

}  // namespace

std::optional<MatchKey> match_path(std::string_view path, std::u32string_view lower_query, std::uint64_t index) {
  return key_of(lower_expansion(path), lower_query, index);
}

std::strong_ordering compare_match_keys(const MatchKey& a, const MatchKey& b, const std::vector<std::string>& paths) {
  if (auto o = a.in_path <=> b.in_path; o != 0) return o;
  if (auto o = a.span <=> b.span; o != 0) return o;
  if (auto o = a.start <=> b.start; o != 0) return o;
  if (auto o = a.path_len <=> b.path_len; o != 0) return o;
  // Byte order: std::string compares its chars as unsigned.
  int c = paths[a.index].compare(paths[b.index]);
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::vector<std::uint64_t> find_matches(std::string_view query, const std::vector<std::string>& paths) {
  std::vector<std::uint64_t> out;
  // With an empty query, every path is kept in walk order and nothing is sorted.
  if (query.empty()) {
    out.resize(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) out[i] = i;
    return out;
  }
  std::u32string q = lower_expansion(query);
  std::vector<MatchKey> keys;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // The index is stored in the key so that sorting can break ties on the path bytes and the
    // result can map back to the walk list.
    if (auto key = match_path(paths[i], q, i)) keys.push_back(*key);
  }
  std::sort(keys.begin(), keys.end(),
            [&](const MatchKey& a, const MatchKey& b) { return compare_match_keys(a, b, paths) < 0; });
  out.reserve(keys.size());
  for (const auto& k : keys) out.push_back(k.index);
  return out;
}

}  // namespace nolva::panes::viewer
