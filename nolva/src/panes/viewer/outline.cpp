// Outline entries of markdown, Rust and Python files, the outline mode's
// rows and the breadcrumb of enclosing headings.
#include "panes/viewer/outline.hpp"

#include <algorithm>
#include <utf8proc.h>

#include "panes/viewer/markdown/events.hpp"
#include "panes/viewer/markdown/renderer.hpp"
#include "panes/viewer/markdown_palette.hpp"
#include "platform/path_text.hpp"
#include "text.hpp"
#include "text/scroll.hpp"
#include "tui/buffer.hpp"

namespace nolva::panes::viewer {
namespace {

using markdown::trim_unicode;

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// The extension of a file name: after its last dot, none for a name without
// one or whose only dot leads it.
std::optional<std::string> extension_of(const std::filesystem::path& path) {
  // "README.md" gives "md", "a.tar.gz" gives "gz", ".bashrc" gives none, and "name." gives an
  // empty extension, which matches no language.
  std::string name = platform::path_to_utf8(path.filename());
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool is_markdown_file(const std::filesystem::path& path) {
  auto ext = extension_of(path);
  if (!ext) return false;
  std::string e = ascii_lower(*ext);
  // The comparison ignores case, so "NOTES.MD" counts as markdown.
  return e == "md" || e == "mdx" || e == "markdown";
}

bool is_letter(char32_t c) {
  auto cat = utf8proc_category(utf8proc_int32_t(c));
  // The Unicode letter categories, plus letter numbers (Nl).
  return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL || cat == UTF8PROC_CATEGORY_LT ||
         cat == UTF8PROC_CATEGORY_LM || cat == UTF8PROC_CATEGORY_LO || cat == UTF8PROC_CATEGORY_NL;
}

bool is_numeric(char32_t c) {
  auto cat = utf8proc_category(utf8proc_int32_t(c));
  // Nl is counted here and by is_letter, so a letter number passes either test.
  return cat == UTF8PROC_CATEGORY_ND || cat == UTF8PROC_CATEGORY_NL || cat == UTF8PROC_CATEGORY_NO;
}

char32_t first_char(std::string_view s) {
  std::size_t i = 0;
  // An empty string gives 0, which callers must not take for a real character.
  return s.empty() ? 0 : tui::next_scalar(s, i);
}

bool starts_with_letter_or_underscore(std::string_view s) {
  char32_t c = first_char(s);
  // The empty check is needed because first_char gives 0 for an empty string.
  return !s.empty() && (c == '_' || is_letter(c));
}

// Splits on "\n" only. "a\nb\n" gives "a", "b" and a final empty line, and a "\r" stays at the end
// of its line. The index in the result is the zero-based line number stored in each entry.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (true) {
    std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(pos));
      return lines;
    }
    lines.push_back(text.substr(pos, lf - pos));
    pos = lf + 1;
  }
}

// Depths by indentation: an entry closes every open definition at least as
// indented as itself.
class DepthStack {
 public:
  // Indents 0, 4 and 8 give depths 1, 2 and 3. A following entry at indent 4 pops 8 and 4, then
  // pushes 4, giving depth 2. Depth is capped at 255.
  std::uint8_t push(std::size_t indent) {
    while (!stack_.empty() && stack_.back() >= indent) stack_.pop_back();
    stack_.push_back(indent);
    return std::uint8_t(std::min<std::size_t>(stack_.size(), 255));
  }

 private:
  std::vector<std::size_t> stack_;
};

std::vector<OutlineEntry> markdown_headings(std::string_view text) {
  std::vector<OutlineEntry> out;
  std::optional<OutlineEntry> open;
  std::string collected;
  markdown::for_each_markdown_event(text, [&](const markdown::Event& e) {
    using markdown::EventKind;
    // A heading start opens an entry at its line, with its level clamped to 1 to 6. Its end stores
    // the trimmed collected text, and a heading with no text is dropped.
    if (e.kind == EventKind::Heading) {
      if (!e.end) {
        open = OutlineEntry{e.line, std::uint8_t(std::clamp<std::uint64_t>(e.number, 1, 6)), {}};
        collected.clear();
      } else if (open) {
        std::string_view t = trim_unicode(collected);
        if (!t.empty()) {
          open->text = std::string(t);
          out.push_back(std::move(*open));
        }
        open.reset();
      }
      return;
    }
    // Events outside a heading add nothing to its text.
    if (!open) return;
    switch (e.kind) {
      case EventKind::Text:
      case EventKind::Code:
      case EventKind::InlineHtml: collected += e.text; break;
      case EventKind::SoftBreak:
      // Line breaks inside a heading become single spaces.
      case EventKind::HardBreak: collected += ' '; break;
      default: break;
    }
  });
  return out;
}

