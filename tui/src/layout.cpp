// Constraint layout by priorities: asks, giving way, and sharing what is left.
#include "tui/layout.hpp"

#include <algorithm>
#include <numeric>

namespace tui {

namespace {

using Kind = Constraint::Kind;

// Shrinks the sizes of the parts in `group` by `excess` in total, in
// proportion to their sizes; returns what could not be taken.
std::uint64_t give_way(std::vector<std::uint64_t>& size, const std::vector<std::size_t>& group, std::uint64_t excess) {
  std::uint64_t held = 0;
  for (std::size_t i : group) held += size[i];
  if (held == 0 || excess == 0) return excess;
  // Only what the group holds can be taken, and the rest goes back to the caller for the next
  // group. For example, sizes 6 and 4 with an excess of 3 give parts of 1 and 1, and the leftover
  // 1 comes off the last part, leaving 5 and 2 and returning 0.
  const std::uint64_t take = std::min(excess, held);
  std::uint64_t taken = 0;
  for (std::size_t i : group) {
    std::uint64_t part = size[i] * take / held;
    size[i] -= part;
    taken += part;
  }
  // Rounding leftovers, from the last part backwards.
  for (auto it = group.rbegin(); it != group.rend() && taken < take; ++it) {
    std::uint64_t part = std::min(size[*it], take - taken);
    size[*it] -= part;
    taken += part;
  }
  return excess - taken;
}

// Shares `room` among the parts of `group` by `weight`, the rounding rest
// going to the first ones.
void share(std::vector<std::uint64_t>& size, const std::vector<std::size_t>& group,
           const std::vector<std::uint64_t>& weight, std::uint64_t room) {
  std::uint64_t total = 0;
  for (std::size_t i : group) total += weight[i];
  if (total == 0 || group.empty()) return;
  std::uint64_t given = 0;
  for (std::size_t i : group) {
    std::uint64_t part = room * weight[i] / total;
    size[i] += part;
    given += part;
  }
  // The loop ends, since a nonzero total means some weight is positive. For example, a room of 5
  // with weights 1 and 1 gives 2 and 2, and the rest goes to the first: 3 and 2.
  for (std::size_t k = 0; given < room; k = (k + 1) % group.size())
    if (weight[group[k]] > 0) {
      ++size[group[k]];
      ++given;
    }
}

}  // namespace

// Each part first asks for a size. If the asks exceed the room, parts give way group by group; if
// they fall short, the leftover is shared out. The parts are then placed in a row, each clipped to
// the area.
std::vector<Rect> Layout::split(Rect area) const {
  const Rect inner = area.inner(margin, margin);
  const std::size_t n = constraints.size();
  std::vector<Rect> out;
  if (n == 0) return out;
  const bool across = direction == Direction::Horizontal;
  const std::uint64_t full = across ? inner.width : inner.height;
  const std::uint64_t gaps = std::uint64_t(spacing) * (n - 1);
  // Spacing between the n parts takes n-1 gaps; when these fill the area, the room is 0.
  const std::uint64_t room = full > gaps ? full - gaps : 0;

  std::vector<std::uint64_t> size(n, 0), weight(n, 0);
  std::vector<std::size_t> maxes, shares, lengths, mins, fills;
  for (std::size_t i = 0; i < n; ++i) {
    const Constraint& c = constraints[i];
    switch (c.kind) {
      case Kind::Length: size[i] = c.a; lengths.push_back(i); break;
      case Kind::Min: size[i] = c.a; mins.push_back(i); weight[i] = 1; break;
      case Kind::Max: size[i] = std::min<std::uint64_t>(c.a, room); maxes.push_back(i); break;
      case Kind::Percentage: size[i] = room * std::min<std::uint32_t>(c.a, 100) / 100; shares.push_back(i); break;
      // A zero denominator asks nothing; otherwise the ask is capped at the room.
      case Kind::Ratio: size[i] = c.b == 0 ? 0 : std::min<std::uint64_t>(room * c.a / c.b, room); shares.push_back(i); break;
      case Kind::Fill: weight[i] = c.a; fills.push_back(i); break;
    }
  }
  const std::uint64_t asked = std::accumulate(size.begin(), size.end(), std::uint64_t{0});
  if (asked > room) {
    std::uint64_t excess = asked - room;
    // Max parts give way first and Min parts last. Any excess still left after them is cut by the
    // placement loop below.
    for (const auto* group : {&maxes, &shares, &lengths, &mins}) excess = give_way(size, *group, excess);
  } else if (asked < room) {
    const std::uint64_t left = room - asked;
    // Fill parts share the leftover by their weights. Only when there are none do Min parts share
    // it equally, with weight 1 each; with neither kind, the room stays unused.
    if (!fills.empty())
      share(size, fills, weight, left);
    else
      share(size, mins, weight, left);
  }

  out.reserve(n);
  std::uint64_t pos = across ? inner.x : inner.y;
  const std::uint64_t end = pos + full;
  for (std::size_t i = 0; i < n; ++i) {
    // Once pos passes end, the start is held at end, so later parts get zero length.
    const std::uint64_t start = std::min(pos, end);
    const std::uint64_t len = std::min(size[i], end - start);
    if (across)
      out.push_back(Rect{std::uint16_t(start), inner.y, std::uint16_t(len), inner.height});
    else
      out.push_back(Rect{inner.x, std::uint16_t(start), inner.width, std::uint16_t(len)});
    pos = start + len + spacing;
  }
  return out;
}

}  // namespace tui
