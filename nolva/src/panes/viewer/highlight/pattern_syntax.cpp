// Character classes and group openings of Oniguruma's Ruby syntax.
#include "panes/viewer/highlight/pattern_syntax.hpp"

namespace nolva::panes::viewer::highlight {

std::optional<std::size_t> skip_class(std::string_view s, std::size_t i) {
  int depth = 0;
  while (i < s.size()) {
    if (s[i] == '[') {
      ++depth;
      ++i;
      if (i < s.size() && s[i] == '^') ++i;
      if (i < s.size() && s[i] == ']') ++i;  // a bracket right at the start is literal
    } else if (s[i] == '\\') {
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

std::optional<GroupOpening> open_group(std::string_view source, std::size_t i) {
  using Kind = GroupOpening::Kind;
  const std::size_t after = i + 1;
  if (after >= source.size() || source[after] != '?') return GroupOpening{Kind::Plain, after};
  const std::string_view rest = source.substr(after + 1);
  if (rest.starts_with(":") || rest.starts_with(">")) return GroupOpening{Kind::Plain, after + 2};
  if (rest.starts_with("=")) return GroupOpening{Kind::LookAhead, after + 2};
  if (rest.starts_with("!")) return GroupOpening{Kind::NegativeLookAhead, after + 2};
  if (rest.starts_with("<=") || rest.starts_with("<!")) return GroupOpening{Kind::LookBehind, after + 3};
  if (rest.starts_with("<") || rest.starts_with("'")) {
    const std::size_t close = source.find(rest[0] == '<' ? '>' : '\'', after + 2);
    if (close == std::string_view::npos) return std::nullopt;
    return GroupOpening{Kind::Plain, close + 1};
  }
  return std::nullopt;
}

}  // namespace nolva::panes::viewer::highlight
