// Fitting, padding, tab expansion, range restyling and wrapping of styled
// text, by the character and string widths of the drawing kit.
#include "text.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "tui/buffer.hpp"

namespace nolva {

namespace {

std::size_t saturating_sub(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

// The room left after a prefix, at least one column.
std::size_t room_after(std::size_t width, std::span<const tui::Span> prefix) {
  return std::max<std::size_t>(saturating_sub(width, spans_width(prefix)), 1);
}

tui::Line row_from(std::span<const tui::Span> prefix) {
  return tui::Line(std::vector<tui::Span>(prefix.begin(), prefix.end()));
}

// The columns of the cluster `c` that starts at byte `at` as fitting,
// padding and character wrapping count them: as the cell buffer draws it,
// but for a control, which counts its character width, 0 (views make their
// text the shown text first, where no control is left).
std::size_t counted_width(std::string_view text, std::size_t at, const tui::Cluster& c) {
  const auto b = static_cast<unsigned char>(text[at]);
  // C1 controls are 0xC2 then 0x80 to 0x9F.
  const bool control = b < 0x20 || b == 0x7F ||
                       (b == 0xC2 && at + 1 < text.size() && (static_cast<unsigned char>(text[at + 1]) & 0xE0) == 0x80);
  return control ? 0 : std::size_t(c.width);
}

// The columns of a text as counted_width counts its clusters.
std::size_t counted_text_width(std::string_view text) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size();) {
    const tui::Cluster c = tui::next_cluster(text, i);
    used += counted_width(text, i, c);
    i = c.end;
  }
  return used;
}

// The sum of `measure` over the spans' texts, but where a span may go on
// with the cluster the one before ended with (a mark or a selector opening
// a span): then the text is measured whole, as the cell buffer draws it.
template <class Measure>
std::size_t measure_spans(std::span<const tui::Span> spans, Measure measure) {
  bool joins = false;
  for (std::size_t k = 1; k < spans.size() && !joins; ++k)
    joins = !spans[k].content.empty() && static_cast<unsigned char>(spans[k].content[0]) >= 0x80;
  if (joins) {
    std::string whole;
    for (const auto& span : spans) whole += span.content;
    return measure(whole);
  }
  std::size_t sum = 0;
  for (const auto& span : spans) sum += measure(span.content);
  return sum;
}

}  // namespace

bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Cuts keep whole clusters, each as wide as the cell buffer draws it.
std::string fit_to_width(std::string_view text, std::size_t width) {
  if (str_width(text) <= width) return std::string(text);
  if (width == 0) return {};
  std::size_t used = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    const tui::Cluster c = tui::next_cluster(text, end);
    const std::size_t w = counted_width(text, end, c);
    if (used + w + 1 > width) break;
    used += w;
    end = c.end;
  }
  std::string out(text.substr(0, end));
  out += kEllipsis;
  return out;
}

std::string fit_tail_to_width(std::string_view text, std::size_t width) {
  if (str_width(text) <= width) return std::string(text);
  if (width == 0) return {};
  // Clusters are found from the start; the tail is taken from the end.
  std::vector<tui::Cluster> clusters;
  for (std::size_t i = 0; i < text.size(); i = clusters.back().end) {
    tui::Cluster c = tui::next_cluster(text, i);
    c.width = int(counted_width(text, i, c));
    clusters.push_back(c);
  }
  std::size_t used = 0;
  std::size_t first = clusters.size();
  while (first > 0) {
    const std::size_t w = std::size_t(clusters[first - 1].width);
    if (used + w + 1 > width) break;
    used += w;
    --first;
  }
  const std::size_t start = first == 0 ? 0 : clusters[first - 1].end;
  std::string out(kEllipsis);
  out += text.substr(start);
  return out;
}

tui::Line fit_line(tui::Line line, std::size_t width) {
  tui::Line out;
  out.style = line.style;
  std::size_t used = 0;
  for (auto& span : line.spans) {
    if (used >= width) break;
    std::size_t w = str_width(span.content);
    // A span that goes on with the cluster before it is measured with it.
    if (!out.spans.empty() && !span.content.empty() && static_cast<unsigned char>(span.content[0]) >= 0x80) {
      out.spans.push_back(span);
      w = spans_width(out.spans) - used;
      out.spans.pop_back();
    }
    if (used + w > width) {
      out.spans.emplace_back(fit_to_width(span.content, width - used), span.style);
      break;
    }
    used += w;
    out.spans.push_back(std::move(span));
  }
  return out;
}

