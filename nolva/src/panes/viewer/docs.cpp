// Doc comments of Rust files (///, //!, /** and /*!) and docstrings of
// Python files (module, def and class), tidied into markdown texts, with
// the code between them as plain stretches.
#include "panes/viewer/docs.hpp"

#include <algorithm>

#include "panes/viewer/markdown/renderer.hpp"
#include "panes/viewer/outline.hpp"
#include "text.hpp"

namespace nolva::panes::viewer {
namespace {

using markdown::trim_unicode;

// This counts ASCII spaces only; expanded_lines has already turned tabs into spaces, so the count
// is the column of the first non-space.
std::size_t leading_spaces(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] == ' ') ++n;
  return n;
}

bool is_unicode_blank(std::string_view s) { return trim_unicode(s).empty(); }

std::string trim_end(std::string_view s) { return std::string(markdown::trim_end_unicode(s)); }

// Text after a closing marker: nothing, or a line comment.
bool only_comment_after(std::string_view rest, std::string_view comment) {
  std::string_view t = trim_unicode(rest);
  return t.empty() || t.starts_with(comment);
}

// The text is split on '\n' alone, so text ending in a newline yields a final empty line. That
// gives exactly build_docs_view's line_count of newlines plus one, and the line indices match the
// source lines.
std::vector<std::string> expanded_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (true) {
    std::size_t lf = text.find('\n', pos);
    std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    lines.push_back(expand_tabs(line));
    if (lf == std::string_view::npos) return lines;
    pos = lf + 1;
  }
}

// ---- Rust ----

enum class LineMarker { None, Outer, Inner };

LineMarker line_marker(std::string_view text) {
  // Four or more slashes are an ordinary comment, not a doc comment.
  if (text.starts_with("///") && !text.starts_with("////")) return LineMarker::Outer;
  if (text.starts_with("//!")) return LineMarker::Inner;
  return LineMarker::None;
}

std::string after_marker(std::string_view text) {
  // This drops the three-character marker and at most one following space: "///  x" becomes " x".
  std::string_view rest = text.substr(3);
  if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return std::string(rest);
}

// The raw lines of a comment or string whose opening line continues with
// `rest` (line `i`) and which ends at `close`: the text before the closing
// marker, with its trailing white space removed, is the last raw line, and
// only white space or a line comment may follow the marker. None when that
// fails, when the text never closes, or when `ends_attempt` refuses a
// following line.
struct RawLines {
  // Each raw line stands for one source line, starting at the opening line; last is the index of
  // the line that holds the closing marker.
  std::vector<std::string> raw;
  std::size_t last = 0;
};

template <class EndsAttempt>
std::optional<RawLines> delimited_lines(const std::vector<std::string>& lines, std::size_t i, std::string_view rest,
                                        std::string_view close, std::string_view comment, EndsAttempt ends_attempt) {
  RawLines c;
  // When the marker closes on the opening line, the comment is a single raw line.
  if (std::size_t at = rest.find(close); at != std::string_view::npos) {
    if (!only_comment_after(rest.substr(at + close.size()), comment)) return std::nullopt;
    c.raw.push_back(trim_end(rest.substr(0, at)));
    c.last = i;
    return c;
  }
  c.raw.emplace_back(rest);
  for (std::size_t j = i + 1; j < lines.size(); ++j) {
    std::string_view line = lines[j];
    std::size_t at = line.find(close);
    std::string_view before = line.substr(0, at == std::string_view::npos ? line.size() : at);
    // ends_attempt sees each following line before its close is handled, so a refused line ends
    // the attempt even when it also holds the marker.
    if (ends_attempt(line, before)) return std::nullopt;
    if (at == std::string_view::npos) {
      c.raw.emplace_back(line);
      continue;
    }
    // Code after the closing marker makes the whole thing ordinary code rather than a doc comment.
    if (!only_comment_after(line.substr(at + close.size()), comment)) return std::nullopt;
    c.raw.push_back(trim_end(before));
    c.last = j;
    return c;
  }
  return std::nullopt;
}

