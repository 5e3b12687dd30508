// Random text through several real grammars, whole and line by line from
// copied states: no crash, no hang, and the two ways agree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "panes/viewer/highlight.hpp"
#include "text.hpp"

using namespace nolva::panes::viewer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Vue, Svelte and Markdown take injected grammars too.
  static constexpr const char* kTokens[] = {"cpp", "python", "rust", "sh",  "json", "markdown", "html",
                                            "yaml", "ruby", "js", "tsx", "diff", "vue", "svelte"};
  if (size < 1) return 0;
  Syntax syntax = syntax_for_token(kTokens[data[0] % std::size(kTokens)]);
  const bool light = data[0] & 0x80;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto whole = highlight_text(text, syntax, light);

  // Line by line, resuming the second half from a copy of the state.
  const SyntaxTheme theme = make_syntax_theme(syntax, light);
  LineHighlighter state = new_line_highlighter(theme);
  std::size_t line = 0, start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    const std::string_view l = text.substr(start, nl == std::string_view::npos ? text.npos : nl - start);
    if (text.size() <= kHighlightTextLimit) {
      LineHighlighter copy = state;
      const auto spans = highlight_line(theme, copy, nolva::expand_tabs(l));
      if (line < whole.size() && spans != whole[line]) {
        std::fprintf(stderr, "line %zu of %s highlights differently on its own\n", line,
                     syntax ? syntax->name.c_str() : "no syntax");
        std::abort();
      }
      state = copy;
    } else {
      highlight_line(theme, state, l);
    }
    ++line;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return 0;
}