tui::Line pad_line(std::vector<tui::Span> spans, std::size_t width) {
  const std::size_t used = measure_spans(spans, counted_text_width);
  spans.emplace_back(std::string(saturating_sub(width, used), ' '));
  return tui::Line(std::move(spans), tui::bg(tui::colors::DarkGray));
}

void style_selected_row(tui::Line& row, const tui::Style& colours, bool no_color) {
  row.style = no_color ? colours.add(tui::Modifier::Reversed) : colours;
}

tui::Line pad_selected_row(std::vector<tui::Span> spans, std::size_t width, bool no_color) {
  tui::Line row = pad_line(std::move(spans), width);
  style_selected_row(row, row.style, no_color);
  return row;
}

std::string expand_tabs(std::string_view text) {
  if (text.find('\t') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t column = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    char32_t c = tui::next_scalar(text, i);
    if (c == '\t') {
      std::size_t n = 4 - column % 4;
      out.append(n, ' ');
      column += n;
    } else {
      out.append(text.substr(start, i - start));
      ++column;
    }
  }
  return out;
}

void highlight_range(tui::Line& line, std::size_t start, std::size_t count, const tui::Style& style) {
  if (count == 0) return;
  // Every character of the line, with the byte where it starts in its span.
  struct Char {
    char32_t c;
    std::size_t byte;
  };
  std::vector<Char> chars;
  std::vector<std::size_t> span_first;  // character index where each span begins
  for (const auto& span : line.spans) {
    span_first.push_back(chars.size());
    for (std::size_t i = 0; i < span.content.size();) {
      std::size_t b = i;
      chars.push_back({tui::next_scalar(span.content, i), b});
    }
  }
  const std::size_t n = chars.size();
  // Whether character k belongs to the cluster of the one before it, so
  // that a restyled range never parts a mark from its base.
  std::vector<bool> joined(n, false);
  std::int32_t state = 0;
  for (std::size_t k = 1; k < n; ++k) joined[k] = tui::joins_cluster(chars[k - 1].c, chars[k].c, state);

  const bool ends_inside = start < n && count < n - start;  // start + count < n, without overflow
  std::size_t end = ends_inside ? start + count : n;
  if (ends_inside && end != 0)
    while (end < n && joined[end]) ++end;
  std::size_t first = std::min(start, n);
  if (start < n && first != 0)
    while (first > 0 && joined[first]) --first;
  if (first >= end) return;

  std::vector<tui::Span> out;
  out.reserve(line.spans.size() + 2);
  for (std::size_t s = 0; s < line.spans.size(); ++s) {
    tui::Span& span = line.spans[s];
    std::size_t a = span_first[s];
    std::size_t b = s + 1 < span_first.size() ? span_first[s + 1] : n;
    bool overlaps = a == b ? (first < a && a < end) : !(b <= first || a >= end);
    if (!overlaps) {
      out.push_back(std::move(span));
      continue;
    }
    auto byte_at = [&](std::size_t k) { return k < b ? chars[k].byte : span.content.size(); };
    std::size_t lo = std::max(a, first), hi = std::min(b, end);
    std::string_view text = span.content;
    if (lo > a) out.emplace_back(std::string(text.substr(0, byte_at(lo))), span.style);
    out.emplace_back(std::string(text.substr(byte_at(lo), byte_at(hi) - byte_at(lo))), span.style.patch(style));
    if (hi < b) out.emplace_back(std::string(text.substr(byte_at(hi))), span.style);
  }
  line.spans = std::move(out);
}

std::size_t spans_width(std::span<const tui::Span> spans) {
  return measure_spans(spans, [](std::string_view text) { return str_width(text); });
}

std::size_t widest_word(std::size_t so_far, std::string_view text) {
  std::size_t word_start = 0;
  auto measure = [&](std::size_t end) {
    if (end > word_start) so_far = std::max(so_far, str_width(text.substr(word_start, end - word_start)));
  };
  for (std::size_t i = 0; i < text.size();) {
    std::size_t at = i;
    if (is_whitespace(tui::next_scalar(text, i))) {
      measure(at);
      word_start = i;
    }
  }
  measure(text.size());
  return so_far;
}