// A block comment opening at line `i`, its leading stars taken off when
// every inner line has one; none when it is ordinary code.
std::optional<RawLines> block_comment(const std::vector<std::string>& lines, std::size_t i, std::string_view text) {
  auto c = delimited_lines(lines, i, text.substr(3), "*/", "//", [](std::string_view, std::string_view) { return false; });
  if (!c || c->raw.size() < 2) return c;
  bool starred = std::all_of(c->raw.begin() + 1, c->raw.end(), [](const std::string& l) {
    std::string_view t = std::string_view(l).substr(leading_spaces(l));
    return is_unicode_blank(l) || (t.starts_with("*") && !t.starts_with("*/"));
  });
  if (!starred) return c;
  for (std::size_t k = 1; k < c->raw.size(); ++k) {
    std::string& l = c->raw[k];
    if (is_unicode_blank(l)) continue;
    // Only spaces come before the star here, so find returns the leading star; one space after it
    // is dropped as well.
    std::size_t from = l.find('*') + 1;
    if (from < l.size() && l[from] == ' ') ++from;
    l = l.substr(from);
  }
  return c;
}

// Consecutive line comments with the same indentation and the same marker form one block. A change
// of indentation, or a switch between /// and //!, starts a new block; j ends one past the last
// line.
std::vector<DocBlock> rust_docs(const std::vector<std::string>& lines) {
  std::vector<DocBlock> out;
  for (std::size_t i = 0; i < lines.size();) {
    const std::string& line = lines[i];
    std::size_t indent = leading_spaces(line);
    std::string_view text = std::string_view(line).substr(indent);
    if (LineMarker m = line_marker(text); m != LineMarker::None) {
      std::vector<std::string> raw{after_marker(text)};
      std::size_t j = i + 1;
      while (j < lines.size()) {
        std::size_t ind = leading_spaces(lines[j]);
        std::string_view t = std::string_view(lines[j]).substr(ind);
        if (ind != indent || line_marker(t) != m) break;
        raw.push_back(after_marker(t));
        ++j;
      }
      out.push_back(tidy_doc_block(i, j, indent, std::move(raw), false));
      i = j;
      continue;
    }
    if ((text.starts_with("/**") || text.starts_with("/*!")) && !text.starts_with("/**/")) {
      if (auto c = block_comment(lines, i, text)) {
        out.push_back(tidy_doc_block(i, c->last + 1, indent, std::move(c->raw), false));
        i = c->last + 1;
        continue;
      }
    }
    ++i;
  }
  return out;
}

// ---- Python ----

// The code of a line: up to a "#" outside quoted strings, trailing white
// space removed.
std::string_view code_of(std::string_view text) {
  // Quote state tracks ' and "; inside a string a backslash skips the next character, so an
  // escaped quote does not close it.
  std::size_t i = 0;
  char quote = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#') {
      break;
    }
  }
  // A backslash at the very end can push i to one past the end, which is why i is clamped before
  // the slice.
  return markdown::trim_end_unicode(text.substr(0, std::min(i, text.size())));
}

bool is_string_prefix_letter(char c) {
  switch (c) {
    case 'b': case 'B': case 'f': case 'F': case 'r': case 'R': case 'u': case 'U': return true;
    default: return false;
  }
}

// The end of a one-line string opened at `open`: the index of its closing
// quote, or npos.
std::size_t closing_quote(std::string_view s, std::size_t from, char quote) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
      continue;
    }
    if (s[i] == quote) return i;
  }
  return std::string_view::npos;
}

std::optional<RawLines> docstring_at(const std::vector<std::string>& lines, std::size_t i, std::string_view text,
                                      std::optional<std::size_t> header_indent) {
  std::size_t p = 0;
  while (p < text.size() && p < 3 && is_string_prefix_letter(text[p])) ++p;
  if (p > 2) return std::nullopt;
  std::string_view body = text.substr(p);
  if (body.empty() || (body.front() != '"' && body.front() != '\'')) return std::nullopt;
  const char q = body.front();
  const std::string triple(3, q);
  if (body.starts_with(triple)) {
    // Under a header, a line of text not deeper than the header ends it.
    return delimited_lines(lines, i, body.substr(3), triple, "#", [&](std::string_view line, std::string_view before) {
      // Example: under a def at indent 4, an unclosed docstring is abandoned at the first
      // non-blank line at indent 4 or less, so a stray quote cannot swallow the rest of the file.
      return header_indent && !is_unicode_blank(before) && leading_spaces(line) <= *header_indent;
    });
  }
  RawLines d;
  // The search starts after the opening quote. For a one-line string, the text between the quotes,
  // trimmed, is the only raw line.
  std::size_t close = closing_quote(body, 1, q);
  if (close == std::string_view::npos || !only_comment_after(body.substr(close + 1), "#")) return std::nullopt;
  d.raw.emplace_back(trim_unicode(body.substr(1, close - 1)));
  d.last = i;
  return d;
}

