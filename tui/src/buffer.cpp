// The cell buffer and the scalar helpers it needs to place text in cells.
#include "tui/buffer.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "tui/width.hpp"

namespace tui {

namespace {
// What a control character becomes in a cell: the replacement character, so
// that no byte from a file name or a child program can steer the terminal.
constexpr char32_t kControlStandIn = 0xFFFD;
}  // namespace

char32_t decode_scalar(std::string_view s, std::size_t& i) {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            utf8proc_ssize_t(s.size() - i), &cp);
  if (n <= 0) {
    ++i;
    return 0xFFFD;
  }
  i += std::size_t(n);
  return char32_t(cp);
}

void append_utf8(std::string& out, char32_t c) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(utf8proc_int32_t(c), buf);
  if (n <= 0) {
    out += "\xEF\xBF\xBD";
    return;
  }
  out.append(reinterpret_cast<const char*>(buf), std::size_t(n));
}

int cell_width(char32_t c) {
  if (is_control(c)) return 1;  // shown as a stand-in, NUL included
  return char_width(c);
}

namespace {
// A symbol must hold only valid UTF-8 without controls (C0, DEL, C1);
// anything else is rebuilt with the stand-in. Checking allocates nothing.
bool needs_cleaning(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b < 0x7F) {
      ++i;
      continue;
    }
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              utf8proc_ssize_t(s.size() - i), &cp);
    if (n <= 0 || is_control(char32_t(cp))) return true;
    i += std::size_t(n);
  }
  return false;
}
std::string sanitized(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = next_scalar(s, i);
    append_utf8(out, is_control(c) ? kControlStandIn : c);
  }
  return out;
}
}  // namespace

namespace {
// The longest whole-character start of `s` at most `cap` bytes long that
// does not end in a joiner, to which the terminal would join the next
// cell's character.
std::string_view cut_symbol(std::string_view s, std::size_t cap) {
  if (s.size() <= cap) return s;
  std::size_t n = cap;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  constexpr std::string_view kJoiner = "\xe2\x80\x8d";
  while (n > kJoiner.size() && s.substr(n - kJoiner.size(), kJoiner.size()) == kJoiner) n -= kJoiner.size();
  return s.substr(0, n);
}

// The symbols longer than a cell's inline room, each kept once. Entries are
// never moved nor freed, so a cell's pointer stays good and is read without
// a lock; any thread that draws may add one, under the mutex. Bounded, as
// the clusters come from outside: past the bound, none is added.
class LongSymbols {
 public:
  static constexpr std::size_t kMaxEntries = 4096;
  static constexpr std::size_t kMaxBytes = std::size_t(1) << 20;

  // The kept copy of `s`, or null when the table is full.
  const std::string* find_or_add(std::string_view s) {
    std::lock_guard lock(mutex_);
    if (auto it = index_.find(s); it != index_.end()) return it->second;
    if (index_.size() >= kMaxEntries || bytes_ + s.size() > kMaxBytes) return nullptr;
    const auto* kept = new std::string(s);
    index_.emplace(*kept, kept);
    bytes_ += s.size();
    return kept;
  }

 private:
  std::mutex mutex_;
  // Keyed by views of the kept strings themselves.
  std::unordered_map<std::string_view, const std::string*> index_;
  std::size_t bytes_ = 0;
};

LongSymbols& long_symbols() {
  // Never destroyed: cells anywhere may point into it until the process ends.
  static auto* table = new LongSymbols;
  return *table;
}
}  // namespace

void Cell::set_symbol(std::string_view s) {
  if (s.size() == 1 && s[0] >= 0x20 && s[0] < 0x7F) return set_char(char32_t(s[0]));
  s = cut_symbol(s, kLongSymbolCap);
  if (needs_cleaning(s)) return set_symbol(sanitized(s));
  if (s.size() > kSymbolCap) {
    if (const std::string* kept = long_symbols().find_or_add(s)) {
      sym_ = {};
      std::memcpy(sym_.data(), &kept, sizeof kept);
      len_ = kLongMark;
      return;
    }
    s = cut_symbol(s, kSymbolCap);
  }
  std::copy_n(s.data(), s.size(), sym_.data());
  std::fill(sym_.begin() + std::ptrdiff_t(s.size()), sym_.end(), '\0');
  len_ = std::uint8_t(s.size());
}

void Cell::set_char(char32_t c) {
  // Printable ASCII, most of what is drawn, is its own one byte.
  if (c >= 0x20 && c < 0x7F) {
    sym_ = {};
    sym_[0] = char(c);
    len_ = 1;
    return;
  }
  if (is_control(c)) c = kControlStandIn;
  utf8proc_uint8_t bytes[4];
  auto n = utf8proc_encode_char(utf8proc_int32_t(c), bytes);
  if (n <= 0) return set_symbol("\xEF\xBF\xBD");
  set_symbol(std::string_view(reinterpret_cast<const char*>(bytes), std::size_t(n)));
}

