// Highlighting themes in the TextMate theme format: their colours and scope
// rules, the style a scope stack gets from them, and the walk that turns a
// parsed line into styled pieces. Parsing lines is not here.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panes/viewer/highlight/scope.hpp"
#include "panes/viewer/highlight/scope_path.hpp"
#include "panes/viewer/highlight/shared_stack.hpp"

namespace nolva::panes::viewer::highlight {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0xFF;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

enum class FontStyle : std::uint8_t { None = 0, Bold = 1, Italic = 2, Underline = 4 };
constexpr FontStyle operator|(FontStyle a, FontStyle b) {
  return FontStyle(std::uint8_t(a) | std::uint8_t(b));
}
constexpr bool has(FontStyle set, FontStyle f) { return (std::uint8_t(set) & std::uint8_t(f)) != 0; }

// The style of one piece of highlighted text.
struct HighlightStyle {
  Rgba foreground;
  Rgba background;
  FontStyle font_style = FontStyle::None;
  friend bool operator==(const HighlightStyle&, const HighlightStyle&) = default;
};

// One element of a scope selector path: a scope prefix ("string.quoted").
// A selector matches a stack when its last element matches a scope of the
// stack and the elements before it match scopes further down, in order.
struct ThemeRule {
  std::vector<std::vector<std::string>> selectors;  // alternatives, each a path of prefixes
  std::optional<Rgba> foreground;
  std::optional<Rgba> background;
  std::optional<FontStyle> font_style;
};

struct Theme {
  std::string name;
  std::optional<Rgba> foreground;
  std::optional<Rgba> background;
  std::vector<ThemeRule> rules;
};

// Reads a theme in the TextMate format (its JSON form). Errors are sentences.
std::expected<Theme, std::string> parse_theme(std::string_view json);

// The scope stack of a highlighted text and the style of every level of it;
// copied at the cost of a reference.
struct HighlightState {
  struct Level {
    Scope scope = kNoScope;
    HighlightStyle style;  // the style inside this scope and those below it
    ScopePathId path = kEmptyScopePath;  // the scopes up to this one; not compared, as
                                         // one path may be numbered twice
    friend bool operator==(const Level& a, const Level& b) {
      return a.scope == b.scope && a.style == b.style;
    }
  };
  SharedStack<Level> levels;
  // The scopes, outermost first.
  std::vector<Scope> path() const;
  friend bool operator==(const HighlightState&, const HighlightState&) = default;
};

// A piece of a line: its style and its byte range.
struct HighlightPiece {
  HighlightStyle style;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Styles scope stacks for one theme. Holds the theme by reference; the theme
// outlives it (themes live in the process's assets).
class Highlighter {
public:
  explicit Highlighter(const Theme& theme);
  HighlightStyle default_style() const { return default_; }
  // The style of `path` whose last scope was just pushed over `parent`.
  HighlightStyle style_for(const std::vector<Scope>& path, const HighlightStyle& parent) const;
  // `scope` pushed over the path numbered `below`, whose style is `parent`:
  // the number of the path it makes and its style, the path itself worked
  // out by `path_of` only when the style is not known yet. A push costs one
  // look-up, not a walk of the stack.
  struct Pushed {
    ScopePathId path = kEmptyScopePath;
    HighlightStyle style;
  };
  template <typename F>
  Pushed push(ScopePathId below, Scope scope, const HighlightStyle& parent, F&& path_of) const {
    if (auto known = known_push(below, scope, parent)) return *known;
    return remember_push(below, scope, parent, path_of());
  }
  const Theme& theme() const { return *theme_; }

  struct Index;

private:
  std::optional<Pushed> known_push(ScopePathId below, Scope scope, const HighlightStyle& parent) const;
  Pushed remember_push(ScopePathId below, Scope scope, const HighlightStyle& parent,
                       const std::vector<Scope>& path) const;
  HighlightStyle match_style(const std::vector<Scope>& path, const HighlightStyle& parent) const;

  const Theme* theme_;
  HighlightStyle default_;
  std::shared_ptr<const Index> index_;
};

// Applies `ops` of a line of `length` bytes to `state` and returns the pieces.
std::vector<HighlightPiece> highlight_pieces(const Highlighter& highlighter, HighlightState& state,
                                             const ScopeOps& ops, std::size_t length);

}  // namespace nolva::panes::viewer::highlight
