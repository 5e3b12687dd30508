// The diagram lexer: statement splitting and label cleaning over UTF-8.
#include "panes/viewer/mermaid/lex.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "text.hpp"
#include "tui/buffer.hpp"

namespace nolva::panes::viewer::mermaid {

using nolva::is_whitespace;

// begin skips leading white scalars, and end follows the byte after the last non-white scalar, so
// multibyte white space is trimmed too. An all-white text gives an empty view.
std::string_view trim_white(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t i = begin;
    if (!is_whitespace(tui::next_scalar(text, i))) break;
    begin = i;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    char32_t c = tui::next_scalar(text, i);
    if (!is_whitespace(c)) end = i;
  }
  return text.substr(begin, end - begin);
}

// Runs of any white space split words, so leading, trailing and repeated white space yields no
// empty words.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t at = i;
    char32_t c = tui::next_scalar(text, i);
    if (is_whitespace(c)) {
      if (in_word) words.push_back(text.substr(start, at - start));
      in_word = false;
    } else if (!in_word) {
      start = at;
      in_word = true;
    }
  }
  if (in_word) words.push_back(text.substr(start));
  return words;
}

// A byte scan looks for C0 controls, DEL and C1 controls (0xC2 followed by a byte below 0xA0).
// Only when one is found does it build the copy without controls.
std::size_t display_width(std::string_view text) {
  bool control = false;
  for (std::size_t i = 0; i < text.size() && !control; ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    control = b < 0x20 || b == 0x7F ||
              (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0);
  }
  return tui::str_width(control ? without_controls(text) : text);
}

std::string without_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Written again from the scalar, never copied: stray bytes kept around a
    // dropped control would otherwise join into a control of their own.
    char32_t c = tui::next_scalar(text, i);
    if (!tui::is_control(c))
      tui::append_utf8(out, c);
    else if (is_whitespace(c))
      out += ' ';
  }
  return out;
}

// "  a   b " gives "a b".
std::string join_words(std::string_view text) {
  std::string out;
  for (auto word : split_words(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

void push_trimmed(std::vector<std::string>& out, std::string_view piece) {
  auto trimmed = trim_white(piece);
  if (!trimmed.empty()) out.emplace_back(trimmed);
}

std::uint64_t widest_line(const std::vector<std::string>& lines) {
  std::uint64_t w = 0;
  for (const auto& l : lines) w = std::max<std::uint64_t>(w, display_width(l));
  return w;
}

// An unclosed quote hides every later separator. There is always at least one piece, so an empty
// text gives one empty piece.
std::vector<std::string_view> split_outside(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  bool quoted = false;
  std::size_t depth = 0;
  std::size_t start = 0;
  // Every delimiter is ASCII, so a byte walk sees exactly the scalars that matter.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth > 0) --depth;
    } else if (c == separator && depth == 0) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(text.substr(start));
  return out;
}

// "A-->B; ;C" gives "A-->B" and "C": pieces are trimmed and blank ones are dropped.
std::vector<std::string> split_statements(std::string_view line) {
  std::vector<std::string> out;
  for (auto piece : split_outside(line, ';')) push_trimmed(out, piece);
  return out;
}

namespace {

// Accepts "br", "br/", "br /" and any letter case. Every trailing slash is removed before the
// check.
bool is_br(std::string_view inner) {
  inner = trim_white(inner);
  while (!inner.empty() && inner.back() == '/') inner.remove_suffix(1);
  inner = trim_white(inner);
  return inner.size() == 2 && (inner[0] == 'b' || inner[0] == 'B') &&
         (inner[1] == 'r' || inner[1] == 'R');
}

// Tags other than br are kept as written. A '<' with no later '>' stops the scan with i at that
// '<', so the rest is copied unchanged.
std::string replace_breaks(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t open = text.find('<', i);
    if (open == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    std::size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) {
      i = open;
      break;
    }
    if (is_br(text.substr(open + 1, close - open - 1)))
      out += '\n';
    else
      out.append(text.substr(open, close - open + 1));
    i = close + 1;
  }
  // i can equal the size after a tag that ends the text.
  out.append(text.substr(i < text.size() ? i : text.size()));
  return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t i = 0;
  // Replaces non-overlapping matches from left to right.
  for (std::size_t at; (at = text.find(from, i)) != std::string_view::npos; i = at + from.size()) {
    out.append(text.substr(i, at - i));
    out.append(to);
  }
  out.append(text.substr(i));
  return out;
}

// Applied in order, with "&amp;" last, so "&amp;lt;" becomes "&lt;" and not "<".
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kEntities{{
    {"#quot;", "\""},
    {"#35;", "#"},
    {"&quot;", "\""},
    {"&apos;", "'"},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&amp;", "&"},
}};

}  // namespace

// Quotes are stripped only when both trimmed ends are quotes. Words are then collapsed line by
// line: "a <br/>  b" gives "a\nb".
std::string clean_label(std::string_view text) {
  text = trim_white(text);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  std::string s = replace_breaks(text);
  for (auto [from, to] : kEntities) s = replace_all(s, from, to);
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = s.find('\n', start);
    // With npos as the count, the substring runs to the text's end.
    out += join_words(std::string_view(s).substr(start, nl == std::string::npos ? nl : nl - start));
    if (nl == std::string::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}

}  // namespace nolva::panes::viewer::mermaid