void Cell::set_style(const Style& s) {
  if (s.fg) fg = *s.fg;
  if (s.bg) bg = *s.bg;
  if (s.underline_color) underline_color = *s.underline_color;
  modifier = (modifier & ~s.sub_modifier) | s.add_modifier;
}

void Cell::reset() { *this = Cell{}; }

Style Cell::style() const {
  Style s;
  s.fg = fg;
  s.bg = bg;
  s.underline_color = underline_color;
  s.add_modifier = modifier;
  return s;
}


Buffer::Buffer(Rect area) { resize(area); }

void Buffer::resize(Rect area) {
  area_ = area;
  cells_.assign(area.area(), Cell{});
}

void Buffer::reset() {
  // Doubling copies of one blank cell: plain memory moves, the fastest fill.
  if (cells_.empty()) return;
  cells_[0] = Cell{};
  for (std::size_t done = 1; done < cells_.size(); done *= 2)
    std::memcpy(&cells_[done], &cells_[0], std::min(done, cells_.size() - done) * sizeof(Cell));
}

Cell& Buffer::at(std::uint16_t x, std::uint16_t y) { return cells_[index_of(x, y)]; }
const Cell& Buffer::at(std::uint16_t x, std::uint16_t y) const { return cells_[index_of(x, y)]; }

Cell* Buffer::get(Position p) { return area_.contains(p) ? &at(p.x, p.y) : nullptr; }

void Buffer::place(std::uint16_t x, std::uint16_t y, int width) {
  // Writing over part of a wide cluster leaves the rest of it blank, so
  // that the buffer never believes in a glyph the terminal has lost.
  if (at(x, y).covered) {
    std::uint16_t owner = x;
    while (owner > area_.x && at(owner, y).covered) --owner;
    for (std::uint16_t k = owner; k < x; ++k) {
      Cell& rest = at(k, y);
      rest.set_symbol(" ");
      rest.covered = false;
    }
  }
  for (auto after = std::uint16_t(x + width); after < area_.right() && at(after, y).covered; ++after) {
    Cell& orphan = at(after, y);
    orphan.set_symbol(" ");
    orphan.covered = false;
  }
}

Position Buffer::set_stringn(std::uint16_t x, std::uint16_t y, std::string_view text,
                             std::size_t max_width, const Style& style) {
  if (y < area_.y || y >= area_.bottom() || x < area_.x) return {x, y};
  const auto stop = std::uint16_t(std::min<std::size_t>(std::size_t(x) + max_width, area_.right()));
  LastCluster none;
  return write_text(x, y, text, stop, style, none).end;
}

