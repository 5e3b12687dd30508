// Themes: reading the TextMate format, styling scope stacks by the usual
// selector rules (the deepest, most specific match wins, the later rule on a
// tie; each of colour and font style separately) and walking a parsed line.
#include "panes/viewer/highlight/theme.hpp"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace nolva::panes::viewer::highlight {
namespace {

// Accepts "#RRGGBB" or "#RRGGBBAA" with hex digits of either case, and alpha defaults to 0xFF. For
// example, "#FF000080" gives r 255, g 0, b 0, a 128. Any other string, or a value that is not a
// string, gives nullopt.
std::optional<Rgba> parse_colour(const nlohmann::json& j) {
  if (!j.is_string()) return std::nullopt;
  const std::string s = j.get<std::string>();
  if (s.size() != 7 && s.size() != 9) return std::nullopt;
  if (s[0] != '#') return std::nullopt;
  unsigned v[4] = {0, 0, 0, 0xFF};
  // Pair i reads characters 1+2i and 2+2i, so the condition allows three pairs for length 7 and
  // four for length 9.
  for (std::size_t i = 0; i * 2 + 1 < s.size(); ++i) {
    unsigned x = 0;
    for (std::size_t k = 1 + i * 2; k < 3 + i * 2; ++k) {
      const char c = s[k];
      x *= 16;
      if (c >= '0' && c <= '9') x += unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') x += unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') x += unsigned(c - 'A' + 10);
      else return std::nullopt;
    }
    v[i] = x;
  }
  return Rgba{std::uint8_t(v[0]), std::uint8_t(v[1]), std::uint8_t(v[2]), std::uint8_t(v[3])};
}

// Words are split on single spaces and unknown words are ignored. An empty string gives None,
// which the caller still stores, so such a rule can clear a bold or italic style inherited from
// the parent.
FontStyle parse_font_style(const std::string& s) {
  FontStyle f = FontStyle::None;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t j = s.find(' ', i);
    if (j == std::string::npos) j = s.size();
    const std::string_view w(s.data() + i, j - i);
    if (w == "bold") f = f | FontStyle::Bold;
    if (w == "italic") f = f | FontStyle::Italic;
    if (w == "underline") f = f | FontStyle::Underline;
    i = j + 1;
  }
  return f;
}

// The `<=` makes the text after the last separator get visited, even when it is empty. Each piece
// is trimmed of spaces and tabs, and empty pieces are dropped, so " a,, b " split on ',' gives [a,
// b].
std::vector<std::string> split_words(std::string_view s, char sep) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i <= s.size();) {
    std::size_t j = s.find(sep, i);
    if (j == std::string_view::npos) j = s.size();
    std::string_view w = s.substr(i, j - i);
    while (!w.empty() && (w.front() == ' ' || w.front() == '\t')) w.remove_prefix(1);
    while (!w.empty() && (w.back() == ' ' || w.back() == '\t')) w.remove_suffix(1);
    if (!w.empty()) out.emplace_back(w);
    i = j + 1;
  }
  return out;
}

// "a b, c - d" -> [[a, b], [c]]: exclusions are left out.
std::vector<std::vector<std::string>> parse_selectors(std::string_view text) {
  std::vector<std::vector<std::string>> out;
  for (const auto& alt : split_words(text, ',')) {
    std::string_view a = alt;
    // Only the first " -" cuts the text; a hyphen inside a scope name, with no space before it, is
    // kept.
    if (auto minus = a.find(" -"); minus != std::string_view::npos) a = a.substr(0, minus);
    auto path = split_words(a, ' ');
    if (!path.empty()) out.push_back(std::move(path));
  }
  return out;
}

std::vector<std::string> segments_of(const std::string& s) { return split_words(s, '.'); }

}  // namespace