namespace {

// Where a word wider than `widest` columns is cut: `cut(byte)` for each
// byte of the word where a piece after the first begins. Cuts fall between
// clusters only, as the cell buffer draws them, so a flag or a family is
// never parted; a cluster wider than `widest` stands alone. A control counts
// one column, as the string width that placed the word here and the cell it
// is drawn in count it: at 0 a word of controls would never be cut.
template <class Cut>
void each_cut_of_long_word(std::string_view word, std::size_t widest, Cut cut) {
  std::size_t piece_start = 0;
  std::size_t used = 0;
  for (std::size_t at = 0; at < word.size();) {
    const tui::Cluster c = tui::next_cluster(word, at);
    const std::size_t w = std::size_t(c.width);
    if (used + w > widest && at > piece_start) {
      cut(at);
      piece_start = at;
      used = 0;
    }
    used += w;
    at = c.end;
  }
}

// The pieces of a word at most `widest` columns wide, as views of it.
template <class Take>
void each_piece_of_long_word(std::string_view word, std::size_t widest, Take take) {
  std::size_t piece_start = 0;
  each_cut_of_long_word(word, widest, [&](std::size_t at) {
    take(word.substr(piece_start, at - piece_start));
    piece_start = at;
  });
  if (word.size() > piece_start) take(word.substr(piece_start));
}

// Where wrapped rows go: a list of lines, or a compact row store.
struct LinesSink {
  std::vector<tui::Line>& rows;
  tui::Line row;
  void open(std::span<const tui::Span> prefix) { row = row_from(prefix); }
  void add(std::string_view text, const tui::Style& style) { row.spans.emplace_back(std::string(text), style); }
  void close() { rows.push_back(std::move(row)); }
  void drop() {}
};

struct StoreSink {
  StyledRows& rows;
  void open(std::span<const tui::Span> prefix) {
    rows.open_row();
    rows.add(prefix);
  }
  void add(std::string_view text, const tui::Style& style) { rows.add(text, style); }
  void close() { rows.close_row(); }
  void drop() { rows.drop_row(); }
};

// One piece of a word: the part of it that stands in one span.
struct WordPiece {
  std::string_view text;
  const tui::Style* style;
};

// Word wrapping over views of the spans. A word is a run between white
// space, whichever spans it crosses: `un**believ**able` or `**bold**,` stay
// whole on one row, each piece in its own style. Only a word wider than the
// continuation room is cut, between clusters.
template <class Sink>
void wrap_spans_to(Sink& sink, std::span<const tui::Span> spans, std::size_t width,
                   std::span<const tui::Span> first_prefix, std::span<const tui::Span> rest_prefix) {
  const std::size_t first_room = room_after(width, first_prefix);
  const std::size_t rest_room = room_after(width, rest_prefix);

  std::size_t rows = 0;
  sink.open(first_prefix);
  std::size_t room = first_room;
  std::size_t used = 0;
  const tui::Style* pending_space = nullptr;
  bool first_row = true;
  // Whether the row holds a word; a word of zero width (a lone combining
  // mark) counts too, so that no character is lost at the end.
  bool has_word = false;
  // Places `pieces` (one word, or one cut of a long one) `u` columns wide.
  auto place = [&](std::span<const WordPiece> pieces, std::size_t u) {
    if (used + (pending_space ? 1 : 0) + u > room && (used > 0 || first_row)) {
      sink.close();
      ++rows;
      sink.open(rest_prefix);
      room = rest_room;
      first_row = false;
      used = 0;
      has_word = false;
      pending_space = nullptr;
    }
    if (pending_space) {
      sink.add(" ", *pending_space);
      used += 1;
      pending_space = nullptr;
    }
    for (const auto& piece : pieces) sink.add(piece.text, *piece.style);
    used += u;
    has_word = true;
  };

  std::vector<WordPiece> word;
  std::vector<WordPiece> cut;
  std::string joined;
  auto end_word = [&] {
    if (word.empty()) return;
    // The word is measured whole: a cluster whose characters stand in two
    // styles (a heart and its emoji selector) is as wide as it is drawn,
    // not the sum of its parts.
    std::string_view whole = word.front().text;
    if (word.size() > 1) {
      joined.clear();
      for (const auto& piece : word) joined += piece.text;
      whole = joined;
    }
    const std::size_t u = str_width(whole);
    if (u <= rest_room) {
      place(word, u);
      word.clear();
      return;
    }
    // Cuts of at most `rest_room` columns, made in the word's text whole so
    // that a cluster whose characters stand in two styles is not parted
    // either, then laid over the pieces.
    cut.clear();
    if (word.size() == 1) joined.assign(whole);
    std::size_t cut_start = 0;
    auto close_cut = [&](std::size_t end) {
      place(cut, str_width(std::string_view(joined).substr(cut_start, end - cut_start)));
      cut.clear();
      cut_start = end;
    };
    std::size_t k = 0;     // the piece being laid
    std::size_t from = 0;  // where its rest starts, in it
    std::size_t base = 0;  // where it starts, in the text whole
    auto lay_until = [&](std::size_t end) {
      while (k < word.size() && base + word[k].text.size() <= end) {
        if (word[k].text.size() > from) cut.push_back({word[k].text.substr(from), word[k].style});
        base += word[k].text.size();
        from = 0;
        ++k;
      }
      if (k < word.size() && end > base + from) {
        cut.push_back({word[k].text.substr(from, end - base - from), word[k].style});
        from = end - base;
      }
    };
    each_cut_of_long_word(joined, rest_room, [&](std::size_t at) {
      lay_until(at);
      close_cut(at);
    });
    lay_until(joined.size());
    if (!cut.empty()) close_cut(joined.size());
    word.clear();
  };

  for (std::size_t k = 0; k < spans.size(); ++k) {
    const tui::Span& span = spans[k];
    std::string_view text = span.content;
    std::size_t run_start = 0;
    bool run_space = false;
    auto take_run = [&](std::size_t end) {
      if (end <= run_start) return;
      if (run_space) {
        end_word();
        if (used > 0) pending_space = &span.style;
      } else {
        word.push_back({text.substr(run_start, end - run_start), &span.style});
      }
      run_start = end;
    };
    for (std::size_t i = 0; i < text.size();) {
      std::size_t at = i;
      const auto b = static_cast<unsigned char>(text[i]);
      bool space;
      if (b < 0x80) {
        space = (b >= 0x09 && b <= 0x0D) || b == 0x20;
        ++i;
      } else {
        space = is_whitespace(tui::next_scalar(text, i));
      }
      // White space that a mark or a selector joins is drawn as a visible
      // cluster: it belongs to the word, as a break would drop it with the
      // space or leave the mark at the next row's start with nothing to join.
      if (space && i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80)
        space = tui::next_cluster(text, at).end == i;
      else if (space && i == text.size() && k + 1 < spans.size())
        space = tui::continue_cluster(text.substr(at), spans[k + 1].content).bytes == 0;
      if (space != run_space) take_run(at);
      run_space = space;
    }
    take_run(text.size());
  }
  end_word();
  if (has_word || rows == 0) sink.close();
  else sink.drop();
}

template <class Sink>
void wrap_chars_to(Sink& sink, std::span<const tui::Span> spans, std::size_t width,
                   std::span<const tui::Span> first_prefix, std::span<const tui::Span> rest_prefix) {
  const std::size_t rest_room = room_after(width, rest_prefix);
  sink.open(first_prefix);
  std::size_t room = room_after(width, first_prefix);
  std::size_t used = 0;
  // Bytes opening this span that the last cluster of the one before took.
  std::size_t taken = 0;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    std::string_view text = spans[k].content;
    const tui::Style& style = spans[k].style;
    std::size_t piece_start = 0;
    std::size_t i = std::min(taken, text.size());
    taken = 0;
    while (i < text.size()) {
      const std::size_t at = i;
      const tui::Cluster c = tui::next_cluster(text, i);
      std::size_t w = counted_width(text, at, c);
      // The span's last cluster is measured with what the next span's start
      // adds to it (a mark or a selector in a span of its own), as drawn.
      if (c.end == text.size() && k + 1 < spans.size() && c.width > 0) {
        const tui::Continuation more = tui::continue_cluster(text.substr(at), spans[k + 1].content);
        if (more.bytes > 0) {
          w = std::size_t(more.width);
          taken = more.bytes;
        }
      }
      if (used > 0 && used + w > room) {
        if (at > piece_start) sink.add(text.substr(piece_start, at - piece_start), style);
        sink.close();
        sink.open(rest_prefix);
        room = rest_room;
        used = 0;
        piece_start = at;
      }
      used += w;
      i = c.end;
    }
    if (text.size() > piece_start) sink.add(text.substr(piece_start), style);
  }
  sink.close();
}

}  // namespace