bool begins_header(std::string_view code) {
  for (std::string_view kw : {std::string_view("def"), std::string_view("class")}) {
    // A following white space is required, so names such as "define" or a bare "def" do not open a
    // header.
    if (code.size() > kw.size() && code.starts_with(kw) && is_whitespace(char32_t(code[kw.size()]))) return true;
  }
  return false;
}

// A docstring is looked for at only two points: at the first code line of the file at indent 0,
// and after a header ending in ":" on a line indented deeper than the header. Lines that are blank
// or hold only a comment leave the state unchanged; any other code line makes it Plain.
std::vector<DocBlock> python_docs(const std::vector<std::string>& lines) {
  enum class State { StartOfFile, AfterHeader, Plain };
  std::vector<DocBlock> out;
  State state = State::StartOfFile;
  bool pending_header = false;
  std::size_t header_indent = 0;
  std::size_t saved_indent = 0;
  for (std::size_t i = 0; i < lines.size();) {
    const std::string& line = lines[i];
    std::size_t indent = leading_spaces(line);
    std::string_view text = std::string_view(line).substr(indent);
    std::string_view code = code_of(text);
    if (code.empty()) {
      ++i;
      continue;
    }
    bool candidate = (state == State::StartOfFile && indent == 0) ||
                     (state == State::AfterHeader && indent > header_indent);
    if (candidate) {
      // Only a docstring under a header gets the indentation rule that ends an attempt; the module
      // docstring has none.
      std::optional<std::size_t> under = state == State::AfterHeader ? std::optional(header_indent) : std::nullopt;
      if (auto d = docstring_at(lines, i, text, under)) {
        out.push_back(tidy_doc_block(i, d->last + 1, indent, std::move(d->raw), true));
        state = State::Plain;
        i = d->last + 1;
        continue;
      }
    }
    std::string_view c = code;
    if (c.starts_with("async ")) c = markdown::trim_start_unicode(c.substr(6));
    bool header = begins_header(c);
    if (header || pending_header) {
      // A line that opens a header starts a new one even while an earlier
      // header is pending: a one-line "def f(): ..." never ends in ":" and
      // would otherwise lend its indentation to the next header.
      if (header) saved_indent = indent;
      // A header split over lines, as in "def f(a,\n b):", stays pending until a line ends in ":".
      // Its indentation still comes from the line where it began, and code_of has already stripped
      // any trailing comment.
      if (c.ends_with(":")) {
        state = State::AfterHeader;
        header_indent = saved_indent;
        pending_header = false;
      } else {
        pending_header = true;
        state = State::Plain;
      }
    } else {
      state = State::Plain;
    }
    ++i;
  }
  return out;
}

// ---- Tidying ----

// Interactive examples ">>> " of a docstring become fenced code.
void fence_examples(std::vector<std::string>& lines) {
  for (const auto& l : lines) {
    std::string_view t = std::string_view(l).substr(leading_spaces(l));
    // A docstring that already holds a fence is left untouched, so no fences are nested.
    if (t.starts_with("```") || t.starts_with("~~~")) return;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t p = leading_spaces(lines[i]);
    if (!std::string_view(lines[i]).substr(p).starts_with(">>> ")) continue;
    std::size_t end = i;
    while (end + 1 < lines.size() && !is_unicode_blank(lines[end + 1]) && leading_spaces(lines[end + 1]) >= p) ++end;
    // At indent 3 or less, the run is wrapped in fences. For i=2 and end=3, the fences land at 2
    // and 5; i becomes 5, the closing fence, and the loop's increment steps past it.
    if (p <= 3) {
      std::string fence = std::string(p, ' ') + "```";
      lines.insert(lines.begin() + std::ptrdiff_t(end + 1), fence);
      lines.insert(lines.begin() + std::ptrdiff_t(i), fence);
      i = end + 2;
    } else if (i > 0 && !is_unicode_blank(lines[i - 1])) {
      lines.insert(lines.begin() + std::ptrdiff_t(i), std::string());
      i = end + 1;
    } else {
      i = end;
    }
  }
}

}  // namespace

