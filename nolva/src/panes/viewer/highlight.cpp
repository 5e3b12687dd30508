// The highlighter as the views use it: assets built once, syntax lookups,
// whole texts and single lines turned into spans, with plain text wherever
// highlighting cannot or should not run.
#include "panes/viewer/highlight.hpp"

#include <algorithm>

#include <utf8proc.h>

#include <unordered_map>

#include "panes/viewer/highlight/grammar.hpp"
#include "panes/viewer/highlight/pack.hpp"
#include "platform/path_text.hpp"
#include "text.hpp"

namespace nolva::panes::viewer {
namespace {

using namespace highlight;

// The theme of that exact name from the pack, if it has one and it reads.
std::optional<Theme> take_theme(const Pack& pack, std::string_view name) {
  for (const auto& [n, piece] : pack.themes) {
    if (n != name) continue;
    if (auto raw = inflate_piece(pack, piece))
      if (auto t = parse_theme(*raw)) return std::move(*t);
  }
  return std::nullopt;
}

}  // namespace

HighlightAssets build_highlight_assets(std::span<const unsigned char> bytes) {
  auto pack = open_pack(bytes);
  if (!pack) return HighlightAssets{SyntaxSet({}, nullptr), Theme{}, Theme{}};
  auto first = [&](std::string_view a, std::string_view b) {
    if (auto t = take_theme(*pack, a)) return std::move(*t);
    if (auto t = take_theme(*pack, b)) return std::move(*t);
    return Theme{};
  };
  Theme dark = first("base16-ocean.dark", "base16-eighties.dark");
  Theme light = first("InspiredGitHub", "Solarized (light)");
  auto syntaxes = pack->syntaxes;
  auto library = std::make_shared<GrammarLibrary>(std::move(*pack));
  return HighlightAssets{SyntaxSet(std::move(syntaxes), std::move(library)), std::move(dark),
                         std::move(light)};
}

namespace {

// Splits at every line feed: "a\n" gives "a" and "", "" gives "".
template <typename F>
void for_each_line(std::string_view text, F&& f) {
  for (std::size_t start = 0;;) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      f(text.substr(start));
      return;
    }
    f(text.substr(start, nl - start));
    start = nl + 1;
  }
}

std::size_t line_count(std::string_view text) { return std::size_t(std::ranges::count(text, '\n')) + 1; }

bool is_white_space(utf8proc_int32_t c) {
  // The White_Space property.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The first white-space-separated word of a text.
std::string_view first_word(std::string_view s) {
  std::size_t begin = std::string_view::npos, i = 0;
  while (i < s.size()) {
    utf8proc_int32_t c = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              utf8proc_ssize_t(s.size() - i), &c);
    const std::size_t len = n > 0 ? std::size_t(n) : 1;
    const bool space = n > 0 && is_white_space(c);
    if (begin == std::string_view::npos) {
      if (!space) begin = i;
    } else if (space) {
      return s.substr(begin, i - begin);
    }
    i += len;
  }
  return begin == std::string_view::npos ? std::string_view() : s.substr(begin);
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    utf8proc_int32_t c = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              utf8proc_ssize_t(s.size() - i), &c);
    if (n <= 0) return false;
    i += std::size_t(n);
  }
  return true;
}

HighlightedLine plain_line(std::string_view line) { return {tui::Span(std::string(line))}; }

}  // namespace

const HighlightAssets& load_highlight_assets() {
  // Never freed: taking apart thousands of rules and compiled patterns as
  // the process ends is work nobody waits for.
  static const HighlightAssets& assets = *new HighlightAssets(build_highlight_assets(highlight::embedded_pack()));
  return assets;
}

Syntax syntax_for_token(std::string_view info) {
  std::string_view word = first_word(info);
  // "rust,ignore": the attributes after a comma are not the language.
  word = word.substr(0, word.find(','));
  if (word.empty()) return nullptr;
  return load_highlight_assets().syntaxes.find_by_token(word);
}

Syntax syntax_for_path(const std::filesystem::path& path, std::string_view text) {
  const auto& set = load_highlight_assets().syntaxes;
  const std::string name = platform::path_to_utf8(path.filename());
  const std::size_t dot = name.rfind('.');
  // A name whose only dot leads it (".bashrc") has no extension.
  if (dot != std::string::npos && dot > 0) {
    const std::string_view ext = std::string_view(name).substr(dot + 1);
    if (valid_utf8(ext))
      if (auto s = set.find_by_extension(ext)) return s;
  }
  const std::string_view first_line = text.substr(0, text.find('\n'));
  if (!name.empty() && valid_utf8(name))
    if (auto s = set.find_by_extension(name)) {
      // A script that happens to be named like a format (`psql` in Perl, a
      // `service` in shell) is what its #! line says it is.
      if (first_line.starts_with("#!"))
        if (auto by_line = set.find_by_first_line(first_line)) return by_line;
      return s;
    }
  return set.find_by_first_line(first_line);
}

SyntaxTheme make_syntax_theme(Syntax syntax, bool light) {
  // A highlighter indexes its theme's rules; the two themes live as long as
  // the process, so each is indexed once and its highlighter shared.
  static const Highlighter dark(load_highlight_assets().dark);
  static const Highlighter light_one(load_highlight_assets().light);
  return SyntaxTheme{light ? light_one : dark, syntax};
}

LineHighlighter new_line_highlighter(const SyntaxTheme& theme) {
  LineHighlighter h;
  if (theme.syntax != nullptr) h.parse.grammar = load_highlight_assets().syntaxes.grammar(*theme.syntax);
  return h;
}