std::vector<std::string> break_long_word(std::string_view word, std::size_t widest) {
  std::vector<std::string> pieces;
  each_piece_of_long_word(word, widest, [&](std::string_view piece) { pieces.emplace_back(piece); });
  return pieces;
}

void place_word(std::vector<WrapToken>& tokens, std::string run, bool run_is_whitespace,
                const tui::Style& style, std::size_t widest) {
  if (run_is_whitespace) {
    tokens.push_back({true, {}, style});
  } else if (str_width(run) <= widest) {
    tokens.push_back({false, std::move(run), style});
  } else {
    for (auto& piece : break_long_word(run, widest)) tokens.push_back({false, std::move(piece), style});
  }
}

std::vector<tui::Line> wrap_spans(std::vector<tui::Span> spans, std::size_t width,
                                  std::span<const tui::Span> first_prefix,
                                  std::span<const tui::Span> rest_prefix) {
  std::vector<tui::Line> rows;
  LinesSink sink{rows, {}};
  wrap_spans_to(sink, spans, width, first_prefix, rest_prefix);
  return rows;
}

void wrap_spans_into(StyledRows& out, std::span<const tui::Span> spans, std::size_t width,
                     std::span<const tui::Span> first_prefix, std::span<const tui::Span> rest_prefix) {
  StoreSink sink{out};
  wrap_spans_to(sink, spans, width, first_prefix, rest_prefix);
}