// Drops "pub", "pub(...)" and the white space after them, repeatedly.
std::string_view strip_visibility(std::string_view t) {
  // "pub(crate) fn x" gives "fn x", and "pub pub fn" gives "fn". "pubx", "pub(crate)fn" and an
  // unclosed "pub(" are returned unchanged, and "pub" alone gives an empty string.
  while (t.starts_with("pub")) {
    std::string_view after = t.substr(3);
    if (after.empty()) return after;
    if (is_whitespace(first_char(after))) {
      t = trim_unicode(after);
      continue;
    }
    if (after.front() == '(') {
      std::size_t close = after.find(')');
      if (close == std::string_view::npos) return t;
      std::string_view rest = after.substr(close + 1);
      if (rest.empty() || is_whitespace(first_char(rest))) {
        t = markdown::trim_start_unicode(rest);
        continue;
      }
    }
    return t;
  }
  return t;
}

std::vector<OutlineEntry> rust_items(std::string_view text) {
  static constexpr std::string_view kItemStops = "({=;<";
  static constexpr std::string_view kImplStops = "({;";
  std::vector<OutlineEntry> out;
  DepthStack depths;
  auto lines = split_lines(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    auto [indent, full] = indent_and_text(lines[n]);
    std::string_view t = full;
    if (t.starts_with("//") || t.starts_with("/*") || t.starts_with("*")) continue;
    bool entry = false;
    while (true) {
      t = strip_visibility(t);
      auto [word, rest] = split_identifier(t);
      // Modifier words are peeled off, and visibility is stripped again after each one, so "pub
      // unsafe fn f" reaches "fn".
      if (word == "async" || word == "unsafe" || word == "extern" || word == "default") {
        t = rest;
        continue;
      }
      if (word == "fn" || word == "mod" || word == "enum" || word == "type" || word == "trait" || word == "union" ||
          word == "struct") {
        entry = starts_with_letter_or_underscore(rest);
      } else if (word == "impl") {
        // impl also accepts a following lifetime quote or generic list, as in "impl<T> ...".
        entry = !rest.empty() && (starts_with_letter_or_underscore(rest) || rest.front() == '\'' || rest.front() == '<');
      } else if (word == "const" || word == "static") {
        auto [word2, rest2] = split_identifier(rest);
        (void)rest2;
        // "const fn f" drops "const" and loops again to reach "fn"; "const X: u8" becomes an entry
        // itself.
        if (word2 == "fn" || word2 == "async" || word2 == "unsafe" || word2 == "extern") {
          t = rest;
          continue;
        }
        entry = starts_with_letter_or_underscore(rest);
      }
      break;
    }
    if (!entry) continue;
    // An impl stops only at "({;", keeping its generics and "for" clause, so "impl<T> Tr for
    // Foo<T> {" gives "impl<T> Tr for Foo<T>". Other items also stop at "=" and "<", so "struct
    // Foo<T> {" gives "struct Foo".
    std::string sig = signature_until(t, t.substr(0, 4) == "impl" ? kImplStops : kItemStops);
    if (sig.empty()) continue;
    out.push_back(OutlineEntry{n, depths.push(indent), std::move(sig)});
  }
  return out;
}

// Skips a string that ends at `quote` repeated `count` times; a backslash
// skips the byte after it. Returns the position after the closing quotes, or
// npos when the line ends first.
std::size_t skip_string(std::string_view line, std::size_t pos, char quote, int count) {
  while (pos < line.size()) {
    char c = line[pos];
    // A backslash skips two bytes, so an escaped quote never closes the string; this may step past
    // the end, which ends the loop.
    if (c == '\\') {
      pos += 2;
      continue;
    }
    if (c == quote) {
      if (count == 1) return pos + 1;
      // A triple string closes only on three quotes in a row; a lone quote inside it just
      // advances.
      if (pos + 2 < line.size() && line[pos + 1] == quote && line[pos + 2] == quote) return pos + 3;
    }
    ++pos;
  }
  return std::string_view::npos;
}

