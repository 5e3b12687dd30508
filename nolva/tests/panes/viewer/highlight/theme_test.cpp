/*
 * Parses a TextMate-style JSON theme and checks how a Highlighter picks a style for a stack of
 * scopes. The rules in kTheme are built so that each case in the first test has one winner,
 * decided by prefix length, then path length, then the depth of the matched element, then rule
 * order on a tie. The second test drives highlight_pieces with push and pop operations at byte
 * positions. It checks the coloured ranges and the state left afterwards. The last test checks
 * that malformed theme texts are refused with one fixed message prefix.
 */
#include "panes/viewer/highlight/theme.hpp"

#include <gtest/gtest.h>

namespace nolva::panes::viewer::highlight {
namespace {

// The first entry has no scope, so its colours become the theme defaults. A comma-separated string
// or an array gives one rule several selectors. The last entry's foreground is not a hex colour,
// so only its font style is expected to apply.
const char* kTheme = R"json({
  "name": "Test",
  "settings": [
    {"settings": {"foreground": "#010101", "background": "#020202"}},
    {"scope": "string", "settings": {"foreground": "#100000"}},
    {"scope": "string.quoted", "settings": {"foreground": "#200000", "fontStyle": "bold"}},
    {"scope": "source.y string", "settings": {"foreground": "#300000"}},
    {"scope": ["comment", "meta.doc comment"], "settings": {"foreground": "#400000", "fontStyle": "italic underline"}},
    {"scope": "meta.doc comment", "settings": {"foreground": "#500000"}},
    {"scope": "keyword, storage.type", "settings": {"foreground": "#600000", "background": "#ff00ff"}},
    {"scope": "keyword", "settings": {"foreground": "#700000"}},
    {"scope": "bad", "settings": {"foreground": "red", "fontStyle": "bold"}}
  ]
})json";

// The style at the top of a stack of scope names.
HighlightStyle style_of(const Highlighter& h, std::vector<std::string> names) {
  // The path is built one scope at a time, and each style is fed back in as the parent of the
  // next, so a scope with no matching rule inherits what the level below chose. With no names, the
  // default style comes back unchanged.
  std::vector<Scope> path;
  HighlightStyle s = h.default_style();
  for (const auto& n : names) {
    path.push_back(intern_scope(n));
    s = h.style_for(path, s);
  }
  return s;
}

TEST(Theme, SelectorsBySpecificityThenOrder) {
  auto theme = parse_theme(kTheme);
  ASSERT_TRUE(theme.has_value()) << theme.error();
  EXPECT_EQ(theme->name, "Test");
  EXPECT_EQ(theme->foreground, (Rgba{1, 1, 1, 0xFF}));
  const Highlighter h(*theme);
  // Trace of the source.y, string.quoted case: 'string.quoted' matches the deepest element with a
  // longer prefix and beats 'source.y string', whose deepest match is only 'string', so the
  // foreground is 0x20 and the font is bold.
  struct Case {
    std::vector<std::string> stack;
    Rgba fg;
    FontStyle font;
  } cases[] = {
      {{}, {1, 1, 1, 0xFF}, FontStyle::None},
      {{"source.x"}, {1, 1, 1, 0xFF}, FontStyle::None},
      {{"source.x", "string.unquoted"}, {0x10, 0, 0, 0xFF}, FontStyle::None},
      {{"source.x", "string.quoted.double"}, {0x20, 0, 0, 0xFF}, FontStyle::Bold},  // longer prefix
      {{"source.y", "string.unquoted"}, {0x30, 0, 0, 0xFF}, FontStyle::None},       // longer path
      {{"source.y", "string.quoted"}, {0x20, 0, 0, 0xFF}, FontStyle::Bold},          // deeper element first
      {{"source.x", "string.quoted", "constant.x"}, {0x20, 0, 0, 0xFF}, FontStyle::Bold},  // inherited
      {{"source.x", "stringy"}, {1, 1, 1, 0xFF}, FontStyle::None},                   // whole segments only
      {{"comment.line"}, {0x40, 0, 0, 0xFF}, FontStyle::Italic | FontStyle::Underline},
      {{"meta.doc", "comment.block"}, {0x50, 0, 0, 0xFF}, FontStyle::Italic | FontStyle::Underline},
      {{"keyword.control"}, {0x70, 0, 0, 0xFF}, FontStyle::None},                    // later rule on a tie
      {{"storage.type.int"}, {0x60, 0, 0, 0xFF}, FontStyle::None},
      {{"bad"}, {1, 1, 1, 0xFF}, FontStyle::Bold},                                    // bad colour ignored
  };
  // Failures print the stack depth so that the cases can be told apart.
  for (const auto& c : cases) {
    const auto s = style_of(h, c.stack);
    EXPECT_EQ(s.foreground, c.fg) << c.stack.size();
    EXPECT_EQ(s.font_style, c.font) << c.stack.size();
  }
}

