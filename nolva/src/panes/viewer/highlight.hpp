// Syntax highlighting for the files view, the editor and markdown code
// blocks: the process-wide grammars and themes, choosing a syntax, and
// highlighting a whole text or one line at a time. Never fails: whatever
// cannot be highlighted comes back plain. The engine lives in highlight/.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "panes/viewer/highlight/parse_state.hpp"
#include "panes/viewer/highlight/syntax_set.hpp"
#include "panes/viewer/highlight/theme.hpp"
#include "tui/text.hpp"

namespace nolva::panes::viewer {

using highlight::HighlightState;
using highlight::HighlightStyle;
using highlight::ParseState;
using highlight::SyntaxReference;

// A syntax of the assets' set, or none (null). Valid for the whole process.
using Syntax = const SyntaxReference*;

// The syntax set and the two highlighting themes, built once per process.
struct HighlightAssets {
  highlight::SyntaxSet syntaxes;
  highlight::Theme dark;
  highlight::Theme light;
};

// A line of highlighted text is a list of spans; a text is a list of lines.
using HighlightedLine = std::vector<tui::Span>;
using HighlightedText = std::vector<HighlightedLine>;

// The highlighter of one theme paired with one syntax.
struct SyntaxTheme {
  highlight::Highlighter highlighter;
  Syntax syntax = nullptr;
};

// The state carried from one line to the next; copy it to keep a checkpoint.
struct LineHighlighter {
  ParseState parse;
  HighlightState highlight;
  friend bool operator==(const LineHighlighter&, const LineHighlighter&) = default;
};

inline constexpr std::size_t kHighlightTextLimit = 65536;
inline constexpr std::size_t kHighlightLineLimit = 4096;

// The assets, built on the first call (concurrent first callers wait for it).
const HighlightAssets& load_highlight_assets();

// Assets built from a pack of grammars and themes: the dark theme is
// "base16-ocean.dark", else "base16-eighties.dark", the light one
// "InspiredGitHub", else "Solarized (light)", each else an empty theme.
// load_highlight_assets builds them once from the pack stored in the program.
HighlightAssets build_highlight_assets(std::span<const unsigned char> pack);

// The syntax for a fence info string: its first word up to any comma, by
// token then extension.
Syntax syntax_for_token(std::string_view info);

// The syntax for a file: by extension, by whole file name, then by the first
// line of its text. A file found by its whole name that starts with a #!
// line the table knows takes that line's syntax.
Syntax syntax_for_path(const std::filesystem::path& path, std::string_view text);

// Whether highlight_text colours a text: it has a syntax and at most
// kHighlightTextLimit bytes. Otherwise its lines are plain_lines(text).
inline bool highlights_text(std::string_view text, Syntax syntax) {
  return syntax != nullptr && text.size() <= kHighlightTextLimit;
}

// The whole text highlighted, one line per line feed; plain without a syntax
// or over kHighlightTextLimit bytes.
HighlightedText highlight_text(std::string_view text, Syntax syntax, bool light);

// The lines highlighted while many texts are, such as the code blocks of one
// markdown page, each kept with the states it started from and left: a line
// met again from the same states takes the kept spans instead of being
// parsed again. Keeps at most kLineMemoBytes of lines and spans; past that it
// only answers.
class LineMemo {
 public:
  LineMemo();
  ~LineMemo();
  LineMemo(const LineMemo&) = delete;
  LineMemo& operator=(const LineMemo&) = delete;

  struct Table;

 private:
  friend HighlightedText highlight_text(std::string_view, Syntax, bool, LineMemo&, const std::atomic<bool>*);
  std::unique_ptr<Table> table_;
};

inline constexpr std::size_t kLineMemoBytes = std::size_t{8} << 20;

// highlight_text, with the lines of `memo` reused and the new ones kept there.
// Once `given_up` is set (it is read before each line) no further line is
// highlighted and what comes back is not the text's highlighting.
HighlightedText highlight_text(std::string_view text, Syntax syntax, bool light, LineMemo& memo,
                               const std::atomic<bool>* given_up = nullptr);

// The highlighter of the dark or light theme paired with `syntax`.
SyntaxTheme make_syntax_theme(Syntax syntax, bool light);

// The state at the start of a text.
LineHighlighter new_line_highlighter(const SyntaxTheme& theme);

// The spans of one line (without its line feed), advancing `state`. Lines
// must come in order from the state the previous line left.
HighlightedLine highlight_line(const SyntaxTheme& theme, LineHighlighter& state,
                               std::string_view line);

// A piece turned into a span; none when only line feeds remain of it.
std::optional<tui::Span> span_from_highlight(const HighlightStyle& style, std::string_view text);

// The text as lines of exactly one span each in `style`, tabs expanded.
HighlightedText plain_lines(std::string_view text, const tui::Style& style = {});

}  // namespace nolva::panes::viewer