// The result is the smallest indentation among the non-blank lines from first onward, capped at
// bound; blank lines do not count.
std::size_t common_indent(const std::vector<std::string>& lines, std::size_t first, std::size_t bound) {
  std::size_t best = bound;
  for (std::size_t i = first; i < lines.size(); ++i)
    if (!is_unicode_blank(lines[i])) best = std::min(best, leading_spaces(lines[i]));
  return best;
}

DocBlock tidy_doc_block(std::uint64_t start, std::uint64_t end, std::uint64_t indent, std::vector<std::string> raw,
                        bool docstring) {
  // The first line of a docstring is the text after the opening quotes, and its indentation means
  // nothing. It is left out of the common indent and trimmed instead.
  const std::size_t from = docstring ? 1 : 0;
  std::size_t common = 0;
  for (std::size_t i = from; i < raw.size(); ++i) {
    if (is_unicode_blank(raw[i])) continue;
    // The first non-blank line's indentation is the starting bound. Example: "Summary", "    a", "
    // b" give common 4, leaving "a" and "  b".
    common = common_indent(raw, i + 1, leading_spaces(raw[i]));
    break;
  }
  if (docstring && !raw.empty()) raw[0] = std::string(trim_unicode(raw[0]));
  for (std::size_t i = from; i < raw.size(); ++i) {
    if (is_unicode_blank(raw[i])) raw[i].clear();
    else raw[i].erase(0, std::min(common, raw[i].size()));
  }
  std::size_t first = 0, last = 0;
  bool any = false;
  // Blank lines at the start and end are dropped. Raw line i is source line start+i, which gives
  // the first and last text lines.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i].empty()) continue;
    if (!any) first = i;
    last = i;
    any = true;
  }
  std::vector<std::string> kept;
  if (any) kept.assign(raw.begin() + std::ptrdiff_t(first), raw.begin() + std::ptrdiff_t(last + 1));
  else kept.emplace_back();
  DocBlock block;
  block.indent = indent;
  block.first_text_line = start + first;
  block.last_text_line = start + last;
  block.start_line = start;
  block.end_line = end;
  // Examples are fenced after the line numbers are taken, so the inserted lines do not shift them.
  if (docstring) fence_examples(kept);
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += kept[i];
  }
  block.text = std::move(joined);
  return block;
}

std::vector<DocBlock> build_docs_view(std::string_view text, const std::filesystem::path& path) {
  const std::uint64_t line_count = std::uint64_t(std::count(text.begin(), text.end(), '\n')) + 1;
  auto code = [](std::uint64_t start, std::uint64_t end) {
    DocBlock b;
    b.start_line = start;
    b.end_line = end;
    return b;
  };
  auto lang = language_of_path(path);
  // For a file in neither language, one code stretch covers every line.
  if (!lang) return {code(0, line_count)};
  auto lines = expanded_lines(text);
  auto docs = *lang == DocLanguage::Rs ? rust_docs(lines) : python_docs(lines);
  std::vector<DocBlock> out;
  std::uint64_t at = 0;
  for (auto& d : docs) {
    // The gaps between doc blocks become code stretches with exclusive ends. The doc blocks arrive
    // in source order because both scanners move forward only.
    if (d.start_line > at) out.push_back(code(at, d.start_line));
    at = d.end_line;
    out.push_back(std::move(d));
  }
  if (at < line_count || out.empty()) out.push_back(code(at, line_count));
  return out;
}

}  // namespace nolva::panes::viewer