std::expected<Theme, std::string> parse_theme(std::string_view text) {
  const auto bad = [](const char* why) {
    return std::unexpected(std::string("The theme is not a TextMate theme: ") + why + ".");
  };
  try {
    const auto j = nlohmann::json::parse(text);
    if (!j.is_object()) return bad("it is not an object");
    Theme t;
    t.name = j.value("name", "");
    auto settings = j.find("settings");
    if (settings == j.end() || !settings->is_array()) return bad("it has no settings list");
    for (const auto& item : *settings) {
      if (!item.is_object()) continue;
      auto s = item.find("settings");
      if (s == item.end() || !s->is_object()) continue;
      // An item without "scope" sets the theme's own colours, and a later such item overrides an
      // earlier one.
      auto scope = item.find("scope");
      if (scope == item.end()) {
        // The global settings: the text's own colours.
        if (auto fg = s->find("foreground"); fg != s->end()) t.foreground = parse_colour(*fg);
        // A key that is present but holds an unreadable colour resets the value to empty rather
        // than leaving it unset.
        if (auto bg = s->find("background"); bg != s->end()) t.background = parse_colour(*bg);
        continue;
      }
      ThemeRule rule;
      // A scope of any type other than a string or an array of strings leaves the selectors empty,
      // and the rule is then dropped below.
      if (scope->is_string()) {
        rule.selectors = parse_selectors(scope->get<std::string>());
      } else if (scope->is_array()) {
        for (const auto& one : *scope)
          if (one.is_string())
            for (auto& sel : parse_selectors(one.get<std::string>())) rule.selectors.push_back(std::move(sel));
      }
      if (auto fg = s->find("foreground"); fg != s->end()) rule.foreground = parse_colour(*fg);
      if (auto bg = s->find("background"); bg != s->end()) rule.background = parse_colour(*bg);
      if (auto fs = s->find("fontStyle"); fs != s->end() && fs->is_string())
        rule.font_style = parse_font_style(fs->get<std::string>());
      if (!rule.selectors.empty()) t.rules.push_back(std::move(rule));
    }
    return t;
  } catch (const nlohmann::json::exception&) {
    // Every nlohmann exception thrown inside the try ends here, including those from reading a
    // value as well as those from parsing.
    return bad("it is not valid JSON");
  }
}

// Selectors by the first segment of their last element, so a push looks only
// at the rules that can match the scope pushed.
struct Highlighter::Index {
  struct Selector {
    // This is the rule's position in theme.rules, which match_style compares to let the later rule
    // win a tie.
    std::size_t rule = 0;
    std::vector<std::vector<std::string>> path;  // elements, each its segments
  };
  // Looked up by a scope's segment without making a string of it.
  struct Hash {
    using is_transparent = void;
    // Together with std::equal_to<>, this lets by_head.find take a string_view without building a
    // std::string.
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::vector<Selector>, Hash, std::equal_to<>> by_head;