// Strings and comments are stripped from each line before the keyword check. open_triple remembers
// a triple-quoted string left open at the end of a line, so the lines inside it are skipped.
std::vector<OutlineEntry> python_defs(std::string_view text) {
  static constexpr std::string_view kPyStops = "(:=";
  std::vector<OutlineEntry> out;
  DepthStack depths;
  std::optional<char> open_triple;
  auto lines = split_lines(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = lines[n];
    std::size_t pos = 0;
    bool began_in_string = open_triple.has_value();
    if (open_triple) {
      // Inside a triple string an empty line cannot close it.
      if (line.empty()) continue;
      std::size_t end = skip_string(line, 0, *open_triple, 3);
      if (end == std::string_view::npos) continue;
      open_triple.reset();
      pos = end;
    }
    std::string code;
    while (pos < line.size()) {
      char c = line[pos];
      if (c == '#') break;
      if (c == '"' || c == '\'') {
        if (pos + 2 < line.size() && line[pos + 1] == c && line[pos + 2] == c) {
          std::size_t end = skip_string(line, pos + 3, c, 3);
          if (end == std::string_view::npos) {
            open_triple = c;
            break;
          }
          pos = end;
        } else {
          std::size_t end = skip_string(line, pos + 1, c, 1);
          // An unclosed single-quoted string takes the rest of the line.
          pos = end == std::string_view::npos ? line.size() : end;
        }
        continue;
      }
      // String contents never reach code; leading indentation does, since nothing before the first
      // quote is dropped.
      code += c;
      ++pos;
    }
    // A line that began inside a string is skipped even when the string closes on it, so a def
    // after a closing docstring on the same line is not listed.
    if (began_in_string) continue;
    auto [indent, full] = indent_and_text(code);
    std::string_view t = full;
    // "async def" is handled by dropping the "async " prefix first.
    if (t.size() >= 6 && t.starts_with("async ")) t = markdown::trim_start_unicode(t.substr(6));
    auto [word, rest] = split_identifier(t);
    if (word != "def" && word != "class") continue;
    char32_t c = first_char(rest);
    if (rest.empty() || !(c == '_' || is_letter(c))) continue;
    // The signature ends at "(", ":" or "=", so "class Foo(Base):" gives "class Foo" and "def
    // run(self):" gives "def run".
    std::string sig = signature_until(t, kPyStops);
    if (sig.empty()) continue;
    out.push_back(OutlineEntry{n, depths.push(indent), std::move(sig)});
  }
  return out;
}

}  // namespace

std::optional<DocLanguage> language_of_path(const std::filesystem::path& path) {
  auto ext = extension_of(path);
  if (!ext) return std::nullopt;
  std::string e = ascii_lower(*ext);
  if (e == "rs") return DocLanguage::Rs;
  if (e == "py" || e == "pyi") return DocLanguage::Py;
  return std::nullopt;
}

// Takes the longest run of letter, digit and underscore scalars, then left-trims the rest: "fn
// foo()" gives ("fn", "foo()"). A run may start with a digit.
std::pair<std::string_view, std::string_view> split_identifier(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t next = i;
    char32_t c = tui::next_scalar(text, next);
    if (!(c == '_' || is_letter(c) || is_numeric(c))) break;
    end = i = next;
  }
  return {text.substr(0, end), markdown::trim_start_unicode(text.substr(end))};
}

// Without a stop character the whole text is kept; trailing white space is trimmed either way.
std::string signature_until(std::string_view text, std::string_view stops) {
  std::size_t cut = text.find_first_of(stops);
  return std::string(markdown::trim_end_unicode(text.substr(0, cut)));
}

std::pair<std::size_t, std::string> indent_and_text(std::string_view line) {
  std::string expanded = expand_tabs(line);
  std::string_view rest = markdown::trim_start_unicode(expanded);
  // The indent is counted in bytes of leading white space after expand_tabs, so a multi-byte space
  // counts as several columns.
  std::size_t indent = expanded.size() - rest.size();
  return {indent, std::string(markdown::trim_end_unicode(rest))};
}

std::vector<OutlineEntry> build_outline(std::string_view text, const std::filesystem::path& path) {
  // A markdown extension wins; a file with neither a markdown nor a Rust or Python extension gets
  // an empty outline.
  if (is_markdown_file(path)) return markdown_headings(text);
  auto lang = language_of_path(path);
  if (!lang) return {};
  return *lang == DocLanguage::Rs ? rust_items(text) : python_defs(text);
}

