// The nesting scan: reads TOML's structure (headers, dotted keys, arrays,
// inline tables) and skips strings and comments, tracking the depth of each
// node. Its own recursion stops at the bound, so it never runs deep itself.
#include "config/nesting.hpp"

namespace nolva::config {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// What ends a bare key or a bare value. Anything else counts as part of
// one, so a key in a form the library may take beyond TOML's own bare
// characters is still counted.
bool ends_bare(char c) {
  switch (c) {
    case ' ': case '\t': case '\r': case '\n': case '.': case '=': case '#': case ',':
    case '[': case ']': case '{': case '}': case '"': case '\'':
      return true;
    default:
      return false;
  }
}

class Scan {
 public:
  Scan(std::string_view text, std::size_t max_depth) : t_(text), max_(max_depth) {}

  std::optional<TooDeep> run() {
    std::size_t table_depth = 0;
    while (!fault_ && i_ < t_.size()) {
      skip_space_lines_and_comments();
      if (i_ >= t_.size()) break;
      if (t_[i_] == '[') {
        table_depth = header();
      } else {
        key_value(table_depth);
      }
      skip_to_line_end();
    }
    return fault_;
  }

 private:
  bool at(std::string_view s) const { return t_.substr(i_).starts_with(s); }

  void skip_blanks() {
    while (i_ < t_.size() && is_blank(t_[i_])) ++i_;
  }

  void skip_comment() {
    while (i_ < t_.size() && t_[i_] != '\n') ++i_;
  }

  // Blanks, line ends and comments: between array items and statements.
  void skip_space_lines_and_comments() {
    while (i_ < t_.size()) {
      char c = t_[i_];
      if (is_blank(c) || c == '\r' || c == '\n') ++i_;
      else if (c == '#') skip_comment();
      else break;
    }
  }

  // Past the next line end; what is left on a statement's line is a
  // comment or an error the library reports.
  void skip_to_line_end() {
    while (i_ < t_.size()) {
      char c = t_[i_];
      if (c == '\n') {
        ++i_;
        return;
      }
      if (c == '"' || c == '\'') string();
      else ++i_;
    }
  }

  // A string of any of the four kinds, from its opening quote.
  void string() {
    const char q = t_[i_];
    const bool basic = q == '"';
    if (at(basic ? "\"\"\"" : "'''")) {
      const std::string_view close = basic ? "\"\"\"" : "'''";
      i_ += 3;
      while (i_ < t_.size()) {
        if (basic && t_[i_] == '\\') {
          i_ += 2;
        } else if (at(close)) {
          i_ += 3;
          // Up to two quotes more belong to the content.
          for (int k = 0; k < 2 && i_ < t_.size() && t_[i_] == q; ++k) ++i_;
          return;
        } else {
          ++i_;
        }
      }
      i_ = t_.size();
      return;
    }
    ++i_;
    while (i_ < t_.size()) {
      char c = t_[i_];
      if (c == '\n') return;  // unterminated: the library stops there
      if (basic && c == '\\') {
        i_ += 2;
        continue;
      }
      ++i_;
      if (c == q) return;
    }
    i_ = t_.size();
  }

  // A dotted key whose first part lies at depth `base` + 1; the number of
  // parts, and a fault at the first part past the bound.
  std::size_t key(std::size_t base) {
    std::size_t parts = 0;
    for (;;) {
      skip_blanks();
      const std::size_t start = i_;
      if (i_ < t_.size() && (t_[i_] == '"' || t_[i_] == '\'')) {
        string();
      } else {
        while (i_ < t_.size() && !ends_bare(t_[i_])) ++i_;
      }
      if (i_ == start) return parts;
      ++parts;
      if (base + parts > max_) {
        fault_ = TooDeep{start, i_ - start};
        return parts;
      }
      skip_blanks();
      if (i_ >= t_.size() || t_[i_] != '.') return parts;
      ++i_;
    }
  }

  // `[a.b]` or `[[a.b]]`: the depth of the keys below it.
  std::size_t header() {
    ++i_;
    const bool array = i_ < t_.size() && t_[i_] == '[';
    if (array) ++i_;
    const std::size_t start = i_;
    std::size_t depth = key(0);
    // The tables of an array of tables are a level below the array.
    if (array && !fault_ && ++depth > max_) fault_ = TooDeep{start, 1};
    return depth;
  }

  void key_value(std::size_t base) {
    const std::size_t start = i_;
    std::size_t parts = key(base);
    if (fault_) return;
    skip_blanks();
    if (i_ >= t_.size() || t_[i_] != '=') {
      if (i_ == start) ++i_;
      return;
    }
    ++i_;
    value(base + parts);
  }

  // A value that is itself a node at `depth`.
  void value(std::size_t depth) {
    skip_blanks();
    if (i_ >= t_.size()) return;
    if (depth > max_) {
      fault_ = TooDeep{i_, 1};
      return;
    }
    switch (t_[i_]) {
      case '"':
      case '\'':
        string();
        return;
      case '[':
        ++i_;
        while (!fault_ && i_ < t_.size()) {
          skip_space_lines_and_comments();
          if (i_ >= t_.size()) return;
          const char c = t_[i_];
          if (c == ']') {
            ++i_;
            return;
          }
          const std::size_t before = i_;
          if (c == ',') ++i_;
          else value(depth + 1);
          if (i_ == before) ++i_;
        }
        return;
      case '{':
        ++i_;
        while (!fault_ && i_ < t_.size()) {
          skip_space_lines_and_comments();
          if (i_ >= t_.size()) return;
          const char c = t_[i_];
          if (c == '}') {
            ++i_;
            return;
          }
          const std::size_t before = i_;
          if (c == ',') ++i_;
          else key_value(depth);
          if (i_ == before) ++i_;
        }
        return;
      default:
        // A number, boolean or date (which may hold a blank).
        while (i_ < t_.size()) {
          const char c = t_[i_];
          if (c == ',' || c == ']' || c == '}' || c == '#' || c == '\n' || c == '\r') return;
          if (c == '[' || c == '{' || c == '"' || c == '\'') return;
          ++i_;
        }
    }
  }

  std::string_view t_;
  std::size_t max_;
  std::size_t i_ = 0;
  std::optional<TooDeep> fault_;
};

}  // namespace

std::optional<TooDeep> find_too_deep(std::string_view text, std::size_t max_depth) {
  return Scan(text, max_depth).run();
}

}  // namespace nolva::config