  // The pushes worked out so far, by the path below, the scope pushed and
  // the style around it: the same few come back on every line. Bounded; the
  // highlighter is shared between threads.
  struct PushKey {
    // Entries under one key are told apart by their parent style, which known_push compares.
    ScopePathId below;
    Scope scope;
    friend bool operator==(const PushKey&, const PushKey&) = default;
  };
  struct PushHash {
    std::size_t operator()(const PushKey& k) const noexcept {
      return std::size_t((k.below * 0x9E3779B97F4A7C15u) ^ k.scope);
    }
  };
  // Once the map holds this many keys, remember_push empties it whole before adding the next one.
  static constexpr std::size_t kMostPushes = 16384;
  mutable std::mutex mutex;
  mutable std::unordered_map<PushKey, std::vector<std::pair<HighlightStyle, Pushed>>, PushHash> pushes;
};

Highlighter::Highlighter(const Theme& theme) : theme_(&theme) {
  // A missing global colour becomes 0,0,0,0, which has alpha 0, unlike Rgba's default alpha of
  // 0xFF.
  default_.foreground = theme.foreground.value_or(Rgba{0, 0, 0, 0});
  default_.background = theme.background.value_or(Rgba{0, 0, 0, 0});
  auto index = std::make_shared<Index>();
  for (std::size_t r = 0; r < theme.rules.size(); ++r) {
    for (const auto& sel : theme.rules[r].selectors) {
      Index::Selector s{r, {}};
      for (const auto& el : sel) s.path.push_back(segments_of(el));
      // Paths from parse_selectors are never empty, so back() is valid. An element made only of
      // dots has no segments and cannot be filed by a head, so that selector is skipped.
      if (s.path.back().empty()) continue;
      // "source string.quoted" is filed under "string", the first segment of its last element.
      index->by_head[s.path.back().front()].push_back(std::move(s));
    }
  }
  index_ = std::move(index);
}

namespace {

// The element is a prefix by whole segments: [string] matches "string.quoted" but not
// "stringy.quoted".
bool element_matches(const std::vector<std::string>& el, Scope scope) {
  const auto& segs = scope_segments(scope);
  if (el.size() > segs.size()) return false;
  for (std::size_t i = 0; i < el.size(); ++i)
    if (segs[i] != el[i]) return false;
  return true;
}

}  // namespace

HighlightStyle Highlighter::style_for(const std::vector<Scope>& path, const HighlightStyle& parent) const {
  ScopePathId below = kEmptyScopePath;
  // The path number of every scope but the last is built up from the empty path, so push can
  // consult the cache.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) below = scope_path_push(below, path[i]);
  if (path.empty()) return parent;
  return push(below, path.back(), parent, [&]() -> const std::vector<Scope>& { return path; }).style;
}

std::optional<Highlighter::Pushed> Highlighter::known_push(ScopePathId below, Scope scope,
                                                           const HighlightStyle& parent) const {
  // One lock guards the whole cache, which threads share.
  std::lock_guard lock(index_->mutex);
  if (auto it = index_->pushes.find({below, scope}); it != index_->pushes.end())
    for (const auto& [around, pushed] : it->second)
      if (around == parent) return pushed;
  return std::nullopt;
}

Highlighter::Pushed Highlighter::remember_push(ScopePathId below, Scope scope, const HighlightStyle& parent,
                                               const std::vector<Scope>& path) const {
  // The style is worked out before the lock is taken, so two threads that miss the same key may
  // both append an entry; known_push returns the first one whose parent matches.
  const Pushed out{scope_path_push(below, scope), match_style(path, parent)};
  std::lock_guard lock(index_->mutex);
  if (index_->pushes.size() >= Index::kMostPushes) index_->pushes.clear();
  index_->pushes[{below, scope}].emplace_back(parent, out);
  return out;
}

HighlightStyle Highlighter::match_style(const std::vector<Scope>& path, const HighlightStyle& parent) const {
  // The result starts from the parent, so any property that no matching rule sets is inherited.
  HighlightStyle out = parent;
  if (path.empty()) return out;
  const Scope top = path.back();
  const auto& segs = scope_segments(top);
  if (segs.empty()) return out;
  // Only selectors whose last element begins with the top scope's first segment are scored.
  auto it = index_->by_head.find(std::string_view(segs.front()));
  if (it == index_->by_head.end()) return out;
  // Scores: the last element's segments, then each earlier element's depth
  // and segments; longer matching paths rank higher on a tie.
  std::vector<int> best_fg, best_bg, best_fs, score;
  std::size_t fg_rule = 0, bg_rule = 0, fs_rule = 0;
  bool has_fg = false, has_bg = false, has_fs = false;
  for (const auto& sel : it->second) {
    if (!element_matches(sel.path.back(), top)) continue;
    // For example, with the path [source.cpp, string.quoted.double], the selector "string.quoted"
    // scores [2] and "source string.quoted" scores [2, 0, 1]. Vectors compare lexicographically,
    // so the longer selector wins.
    score.assign(1, int(sel.path.back().size()));
    std::size_t depth = path.size() - 1;
    bool ok = true;
    // Earlier elements are searched downward from just below the top, each one below the scope
    // matched before it, so the order is kept. An element that is never found rejects the
    // selector.
    for (std::size_t e = sel.path.size() - 1; e-- > 0 && ok;) {
      ok = false;
      while (depth-- > 0) {
        if (element_matches(sel.path[e], path[depth])) {
          score.push_back(int(depth));
          score.push_back(int(sel.path[e].size()));
          ok = true;
          break;
        }
      }
    }
    if (!ok) continue;
    const ThemeRule& rule = theme_->rules[sel.rule];
    // A higher score wins, and on an equal score a rule with the same or a later index wins.
    auto better = [&](bool has, const std::vector<int>& best, std::size_t best_rule) {
      return !has || best < score || (best == score && best_rule <= sel.rule);
    };
    // Each property is chosen on its own, so a rule that sets no foreground does not block another
    // rule's foreground.
    if (rule.foreground && better(has_fg, best_fg, fg_rule)) {
      best_fg = score, fg_rule = sel.rule, has_fg = true;
      out.foreground = *rule.foreground;
    }
    if (rule.background && better(has_bg, best_bg, bg_rule)) {
      best_bg = score, bg_rule = sel.rule, has_bg = true;
      out.background = *rule.background;
    }
    if (rule.font_style && better(has_fs, best_fs, fs_rule)) {
      best_fs = score, fs_rule = sel.rule, has_fs = true;
      out.font_style = *rule.font_style;
    }
  }
  return out;
}

std::vector<Scope> HighlightState::path() const {
  std::vector<Scope> out;
  for (const Level& l : levels.values()) out.push_back(l.scope);
  return out;
}

std::vector<HighlightPiece> highlight_pieces(const Highlighter& highlighter, HighlightState& state,
                                             const ScopeOps& ops, std::size_t length) {
  // The line works on its own copy; unchanged levels stay shared.
  std::vector<HighlightState::Level> levels = state.levels.values();
  // This buffer is reused across pushes and filled only by the lambda on a cache miss.
  std::vector<Scope> path;  // made only when a style must be worked out
  std::vector<HighlightPiece> pieces;
  std::size_t last = 0;
  auto current = [&] { return levels.empty() ? highlighter.default_style() : levels.back().style; };
  // Text up to `until`, clamped to the line length, takes the current style. An empty range is
  // skipped, and a piece adjoining the previous one with an equal style extends it. For example,
  // with a push at 3, a pop at 7 and length 10, a pushed style equal to the default gives the
  // single piece [0,10).
  auto emit = [&](std::size_t until) {
    until = std::min(until, length);
    if (until <= last) return;
    const HighlightStyle s = current();
    if (!pieces.empty() && pieces.back().style == s && pieces.back().end == last)
      pieces.back().end = until;
    else
      pieces.push_back({s, last, until});
    last = until;
  };
  for (const ScopeOp& op : ops) {
    emit(op.position);
    if (op.kind == ScopeOp::Kind::Push) {
      const ScopePathId below = levels.empty() ? kEmptyScopePath : levels.back().path;
      const auto pushed = highlighter.push(below, op.scope, current(), [&]() -> const std::vector<Scope>& {
        path.clear();
        for (const auto& l : levels) path.push_back(l.scope);
        path.push_back(op.scope);
        return path;
      });
      levels.push_back({op.scope, pushed.style, pushed.path});
    } else {
      // A pop removes op.count levels, but never more than the stack holds.
      levels.resize(levels.size() - std::min<std::size_t>(op.count, levels.size()));
    }
  }
  emit(length);
  // Writing the levels back through with_values keeps frames shared with the previous state where
  // the levels are unchanged.
  state.levels = state.levels.with_values(levels);
  return pieces;
}

}  // namespace nolva::panes::viewer::highlight