Buffer::Written Buffer::write_text(std::uint16_t x, std::uint16_t y, std::string_view text, std::uint16_t stop,
                                   const Style& style, LastCluster& last) {
  std::uint16_t col = x;
  std::size_t i = 0;
  if (last.width > 0) {
    // Characters opening the text that belong to the cluster before join
    // its cell, in its style.
    Cell& owner = at(last.x, y);
    const Continuation more = continue_cluster(owner.symbol(), text);
    if (more.bytes > 0) {
      const std::uint16_t owner_x = last.x;
      if (!regroup(y, last, more.width, stop)) return {{owner_x, y}, false};
      std::string joined(owner.symbol());
      joined.append(text.substr(0, more.bytes));
      owner.set_symbol(joined);
      i = more.bytes;
      col = std::uint16_t(last.x + last.width);
    }
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  while (i < text.size()) {
    // Printable ASCII that nothing joins, most of any text, is one column
    // found without measuring.
    if (bytes[i] >= 0x20 && bytes[i] < 0x7F && (i + 1 == text.size() || bytes[i + 1] < 0x80)) {
      if (col >= stop) return {{col, y}, false};
      place(col, y, 1);
      Cell& cell = at(col, y);
      cell.set_char(bytes[i]);
      cell.covered = false;
      cell.chrome = false;
      cell.set_style(style);
      last = {col, 1};
      ++col;
      ++i;
      continue;
    }
    const Cluster c = next_cluster(text, i);
    const std::string_view symbol = text.substr(i, c.end - i);
    // Only marks with no base before them make a cluster of no width: there
    // is no cell for them.
    if (c.width == 0) {
      i = c.end;
      continue;
    }
    if (std::size_t(col) + std::size_t(c.width) > stop) return {{col, y}, false};
    place(col, y, c.width);
    Cell& cell = at(col, y);
    cell.set_symbol(symbol);
    cell.covered = false;
    cell.chrome = false;
    cell.set_style(style);
    for (int k = 1; k < c.width; ++k) {
      Cell& next = at(std::uint16_t(col + k), y);
      next.set_symbol("");
      next.covered = true;
      next.chrome = false;
      next.set_style(style);
    }
    last = {col, c.width};
    col = std::uint16_t(col + c.width);
    i = c.end;
  }
  return {{col, y}, true};
}

bool Buffer::regroup(std::uint16_t y, LastCluster& last, int width, std::uint16_t stop) {
  Cell& owner = at(last.x, y);
  // The cells past the new width are freed as blanks in the cluster's style.
  auto free_cells = [&](int from, int to) {
    for (int k = from; k < to; ++k) {
      Cell& cell = at(std::uint16_t(last.x + k), y);
      cell = owner;
      cell.set_symbol(" ");
      cell.covered = false;
    }
  };
  if (std::size_t(last.x) + std::size_t(width) > stop) {
    // The joined cluster does not fit: none of it is drawn.
    free_cells(0, last.width);
    last = {};
    return false;
  }
  if (width > last.width) {
    place(std::uint16_t(last.x + last.width), y, width - last.width);
    for (int k = last.width; k < width; ++k) {
      Cell& cell = at(std::uint16_t(last.x + k), y);
      cell = owner;
      cell.set_symbol("");
      cell.covered = true;
    }
  } else {
    free_cells(width, last.width);
  }
  last.width = width;
  return true;
}

void Buffer::put(std::uint16_t x, std::uint16_t y, std::string_view symbol, const Style& style) {
  if (!area_.contains(Position{x, y})) return;
  Cell glyph;
  glyph.set_symbol(symbol);
  put(x, y, glyph, style);
}

void Buffer::put(std::uint16_t x, std::uint16_t y, const Cell& glyph, const Style& style) {
  if (!area_.contains(Position{x, y})) return;
  place(x, y, 1);
  Cell& cell = at(x, y);
  cell.set_symbol_of(glyph);
  cell.covered = false;
  cell.chrome = true;
  cell.set_style(style);
}

void Buffer::blank(Rect area) {
  const Rect r = area_.intersection(area);
  if (r.is_empty()) return;
  // The first row by doubling copies of one blank, the others copies of it.
  Cell* first = &at(r.x, r.y);
  first[0] = Cell{};
  for (std::size_t done = 1; done < r.width; done *= 2)
    std::memcpy(first + done, first, std::min<std::size_t>(done, r.width - done) * sizeof(Cell));
  for (std::uint16_t y = std::uint16_t(r.y + 1); y < r.bottom(); ++y)
    std::memcpy(&at(r.x, y), first, r.width * sizeof(Cell));
}

Position Buffer::set_span(std::uint16_t x, std::uint16_t y, const Span& span, std::uint16_t max_width) {
  return set_stringn(x, y, span.content, max_width, span.style);
}

Position Buffer::set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::uint16_t max_width) {
  if (y < area_.y || y >= area_.bottom() || x < area_.x) return {x, y};
  const auto stop = std::uint16_t(std::min<std::size_t>(std::size_t(x) + max_width, area_.right()));
  LastCluster last;
  Position pos{x, y};
  for (const auto& span : line.spans) {
    const Written w = write_text(pos.x, y, span.content, stop, line.style.patch(span.style), last);
    pos = w.end;
    // Past a cluster that did not fit, nothing more of the line is drawn.
    if (!w.whole) break;
  }
  return pos;
}

void Buffer::set_style(Rect area, const Style& style) {
  // Drawn over whole panes every frame: what the style sets is found once,
  // and each row is a plain run of cells.
  const Rect r = area_.intersection(area);
  // A block's fill is mostly the empty style, which changes nothing.
  if (r.is_empty() || style == Style{}) return;
  const Modifier keep = ~style.sub_modifier;
  auto patch_row = [&](Cell* cell, Cell* end, auto fg, auto bg, auto ul) {
    for (; cell != end; ++cell) {
      if constexpr (decltype(fg)::value) cell->fg = *style.fg;
      if constexpr (decltype(bg)::value) cell->bg = *style.bg;
      if constexpr (decltype(ul)::value) cell->underline_color = *style.underline_color;
      cell->modifier = (cell->modifier & keep) | style.add_modifier;
    }
  };
  for (std::uint16_t yy = r.y; yy < r.bottom(); ++yy) {
    Cell* first = &at(r.x, yy);
    Cell* end = first + r.width;
    using T = std::true_type;
    using F = std::false_type;
    if (style.fg && style.bg && !style.underline_color) {
      patch_row(first, end, T{}, T{}, F{});
    } else if (style.fg || style.bg || style.underline_color) {
      for (Cell* cell = first; cell != end; ++cell) cell->set_style(style);
    } else {
      patch_row(first, end, F{}, F{}, F{});
    }
  }
}

}  // namespace tui