TEST(Theme, PiecesFollowTheOperations) {
  auto theme = parse_theme(kTheme);
  const Highlighter h(*theme);
  HighlightState state;
  // Offsets are byte positions in an 8-byte line. Each piece should be a maximal run of one style,
  // so the gap between the pop at 5 and the push at 6 returns to the default colour.
  const Scope src = intern_scope("source.x"), str = intern_scope("string.quoted"), kw = intern_scope("keyword");
  // "a 'b' c": string from 2 to 5, keyword at 6.
  const ScopeOps ops = {{0, ScopeOp::Kind::Push, src, 1},
                        {2, ScopeOp::Kind::Push, str, 1},
                        {5, ScopeOp::Kind::Pop, kNoScope, 1},
                        {6, ScopeOp::Kind::Push, kw, 1},
                        {7, ScopeOp::Kind::Pop, kNoScope, 1}};
  const auto pieces = highlight_pieces(h, state, ops, 8);
  struct Want {
    std::size_t begin, end;
    Rgba fg;
  } want[] = {{0, 2, {1, 1, 1, 0xFF}}, {2, 5, {0x20, 0, 0, 0xFF}}, {5, 6, {1, 1, 1, 0xFF}},
              {6, 7, {0x70, 0, 0, 0xFF}}, {7, 8, {1, 1, 1, 0xFF}}};
  ASSERT_EQ(pieces.size(), std::size(want));
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(pieces[i].begin, want[i].begin);
    EXPECT_EQ(pieces[i].end, want[i].end);
    EXPECT_EQ(pieces[i].style.foreground, want[i].fg);
  }
  // The push of source.x is never popped in this line, so it stays in the state for the next call.
  EXPECT_EQ(state.path(), std::vector<Scope>{src});
  // Pushes that change nothing leave one piece.
  HighlightState again;
  // Neither source.x nor meta.x matches a rule, so the neighbouring runs share one style and merge
  // into a single piece covering 0 to 6.
  EXPECT_EQ(highlight_pieces(h, again, {{0, ScopeOp::Kind::Push, src, 1}, {3, ScopeOp::Kind::Push, intern_scope("meta.x"), 1}}, 6).size(), 1u);
  // More pops than pushes are ignored rather than trusted.
  HighlightState empty;
  // A pop count of 3 on an empty state must neither abort nor leave anything on the path.
  EXPECT_NO_FATAL_FAILURE(highlight_pieces(h, empty, {{0, ScopeOp::Kind::Pop, kNoScope, 3}}, 1));
  EXPECT_TRUE(empty.path().empty());
}

TEST(Theme, RefusedThemes) {
  // The texts are empty, not an object, without settings, with non-array settings, cut short, and
  // not JSON. All of them must carry the same message prefix.
  for (const char* bad : {"", "[]", "{\"name\": \"x\"}", "{\"settings\": 3}", "{\"settings\": [", "nonsense"}) {
    auto t = parse_theme(bad);
    ASSERT_FALSE(t.has_value()) << bad;
    EXPECT_TRUE(t.error().starts_with("The theme is not a TextMate theme: ")) << t.error();
  }
}

}  // namespace
}  // namespace nolva::panes::viewer::highlight