HighlightedLine highlight_line(const SyntaxTheme& theme, LineHighlighter& state, std::string_view line) {
  if (line.size() > kHighlightLineLimit) return plain_line(line);
  std::string with_feed;
  with_feed.reserve(line.size() + 1);
  with_feed.append(line);
  with_feed.push_back('\n');
  ScopeOps ops;
  const auto parsed = parse_line(state.parse, with_feed, ops);
  // The scope stack follows the parser even on a refused line, so that the
  // two stay in step for the lines after it.
  const auto pieces = highlight_pieces(theme.highlighter, state.highlight, ops, with_feed.size());
  if (!parsed) return plain_line(line);
  HighlightedLine spans;
  for (const auto& piece : pieces)
    if (auto span = span_from_highlight(piece.style, std::string_view(with_feed).substr(piece.begin, piece.end - piece.begin)))
      spans.push_back(std::move(*span));
  return spans;
}

std::optional<tui::Span> span_from_highlight(const HighlightStyle& style, std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  tui::Style s;
  // A theme without a text colour leaves the terminal's own.
  if (style.foreground != Rgba{0, 0, 0, 0})
    s.fg = tui::Color::rgb(style.foreground.r, style.foreground.g, style.foreground.b);
  if (has(style.font_style, FontStyle::Bold)) s.add_modifier |= tui::Modifier::Bold;
  if (has(style.font_style, FontStyle::Italic)) s.add_modifier |= tui::Modifier::Italic;
  if (has(style.font_style, FontStyle::Underline)) s.add_modifier |= tui::Modifier::Underlined;
  return tui::Span(std::string(text), s);
}

HighlightedText plain_lines(std::string_view text, const tui::Style& style) {
  HighlightedText out;
  out.reserve(line_count(text));
  for_each_line(text, [&](std::string_view line) { out.push_back({tui::Span(expand_tabs(line), style)}); });
  return out;
}

HighlightedText highlight_text(std::string_view text, Syntax syntax, bool light) {
  if (!highlights_text(text, syntax)) return plain_lines(text);
  const SyntaxTheme theme = make_syntax_theme(syntax, light);
  LineHighlighter state = new_line_highlighter(theme);
  HighlightedText out;
  out.reserve(line_count(text));
  for_each_line(text, [&](std::string_view line) { out.push_back(highlight_line(theme, state, expand_tabs(line))); });
  return out;
}

// Named, not anonymous: LineMemo::Table keeps these.
namespace line_memo {

// A line as met: its syntax and theme, the states before it and its text
// (tabs not yet expanded).
struct MemoKey {
  Syntax syntax = nullptr;
  bool light = false;
  LineHighlighter before;
  std::string line;
  friend bool operator==(const MemoKey&, const MemoKey&) = default;
};

struct MemoLine {
  HighlightedLine spans;
  LineHighlighter after;
};

struct MemoKeyHash {
  static std::size_t mix(std::size_t h, std::size_t v) { return (h ^ v) * 0x100000001B3u; }

  std::size_t operator()(const MemoKey& k) const noexcept {
    std::size_t h = std::hash<std::string>{}(k.line);
    h = mix(h, std::hash<const void*>{}(k.syntax));
    h = mix(h, std::size_t(k.light) | std::size_t(k.before.parse.first_line) << 1);
    k.before.parse.stack.for_each([&](const highlight::StackFrame& f) {
      h = mix(h, f.rule);
      h = mix(h, f.content_scope);
      if (!f.end_source.empty()) h = mix(h, std::hash<std::string>{}(f.end_source));
    });
    k.before.highlight.levels.for_each([&](const HighlightState::Level& l) { h = mix(h, l.scope); });
    return h;
  }
};

}  // namespace line_memo

using line_memo::MemoKey;
using line_memo::MemoKeyHash;
using line_memo::MemoLine;

namespace {

// What an entry costs beyond the table's own bookkeeping, roughly.
std::size_t memo_bytes(const MemoKey& key, const MemoLine& line) {
  std::size_t n = sizeof(MemoKey) + sizeof(MemoLine) + key.line.size();
  for (const auto& span : line.spans) n += sizeof(tui::Span) + span.content.size();
  return n;
}

}  // namespace

struct LineMemo::Table {
  std::unordered_map<MemoKey, MemoLine, MemoKeyHash> lines;
  std::size_t bytes = 0;
};

LineMemo::LineMemo() : table_(std::make_unique<Table>()) {}
LineMemo::~LineMemo() = default;

HighlightedText highlight_text(std::string_view text, Syntax syntax, bool light, LineMemo& memo,
                               const std::atomic<bool>* given_up) {
  if (!highlights_text(text, syntax)) return plain_lines(text);
  const SyntaxTheme theme = make_syntax_theme(syntax, light);
  LineHighlighter state = new_line_highlighter(theme);
  LineMemo::Table& table = *memo.table_;
  HighlightedText out;
  MemoKey key{syntax, light, {}, {}};
  for_each_line(text, [&](std::string_view line) {
    if (given_up != nullptr && given_up->load(std::memory_order_relaxed)) return;
    key.before = state;
    key.line.assign(line);
    if (auto hit = table.lines.find(key); hit != table.lines.end()) {
      out.push_back(hit->second.spans);
      state = hit->second.after;
      return;
    }
    out.push_back(highlight_line(theme, state, expand_tabs(line)));
    MemoLine kept{out.back(), state};
    const std::size_t bytes = memo_bytes(key, kept);
    if (table.bytes + bytes > kLineMemoBytes) return;
    table.bytes += bytes;
    table.lines.emplace(key, std::move(kept));
  });
  return out;
}

}  // namespace nolva::panes::viewer
