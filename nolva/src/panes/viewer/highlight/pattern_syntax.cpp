// Character classes and group openings of Oniguruma's Ruby syntax.
#include "panes/viewer/highlight/pattern_syntax.hpp"

#include <cctype>

namespace nolva::panes::viewer::highlight {

// The position i must be at '['. Nested brackets raise the depth. For example, "[a[b]]c" from 0
// returns 6, just past the outer ']'.
std::optional<std::size_t> skip_class(std::string_view s, std::size_t i) {
  int depth = 0;
  while (i < s.size()) {
    if (s[i] == '[') {
      ++depth;
      ++i;
      if (i < s.size() && s[i] == '^') ++i;
      if (i < s.size() && s[i] == ']') ++i;  // a bracket right at the start is literal
    } else if (s[i] == '\\') {
      // A backslash takes the next character with it, so "\]" never closes the class. If that step
      // goes past the end, the loop stops and nothing is returned.
      i += 2;
    } else if (s[i] == ']') {
      ++i;
      if (--depth == 0) return i;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

// The position i is at the backslash. A backslash at the very end gives nothing. An escape with no
// argument form spans two characters.
std::optional<std::size_t> skip_escape(std::string_view s, std::size_t i) {
  if (i + 1 >= s.size()) return std::nullopt;
  const char e = s[i + 1];
  const std::size_t at = i + 2;
  auto is_hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  auto is_name = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '^' || c == '-' || c == '+';
  };
  // The argument between `open` and `close`, each of its characters `ok`.
  auto argument = [&](char open, char close, auto ok, std::size_t most) -> std::optional<std::size_t> {
    if (at >= s.size() || s[at] != open) return std::nullopt;
    const std::size_t end = s.find(close, at + 1);
    if (end == std::string_view::npos || end == at + 1 || end - at - 1 > most) return std::nullopt;
    for (std::size_t k = at + 1; k < end; ++k)
      if (!ok(s[k])) return std::nullopt;
    return end + 1;
  };
  // Without a brace, "\x" falls through to the plain two-character span at the end.
  if (e == 'x' && at < s.size() && s[at] == '{') return argument('{', '}', is_hex, 8);
  if (e == 'p' || e == 'P') return argument('{', '}', is_name, 64);
  if (e == 'k' || e == 'g') {
    if (at < s.size() && s[at] == '\'') return argument('\'', '\'', is_name, 64);
    return argument('<', '>', is_name, 64);
  }
  if (e == 'u') {
    for (std::size_t k = at; k < at + 4; ++k)
      if (k >= s.size() || !is_hex(s[k])) return std::nullopt;
    return at + 4;
  }
  return at;
}

// The position i is at '('. Without '?', the content starts right after the parenthesis.
std::optional<GroupOpening> open_group(std::string_view source, std::size_t i) {
  using Kind = GroupOpening::Kind;
  const std::size_t after = i + 1;
  if (after >= source.size() || source[after] != '?') return GroupOpening{Kind::Plain, after};
  const std::string_view rest = source.substr(after + 1);
  if (rest.starts_with(":") || rest.starts_with(">")) return GroupOpening{Kind::Plain, after + 2};
  if (rest.starts_with("=")) return GroupOpening{Kind::LookAhead, after + 2};
  if (rest.starts_with("!")) return GroupOpening{Kind::NegativeLookAhead, after + 2};
  // This look-behind test comes before the "<" test below, so "(?<=" is not read as a named group.
  if (rest.starts_with("<=") || rest.starts_with("<!")) return GroupOpening{Kind::LookBehind, after + 3};
  // For a named group such as "(?<n>x)", the content starts past the closing '>' or quote.
  if (rest.starts_with("<") || rest.starts_with("'")) {
    const std::size_t close = source.find(rest[0] == '<' ? '>' : '\'', after + 2);
    if (close == std::string_view::npos) return std::nullopt;
    return GroupOpening{Kind::Plain, close + 1};
  }
  // Any other form, such as "(?i)" or "(?#...)", gives nothing.
  return std::nullopt;
}

}  // namespace nolva::panes::viewer::highlight