tui::Line outline_row(const HeadingMark& heading, bool selected, std::size_t width, bool light, bool no_color) {
  const MarkdownPalette& pal = markdown_palette(light);
  const std::size_t level = heading.level;
  // Two columns per level below the first, capped at four steps, plus one column: level 1 gets 1
  // column, level 3 gets 5, level 6 gets 9, and level 0 is treated like level 1.
  const std::size_t steps = std::min<std::size_t>(std::max<std::size_t>(level, 1) - 1, 4);
  tui::Line line;
  line.spans.emplace_back(std::string(2 * steps + 1, ' '));
  // Only levels 4 to 6 get a marker, one glyph per level.
  if (level >= 4 && level <= 6) {
    static constexpr std::string_view marks[] = {"▸ ", "▹ ", "▫ "};
    line.spans.emplace_back(std::string(marks[level - 4]), tui::fg(pal.muted));
  }
  line.spans.emplace_back(expand_tabs(heading.text),
                          tui::fg(pal.heading(std::uint8_t(std::min<std::size_t>(level, 255)))).remove(tui::Modifier::Bold));
  line = fit_line(std::move(line), width);
  // The selected row is padded to the full width, so its highlight spans the row rather than just
  // the text.
  if (selected) {
    std::size_t used = spans_width(line.spans);
    if (width > used) line.spans.emplace_back(std::string(width - used, ' '));
    style_selected_row(line, tui::fg(pal.text).bg_(pal.code_background), no_color);
  }
  return line;
}

OutlineView outline_view(const std::vector<HeadingMark>& headings, std::size_t top, std::size_t selected,
                         std::size_t width, std::size_t height, bool light, bool no_color) {
  OutlineView view;
  if (height == 0 || width == 0) return view;
  // One column is kept free for the scrollbar, but only when the area is at least 24 wide.
  view.text_width = width >= 24 ? width - 1 : width;
  if (headings.empty()) {
    view.lines.push_back(fit_line(tui::Line(std::string(kEmptyOutline), tui::fg(markdown_palette(light).muted)),
                                  view.text_width));
    return view;
  }
  // Shows at most height rows, starting from top; the selected index is highlighted only when it
  // falls among them.
  for (std::size_t i = top; i < headings.size() && i - top < height; ++i)
    view.lines.push_back(outline_row(headings[i], i == selected, view.text_width, light, no_color));
  // The scrollbar appears only when the area is wide enough and the headings overflow it.
  view.scrollbar = width >= 24 && headings.size() > height;
  return view;
}

void draw_outline(std::size_t top, std::size_t selected, tui::Buffer& buf, tui::Rect area,
                  const std::vector<HeadingMark>& headings, bool light, bool no_color) {
  OutlineView view = outline_view(headings, top, selected, area.width, area.height, light, no_color);
  for (std::size_t i = 0; i < view.lines.size(); ++i)
    buf.set_line(area.x, std::uint16_t(area.y + i), view.lines[i], std::uint16_t(view.text_width));
  if (view.scrollbar) draw_scrollbar(ScrollState{top, headings.size(), area.height}, buf, area);
}

std::optional<std::string> outline_breadcrumb(const std::vector<HeadingMark>& headings, std::uint64_t page_row) {
  // headings must be sorted by line. This finds the last heading at or before page_row, and none
  // when the page is above the first heading.
  auto after = std::upper_bound(headings.begin(), headings.end(), page_row,
                                [](std::uint64_t row, const HeadingMark& h) { return row < h.line; });
  if (after == headings.begin()) return std::nullopt;
  std::size_t at = std::size_t(after - headings.begin()) - 1;
  std::vector<const HeadingMark*> chain{&headings[at]};
  std::uint8_t level = headings[at].level;
  // Walks back, taking each earlier heading with a strictly lower level; it stops once level 1 is
  // reached, since nothing can be lower.
  for (std::size_t i = at; i-- > 0 && level >= 2;) {
    if (headings[i].level < level) {
      chain.push_back(&headings[i]);
      level = headings[i].level;
    }
  }
  std::reverse(chain.begin(), chain.end());
  static constexpr std::string_view kSep = " › ";
  // Ancestors are dropped from the front until the text is under 15 columns wide. For example,
  // "Guide › Setup › Linux" (21) becomes "… › Setup › Linux" (17), then "… › Linux" (9), which is
  // returned.
  for (std::size_t k = 0; k < chain.size(); ++k) {
    std::string candidate = k > 0 ? std::string("…") + std::string(kSep) : std::string();
    for (std::size_t j = k; j < chain.size(); ++j) {
      if (j > k) candidate += kSep;
      candidate += chain[j]->text;
    }
    if (str_width(candidate) < 15) return candidate;
  }
  std::string prefix = chain.size() > 1 ? std::string("…") + std::string(kSep) : std::string();
  // When even the last heading alone is too wide, it is cut to 14 columns minus the width of the
  // prefix.
  std::size_t room = 14 > str_width(prefix) ? 14 - str_width(prefix) : 0;
  return prefix + fit_to_width(chain.back()->text, room);
}

}  // namespace nolva::panes::viewer