std::vector<tui::Line> wrap_chars(std::vector<tui::Span> spans, std::size_t width,
                                  std::span<const tui::Span> first_prefix,
                                  std::span<const tui::Span> rest_prefix) {
  std::vector<tui::Line> rows;
  LinesSink sink{rows, {}};
  wrap_chars_to(sink, spans, width, first_prefix, rest_prefix);
  return rows;
}

void wrap_chars_into(StyledRows& out, std::span<const tui::Span> spans, std::size_t width,
                     std::span<const tui::Span> first_prefix, std::span<const tui::Span> rest_prefix) {
  StoreSink sink{out};
  wrap_chars_to(sink, spans, width, first_prefix, rest_prefix);
}

std::vector<tui::Line> split_lines(std::string_view text, std::size_t width, const tui::Style& style) {
  std::vector<tui::Line> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = text.find('\n', start);
    std::string_view piece = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (piece.empty()) {
      lines.emplace_back();
    } else {
      std::vector<tui::Span> one;
      one.emplace_back(std::string(piece), style);
      for (auto& row : wrap_spans(std::move(one), width, {}, {})) lines.push_back(std::move(row));
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::string shown_text(std::string_view text, bool keep_layout) {
  std::string out;
  assign_shown_text(out, text, keep_layout);
  return out;
}

void assign_shown_text(std::string& out, std::string_view text, bool keep_layout) {
  auto kept = [&](char32_t c) { return !tui::is_control(c) || (keep_layout && (c == '\t' || c == '\n')); };
  // Most text holds no control: controls are bytes below 0x20, DEL, and C1
  // (0xC2 then 0x80 to 0x9F).
  bool control = false;
  for (std::size_t i = 0; i < text.size() && !control; ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    control = (b < 0x20 && !kept(b)) || b == 0x7F ||
              (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0);
  }
  if (!control) {
    out.assign(text);
    return;
  }
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t at = i;
    char32_t c = tui::next_scalar(text, i);
    if (keep_layout && c == '\r' && i < text.size() && text[i] == '\n') continue;
    if (kept(c)) out.append(text.substr(at, i - at));
    else tui::append_utf8(out, 0xFFFD);
  }
}

}  // namespace nolva
