/*
 * Exercises the viewer's highlighting over the bundled grammars and themes: loading assets and
 * falling back between themes, choosing a syntax from a fence token or a path, the scopes that
 * real grammars give, and the spans a theme makes of them. The helpers either reparse a text from
 * the grammar's start to read the scope stack at a byte, or join a line's spans to find the span
 * covering a byte. LineHighlighter is treated as a value to copy, compare and resume, because a
 * caller keeps one per line and stops re-highlighting once the states agree. Other tests bound the
 * cost of deep nesting and of injections on long lines, and check threads and a line memo.
 */
#include "panes/viewer/highlight.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <thread>

#include "highlight/test_grammars.hpp"
#include "panes/viewer/highlight/grammar.hpp"
#include "panes/viewer/highlight/regex.hpp"
#include "text.hpp"

namespace nolva::panes::viewer {
namespace {

using highlight::Rgba;

std::string name_of(Syntax s) { return s == nullptr ? "<none>" : s->name; }

// The scope stack at the first byte of `needle` on line `line` of `text`.
std::string scopes_at(Syntax syntax, const std::vector<std::string>& text, std::size_t line,
                      std::string_view needle) {
  // Stacks are only right when every earlier line is parsed first, so the whole text is parsed
  // although only one line is read.
  ParseState state{load_highlight_assets().syntaxes.grammar(*syntax), {}, true};
  std::vector<std::string> path;
  auto parsed = highlight::testing::parse_all(state, text, path);
  const std::size_t pos = text[line].find(needle);
  // A needle not found on the line gives a marker string, which then fails the 'has' check with a
  // readable message.
  if (pos == std::string::npos) return "<no " + std::string(needle) + ">";
  return parsed[line].stacks[pos];
}

// The span holding the first byte of `needle` on line `line`.
tui::Span span_at(const HighlightedText& text, std::size_t line, std::string_view needle) {
  // The offset is found in the joined text, then the spans are walked with a running start. For
  // spans 'int' and ' x' with needle 'x' at 4, the start goes 0 then 3, and 4 falls inside the
  // second span.
  std::string joined;
  for (const auto& s : text[line]) joined += s.content;
  const std::size_t pos = joined.find(needle);
  std::size_t off = 0;
  for (const auto& s : text[line]) {
    if (pos >= off && pos < off + s.content.size()) return s;
    off += s.content.size();
  }
  // A needle that is absent gives npos, which no span covers, so the placeholder span is returned.
  return tui::Span("<no span>");
}

std::string line_text(const HighlightedLine& line) {
  std::string out;
  for (const auto& s : line) out += s.content;
  return out;
}

TEST(HighlightAssets, ThemesAndASyntaxSetThatBuilds) {
  const auto& a = load_highlight_assets();
  // Two calls giving the same address show that the assets are built once and shared.
  EXPECT_EQ(&a, &load_highlight_assets());
  EXPECT_EQ(a.dark.name, "base16-ocean.dark");
  EXPECT_EQ(a.light.name, "InspiredGitHub");
  EXPECT_GE(a.syntaxes.syntaxes().size(), 60u);
  // Every syntax's grammar builds and highlights a line.
  for (const auto& s : a.syntaxes.syntaxes()) {
    // Each grammar runs on a line mixing an assignment, a string and a hash comment. Only the text
    // round trip is checked, since these mean different things in each language.
    auto theme = make_syntax_theme(&s, false);
    auto state = new_line_highlighter(theme);
    // A null grammar stops the test at the first syntax that does not build, naming it.
    ASSERT_NE(state.parse.grammar, nullptr) << s.name;
    EXPECT_EQ(line_text(highlight_line(theme, state, "x = \"a\" # 1")), "x = \"a\" # 1") << s.name;
  }
}

// A pack holding only the given themes (TextMate JSON texts).
std::string pack_of_themes(const std::vector<std::pair<std::string, std::string>>& themes) {
  // The index lists themes only; syntaxes and grammars are empty arrays.
  nlohmann::json index = {{"syntaxes", nlohmann::json::array()},
                          {"grammars", nlohmann::json::array()},
                          {"themes", nlohmann::json::array()}};
  std::string pieces;
  for (const auto& [name, raw] : themes) {
    // compressBound gives room for the worst case. compress then sets size to the bytes written,
    // and the buffer is cut to that.
    uLongf size = compressBound(raw.size());
    std::string z(size, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    z.resize(size);
    // Offsets count from the start of the compressed data, since pieces holds only what was
    // written before this theme.
    index["themes"].push_back({{"name", name}, {"offset", pieces.size()}, {"size", z.size()}, {"raw_size", raw.size()}});
    pieces += z;
  }
  const std::string idx = index.dump();
  // The pack layout is this tag, the index length as four bytes, the JSON index, then the
  // compressed themes back to back.
  std::string bytes = "NOLVAHL1";
  // The low byte comes first: an index of 300 bytes writes 0x2C, 0x01, 0, 0.
  for (int i = 0; i < 4; ++i) bytes.push_back(char((idx.size() >> (8 * i)) & 0xFF));
  return bytes + idx + pieces;
}

std::string theme_named(const std::string& name) {
  // A minimal theme with a name and one unscoped foreground.
  return nlohmann::json{{"name", name}, {"settings", {{{"settings", {{"foreground", "#102030"}}}}}}}.dump();
}

TEST(HighlightAssets, EachThemeFallsBackToItsSecondNameThenToAnEmptyTheme) {
  struct Case {
    std::vector<std::string> in_pack;
    const char* dark;
    const char* light;
  } cases[] = {
      {{"InspiredGitHub", "base16-eighties.dark", "base16-ocean.dark", "Solarized (light)"},
       "base16-ocean.dark", "InspiredGitHub"},
      {{"Solarized (light)", "base16-eighties.dark", "Other"}, "base16-eighties.dark", "Solarized (light)"},
      {{"Other", "base16-ocean.dark "}, "", ""},  // names are taken exactly
      {{}, "", ""},
  };
  // The cases show each side's first and second choice. Dark is base16-ocean.dark, then
  // base16-eighties.dark. Light is InspiredGitHub, then Solarized (light). With neither present,
  // the theme is empty and unnamed.
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> themes;
    // Every theme has the same body under a different name, so only the name decides which one is
    // picked.
    for (const auto& n : c.in_pack) themes.emplace_back(n, theme_named(n));
    const std::string bytes = pack_of_themes(themes);
    const HighlightAssets a =
        build_highlight_assets({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
    EXPECT_EQ(a.dark.name, c.dark);
    EXPECT_EQ(a.light.name, c.light);
  }
  // A damaged pack gives empty themes and no syntaxes, and nothing fails.
  const std::string junk = "NOLVAHL1\xFF\xFF\xFF\x7F{";
  const HighlightAssets none = build_highlight_assets({reinterpret_cast<const unsigned char*>(junk.data()), junk.size()});
  EXPECT_TRUE(none.syntaxes.syntaxes().empty());
  // A theme that is not found is a default Theme, with no rules, no foreground and an empty name.
  EXPECT_TRUE(none.dark.rules.empty() && !none.dark.foreground && none.light.name.empty());
}

TEST(HighlightLine, AnEmptyThemeStillHighlightsWithoutColours) {
  const highlight::Theme empty;
  // A default Theme has no rules or colours, so every style must map to an empty tui::Style.
  const SyntaxTheme theme{highlight::Highlighter(empty), syntax_for_token("cpp")};
  LineHighlighter state = new_line_highlighter(theme);
  const auto spans = highlight_line(theme, state, "int x = 1; // c");
  EXPECT_EQ(line_text(spans), "int x = 1; // c");
  for (const auto& s : spans) EXPECT_EQ(s.style, tui::Style{}) << s.content;
  // The state differs from a fresh one, so the grammar advanced through the line although no
  // colour came out.
  EXPECT_NE(state, new_line_highlighter(theme));  // the parser still ran
}

TEST(SyntaxForToken, FirstWordByExtensionThenName) {
  struct Case {
    const char* info;
    const char* syntax;
  } cases[] = {
      {"  json and more words", "JSON"}, {"", "<none>"},       {" \t ", "<none>"},
      {"\xC2\xA0rs", "Rust"},            {"rust", "Rust"},     {"RUST", "Rust"},
      {"c++", "C++"},                    {"py", "Python"},     {"python", "Python"},
      {"sh", "Shell Script"},            {"bash", "Shell Script"}, {"shell", "Shell Script"},
      {"markdown", "Markdown"},          {"md", "Markdown"},   {"no-such-language", "<none>"},
      {"ts", "TypeScript"},              {"tsx", "TSX"},       {"jsonc", "JSON with Comments"},
      // Fence names in common use, and attributes after a comma.
      {"golang", "Go"},                  {"python3", "Python"}, {"shell-session", "Shell Session"},
      {"docker", "Dockerfile"},          {"node", "JavaScript"}, {"protobuf", "Protocol Buffers"},
      {"emacs-lisp", "Emacs Lisp"},      {"rust,ignore", "Rust"}, {"rust,no_run edition2021", "Rust"},
      {",rust", "<none>"},               {"h", "C++"},          {"c", "C"},
  };
  // Only the first word counts, and it is matched by extension before name, without regard to
  // case. Leading spaces and tabs are skipped. A leading comma leaves an empty first word, and
  // anything after a comma is dropped.
  for (const auto& c : cases) EXPECT_EQ(name_of(syntax_for_token(c.info)), c.syntax) << c.info;
}

TEST(SyntaxForPath, ExtensionThenFileNameThenFirstLine) {
  struct Case {
    const char* path;
    const char* text;
    const char* syntax;
  } cases[] = {
      {"src/main.rs", "#!/usr/bin/env python3\n", "Rust"},  // the text is never looked at
      {"lib/x.JSON", "", "JSON"},
      {"Makefile", "", "Makefile"},
      {"CMakeLists.txt", "", "CMake"},
      {".bashrc", "", "Shell Script"},
      {"tools/run", "#!/usr/bin/env python3\nprint(1)\n", "Python"},
      {"tools/run", "\xEF\xBB\xBF#!/bin/bash\necho\n", "Shell Script"},
      {"tools/run", "#!/bin/sh", "Shell Script"},
      {"notes", "hello\n", "<none>"},
      {"x.unknownext", "<?xml version=\"1.0\"?>\n", "XML"},
      // A C++ header is the common kind; the C++ grammar colours C too.
      {"include/vec.h", "template <typename T> class Vec;\n", "C++"},
      {"main.c", "", "C"},
      // A script whose whole name the table knows is what its #! line says;
      // without one, or with one the table does not know, the name holds.
      {"bin/psql", "#!/usr/bin/perl\nuse strict;\n", "Perl"},
      {"service", "#!/bin/sh\nexec daemon\n", "Shell Script"},
      {"service", "[Unit]\nDescription=x\n", "systemd Unit"},
      {"psql", "#!/opt/unknown-interpreter\n", "SQL"},
      {"db.psql", "#!/usr/bin/perl\n", "SQL"},  // an extension is not a name
      {"", "", "<none>"},
  };
  // The cases fix this order. The extension wins, without regard to case, even over a #! line.
  // Next comes the whole file name, then the text's first line. A known name gives way only to a
  // #! line with a known interpreter. An empty path with empty text matches nothing.
  for (const auto& c : cases) EXPECT_EQ(name_of(syntax_for_path(c.path, c.text)), c.syntax) << c.path;
}

TEST(HighlightRealGrammars, ScopesOfSnippets) {
  struct Case {
    const char* token;
    std::vector<std::string> text;
    std::size_t line;
    const char* needle;
    const char* has;      // a scope the stack holds
    const char* lacks;    // and one it must not
  } cases[] = {
      {"cpp", {"auto s = R\"x(a \")\" b)x\"; int y;"}, 0, "b)x", "string.quoted.double.raw", "meta.encoding"},
      {"cpp", {"auto s = R\"x(a \")\" b)x\"; int y;"}, 0, "int", "storage.type", "string"},
      {"cpp", {"auto s = R\"(first", "second\"", ")\"; int z;"}, 1, "second", "string.quoted.double.raw", "punctuation"},
      {"cpp", {"auto s = R\"(first", "second\"", ")\"; int z;"}, 2, "int", "storage.type", "string"},
      {"python", {"x = \"\"\"first", "second line", "\"\"\"", "y = 1"}, 1, "second", "string.quoted", "comment"},
      {"python", {"x = \"\"\"first", "second line", "\"\"\"", "y = 1"}, 3, "1", "constant.numeric", "string"},
      {"rust", {"fn f<'a>(x: &'a str) -> char { 'c' }"}, 0, "'a>", "lifetime", "string"},
      {"rust", {"fn f<'a>(x: &'a str) -> char { 'c' }"}, 0, "'c'", "string.quoted.single.char", "lifetime"},
      {"sh", {"cat <<EOF", "hello $USER", "EOF", "echo done"}, 1, "hello", "string.unquoted.heredoc", "keyword"},
      {"sh", {"cat <<EOF", "hello $USER", "EOF", "echo done"}, 3, "echo", "support.function.builtin", "heredoc"},
      {"sh", {"\"$v\" -m 'x'", "fi"}, 0, "-m", "constant.other.option", "command.name"},
      {"sh", {"\"$v\" -m 'x'", "fi"}, 1, "fi", "keyword.control", "command.name"},
      {"json", {"{\"a\\\"b\": \"x\\ny\\u0041\"}"}, 0, "\\\"", "constant.character.escape", "invalid"},
      {"json", {"{\"a\\\"b\": \"x\\ny\\u0041\"}"}, 0, "\\u0041", "constant.character.escape", "invalid"},
      {"md", {"# Title", "", "```python", "def f(): pass", "```", "after"}, 3, "def", "storage.type.function.python", "invalid"},
      {"md", {"# Title", "", "```python", "def f(): pass", "```", "after"}, 5, "after", "text.html.markdown", "python"},
      {"md", {"# Title", "", "```python", "def f(): pass", "```", "after"}, 0, "Title", "markup.heading", "python"},
      {"md", {"- one", "  two"}, 1, "  two", "markup.list.unnumbered", "meta.paragraph"},
      {"md", {"- one", "  two"}, 1, "two", "meta.paragraph", "invalid"},
      {"erb", {"<p><%= @name %></p>"}, 0, "@name", "variable.other.readwrite.instance.ruby", "invalid"},
  };
  // Each case depends on earlier lines, because a raw string, triple quote, heredoc or fence
  // opened above decides the stack of the checked line. The 'lacks' scope guards against a
  // construct running past its end.
  for (const auto& c : cases) {
    const std::string stack = scopes_at(syntax_for_token(c.token), c.text, c.line, c.needle);
    EXPECT_NE(stack.find(c.has), std::string::npos) << c.token << " " << c.needle << ": " << stack;
    EXPECT_EQ(stack.find(c.lacks), std::string::npos) << c.token << " " << c.needle << ": " << stack;
  }
}

TEST(HighlightRealGrammars, ThemeColoursReachTheSpans) {
  // A span without a foreground compares as the reset colour.
  const auto fg = [](const tui::Span& s) { return s.style.fg.value_or(tui::Color::reset()); };
  // Two lines in the dark theme. The colours checked are those the bundled theme gives to the
  // scopes named in the notes beside each check.
  const auto dark = highlight_text("int x = 1; // note \"q\"\nconst char* s = \"str\";", syntax_for_token("cpp"), false);
  ASSERT_EQ(dark.size(), 2u);
  EXPECT_EQ(fg(span_at(dark, 1, "str")), tui::Color::rgb(0xa3, 0xbe, 0x8c));  // string
  EXPECT_EQ(fg(span_at(dark, 0, "1")), tui::Color::rgb(0xd0, 0x87, 0x70));    // number
  const tui::Span comment = span_at(dark, 0, "note");
  EXPECT_EQ(fg(comment), tui::Color::rgb(0x65, 0x73, 0x7e));
  EXPECT_TRUE(tui::has(comment.style.add_modifier, tui::Modifier::Italic));
  // The same string in the light theme must take that theme's own colour.
  const auto light = highlight_text("const char* s = \"str\";", syntax_for_token("cpp"), true);
  EXPECT_EQ(fg(span_at(light, 0, "str")), tui::Color::rgb(0x18, 0x36, 0x91));
  // No span in the dark text may carry a background, an underline colour or removed modifiers;
  // only foregrounds and added modifiers come through.
  for (const auto& line : dark)
    for (const auto& s : line) {
      EXPECT_FALSE(s.style.bg.has_value());
      EXPECT_FALSE(s.style.underline_color.has_value());
      EXPECT_EQ(s.style.sub_modifier, tui::Modifier::None);
    }
  // A python fence in Markdown is coloured by the python rules, so embedded grammars reach the
  // theme.
  const auto md = highlight_text("```python\ndef f(): pass\n```", syntax_for_token("markdown"), false);
  EXPECT_EQ(fg(span_at(md, 1, "def")), tui::Color::rgb(0xb4, 0x8e, 0xad));  // storage
}

TEST(HighlightText, SizeLimitsAndLines) {
  Syntax py = syntax_for_token("python");
  std::string at_limit;
  while (at_limit.size() + 12 <= kHighlightTextLimit) at_limit += "x = 1\n";
  at_limit += "#" + std::string(kHighlightTextLimit - at_limit.size() - 1, 'c');
  ASSERT_EQ(at_limit.size(), kHighlightTextLimit);
  auto lines = highlight_text(at_limit, py, false);
  EXPECT_GT(lines[0].size(), 1u);  // several colours: highlighted
  EXPECT_EQ(lines.back().front().style.fg, tui::Color::rgb(0x65, 0x73, 0x7e));  // the comment
  // One byte over the limit: 6 + (limit - 5) is limit + 1. The text then comes back plain, one
  // unstyled span per line, split at the newline.
  std::string over = "x = 1\n" + std::string(kHighlightTextLimit - 5, 'b');
  ASSERT_EQ(over.size(), kHighlightTextLimit + 1);
  auto plain = highlight_text(over, py, false);
  ASSERT_EQ(plain.size(), 2u);
  for (const auto& l : plain) {
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].style, tui::Style{});
  }
  EXPECT_EQ(plain[0][0].content, "x = 1");

  // Empty text gives one line. With a syntax that line has no spans; without a syntax it has a
  // single empty span.
  const auto empty_with = highlight_text("", py, false);
  ASSERT_EQ(empty_with.size(), 1u);
  EXPECT_TRUE(empty_with[0].empty());
  const auto empty_without = highlight_text("", nullptr, false);
  ASSERT_EQ(empty_without.size(), 1u);
  ASSERT_EQ(empty_without[0].size(), 1u);
  EXPECT_EQ(empty_without[0][0].content, "");

  // A trailing newline yields an empty last line, so the line count is the number of newlines plus
  // one.
  const auto trailing = highlight_text("x = 1\n", py, false);
  ASSERT_EQ(trailing.size(), 2u);
  EXPECT_TRUE(trailing[1].empty());

  // Tabs expand to the next multiple of four columns. 'ab' followed by a tab gains two spaces, and
  // a leading tab becomes four.
  const auto tabs = highlight_text("ab\tc\n\tz", py, false);
  EXPECT_EQ(line_text(tabs[0]), "ab  c");
  EXPECT_EQ(line_text(tabs[1]), "    z");
  // plain_lines also expands tabs, and gives every line the style passed in, including the empty
  // line after the final newline.
  const auto plain_tabs = plain_lines("ab\tc\n", tui::Style{}.add(tui::Modifier::Bold));
  ASSERT_EQ(plain_tabs.size(), 2u);
  EXPECT_EQ(plain_tabs[0][0].content, "ab  c");
  EXPECT_EQ(plain_tabs[1][0].content, "");
  EXPECT_TRUE(tui::has(plain_tabs[1][0].style.add_modifier, tui::Modifier::Bold));

  // Only '\n' splits lines; a '\r' stays as the last byte of its line's content.
  const auto cr = highlight_text("x = 1\r\ny = 2\r", py, false);
  EXPECT_EQ(cr[0].back().content.back(), '\r');
  EXPECT_EQ(line_text(cr[1]), "y = 2\r");
}

TEST(HighlightLine, LongLinesArePlainAndKeepTheState) {
  const SyntaxTheme theme = make_syntax_theme(syntax_for_token("python"), false);
  // run highlights a line that opens a triple-quoted string, then a line of the given length, then
  // a line that closes the string. It also reports whether the middle line left the state
  // unchanged.
  auto run = [&](std::size_t long_len) {
    LineHighlighter state = new_line_highlighter(theme);
    highlight_line(theme, state, "x = \"\"\"open");
    const LineHighlighter before = state;
    auto mid = highlight_line(theme, state, std::string(long_len, 'q'));
    const bool unchanged = state == before;
    auto after = highlight_line(theme, state, "still\"\"\" + 1");
    return std::tuple{mid, unchanged, after};
  };
  // At exactly kHighlightLineLimit the middle line is still highlighted, so it has a foreground.
  auto [at_limit, same1, after1] = run(kHighlightLineLimit);
  EXPECT_TRUE(at_limit.front().style.fg.has_value());
  // One byte over the limit, the line is one plain span and the state passes through untouched.
  // The next line therefore still closes the carried string, exactly as after a highlighted middle
  // line.
  auto [over, same2, after2] = run(kHighlightLineLimit + 1);
  ASSERT_EQ(over.size(), 1u);
  EXPECT_EQ(over[0].style, tui::Style{});
  EXPECT_EQ(over[0].content.size(), kHighlightLineLimit + 1);
  EXPECT_TRUE(same2);
  // The line after continues the string that the state carried.
  EXPECT_EQ(after2.front().content, "still\"\"\"");
  EXPECT_EQ(after2.front().style.fg, tui::Color::rgb(0xa3, 0xbe, 0x8c));
  EXPECT_EQ(after1, after2);
}

TEST(HighlightLine, ResumingFromACopiedStateGivesTheWholeTextsSpans) {
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"cpp", "#include <vector>\n/* a\n   b */\nauto s = R\"x(one\ntwo)x\";\ntemplate <class T> struct S { T v; };\n"},
      {"python", "def f():\n    \"\"\"doc\n    more\n    \"\"\"\n    return [1,\n        2]\n"},
      {"md", "# T\n\n```rust\nfn main() {\n    let c = 'c';\n}\n```\n> quote\n> more\ntext\n"},
      {"sh", "cat <<-EOF\n\tline $x\n\tEOF\nfor i in 1 2; do echo \"$i\"; done\n"},
  };
  for (const auto& [token, text] : texts) {
    Syntax syntax = syntax_for_token(token);
    const auto whole = highlight_text(text, syntax, false);
    const SyntaxTheme theme = make_syntax_theme(syntax, false);
    std::vector<std::string> lines;
    // The text is split on '\n' with tabs expanded, as highlight_text splits it, so indexes line
    // up with whole.
    for (std::size_t s = 0;;) {
      auto nl = text.find('\n', s);
      lines.push_back(expand_tabs(text.substr(s, nl == std::string::npos ? std::string::npos : nl - s)));
      if (nl == std::string::npos) break;
      s = nl + 1;
    }
    // If the line counts disagreed, the comparisons below would pair different lines.
    ASSERT_EQ(lines.size(), whole.size());
    std::vector<LineHighlighter> checkpoints;
    LineHighlighter state = new_line_highlighter(theme);
    for (const auto& l : lines) {
      // The state before each line is saved. Resuming from any saved copy must reproduce the
      // whole-text spans from that line on, so a copy carries everything that later lines depend
      // on.
      checkpoints.push_back(state);
      highlight_line(theme, state, l);
    }
    for (std::size_t from = 0; from < lines.size(); ++from) {
      LineHighlighter resumed = checkpoints[from];  // a copy
      for (std::size_t i = from; i < lines.size(); ++i)
        EXPECT_EQ(highlight_line(theme, resumed, lines[i]), whole[i]) << token << " from " << from << " line " << i;
    }
  }
}

TEST(HighlightLine, StatesEqualExactlyWhenWhatFollowsParsesAlike) {
  // The editor stops re-highlighting where the state after an edit equals
  // the one before it: states inside different open constructs must differ,
  // states in the same context must not.
  auto after = [](const char* token, const std::vector<std::string>& lines) {
    const SyntaxTheme theme = make_syntax_theme(syntax_for_token(token), false);
    LineHighlighter state = new_line_highlighter(theme);
    for (const auto& l : lines) highlight_line(theme, state, l);
    return state;
  };
  // When equal is true, a pair differs in text but not in context, such as two lines inside one
  // Rust block comment against three. The false cases each differ in one open construct.
  struct Case {
    const char* token;
    std::vector<std::string> a, b;
    bool equal;
  } cases[] = {
      {"rust", {"/* one /* two"}, {"/* one"}, false},  // nesting depth
      {"rust", {"/* one", "still"}, {"/* one", "more", "text"}, true},
      {"rust", {"let s = \"open"}, {"/* open"}, false},  // string or comment
      {"python", {"x = '''open"}, {"x = \"\"\"open"}, false},  // which quote closes
      {"python", {"x = '''a", "b"}, {"y = '''c"}, true},
      {"cpp", {"auto s = R\"x(raw"}, {"auto s = R\"y(raw"}, false},  // the raw delimiter
      {"cpp", {"int a;"}, {"int b; // note"}, true},
      {"sh", {"cat <<EOF"}, {"cat <<END"}, false},
      {"md", {"```rust", "let x = 1;"}, {"```python", "x = 1"}, false},  // the fenced language
      {"md", {"> quote"}, {"plain"}, false},
  };
  for (const auto& c : cases) {
    const auto a = after(c.token, c.a), b = after(c.token, c.b);
    EXPECT_EQ(a == b, c.equal) << c.token << " " << c.a.back() << " / " << c.b.back();
  }
}

TEST(HighlightLine, OpenNestingCostsTheDepthNotItsSquare) {
  // Texts whose constructs open on every line and never close. The state
  // carried past each line, kept as the editor keeps one a line, stops
  // growing at the bound on open rules, and the states kept share what
  // they have in common: what they hold grows with the lines, never with
  // the lines times the depth.
  struct Case {
    const char* token;
    // Line n is built from n. Indents cycle with n % 40, so the line length stays bounded while
    // the brackets stay open.
    std::string (*line)(std::size_t);
  } cases[] = {
      {"sh", [](std::size_t) { return std::string("echo \"$("); }},
      {"yaml", [](std::size_t n) { return std::string(n % 40, ' ') + "- key" + std::to_string(n) + ": ["; }},
      {"python", [](std::size_t n) { return std::string(n % 40, ' ') + "x" + std::to_string(n) + " = f(["; }},
      {"js", [](std::size_t) { return std::string("x = `${("); }},
  };
  // Twice the bound on open rules, so the bound is reached halfway and the second half shows
  // whether anything still grows.
  constexpr std::size_t kLines = 2 * highlight::kMostOpenRules;
  for (const auto& c : cases) {
    const SyntaxTheme theme = make_syntax_theme(syntax_for_token(c.token), false);
    ASSERT_NE(theme.syntax, nullptr) << c.token;
    LineHighlighter state = new_line_highlighter(theme);
    std::vector<highlight::SharedStack<highlight::StackFrame>> frames;
    std::vector<highlight::SharedStack<highlight::HighlightState::Level>> levels;
    std::size_t deepest = 0, deepest_levels = 0, levels_halfway = 0;
    for (std::size_t n = 0; n < kLines; ++n) {
      const std::string line = c.line(n);
      // Every line must come back with its text intact, however deep the nesting.
      ASSERT_EQ(line_text(highlight_line(theme, state, line)), line) << c.token << " line " << n;
      // The stacks from every line are kept, so frames_held measures what all the kept states hold
      // together.
      frames.push_back(state.parse.stack);
      levels.push_back(state.highlight.levels);
      deepest = std::max(deepest, state.parse.stack.size());
      deepest_levels = std::max(deepest_levels, state.highlight.levels.size());
      // The deepest level count after half the lines is recorded; it must not rise during the
      // second half.
      if (n + 1 == kLines / 2) levels_halfway = deepest_levels;
    }
    EXPECT_LE(deepest, highlight::kMostOpenRules) << c.token;
    EXPECT_EQ(deepest_levels, levels_halfway) << c.token << ": the scopes still grow";
    // For 2 × kMostOpenRules lines, at most 4 frames per line are allowed for parse stacks and 8
    // for scope levels. A full copy per line would cost lines times depth.
    EXPECT_LE(highlight::SharedStack<highlight::StackFrame>::frames_held(frames), 4 * kLines) << c.token;
    EXPECT_LE(highlight::SharedStack<highlight::HighlightState::Level>::frames_held(levels), 8 * kLines) << c.token;
  }
}

TEST(HighlightLine, InjectionsThatCannotWinCostALineOnce) {
  // Lines whose every step matches at once, in grammars whose injections
  // can first begin at the line's end (tagged templates, fenced code): the
  // bytes looked at to rule them out must grow with the line, not with its
  // square, or one long line holds the screen for seconds.
  struct Case {
    const char* token;
    const char* piece;
  } cases[] = {{"jsx", "a<b<"}, {"js", "a<b<"}, {"ts", "a<b<"}, {"md", "[a](b)"}};
  for (const auto& c : cases) {
    const SyntaxTheme theme = make_syntax_theme(syntax_for_token(c.token), false);
    ASSERT_NE(theme.syntax, nullptr) << c.token;
    // scanned builds a line of whole repeats of the piece up to the byte count, then returns how
    // far the grammar's scanned-byte counter moved while highlighting it.
    auto scanned = [&](std::size_t bytes) {
      std::string line;
      while (line.size() + std::strlen(c.piece) <= bytes) line += c.piece;
      LineHighlighter state = new_line_highlighter(theme);
      // counts is a reference, so reading it after highlighting sees the new total.
      const auto& counts = state.parse.grammar->counts();
      const std::uint64_t before = counts.scanned_bytes;
      EXPECT_EQ(line_text(highlight_line(theme, state, line)), line) << c.token;
      return counts.scanned_bytes - before;
    };
    // Doubling the line from 2000 to 4000 bytes must less than triple the bytes scanned, where a
    // cost growing with the square would about quadruple it.
    const std::uint64_t half = scanned(2000), whole = scanned(4000);
    EXPECT_LT(whole, 3 * half) << c.token << ": " << half << " then " << whole << " bytes";
  }
}

TEST(HighlightText, AMemoGivesWhatHighlightingAfreshGives) {
  // Lines repeat across texts and within them from other states: a line
  // inside a comment, a string or another language is not the same line.
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"c", "int a = 1;\n/*\nint a = 1;\n*/\nint a = 1;\n"},
      {"c", "int a = 1;\n\tint a = 1;\n"},
      {"cpp", "int a = 1;\nauto s = R\"x(\nint a = 1;\n)x\";\n"},
      {"python", "x = 1\n\"\"\"\nx = 1\n\"\"\"\nx = 1\n"},
      {"python", "x = 1\n"},
      {"c", "int a = 1;\n/*\nint a = 1;\n*/\nint a = 1;\n"},
      {"c", "int a = 1;\n/*\nint a = 1;\n*/\nint a = 1;\n"},
      {"sh", "cat <<EOF\nx = 1\nEOF\nx = 1\n"},
  };
  // A fresh memo is used per theme. The same line recurs in code and inside comments, raw strings,
  // docstrings and heredocs, and some texts recur whole, so a memo hit must depend on the state a
  // line starts in, not only on its text.
  for (bool light : {false, true}) {
    LineMemo memo;
    for (const auto& [token, text] : texts) {
      const Syntax syntax = syntax_for_token(token);
      EXPECT_EQ(highlight_text(text, syntax, light, memo), highlight_text(text, syntax, light)) << token << " " << text;
    }
  }
  // One memo across both themes keeps them apart.
  LineMemo shared;
  const Syntax c = syntax_for_token("c");
  // The same line goes through one memo under both themes, and each result must match a highlight
  // done without the memo.
  EXPECT_EQ(highlight_text("int a = 1;", c, false, shared), highlight_text("int a = 1;", c, false));
  EXPECT_EQ(highlight_text("int a = 1;", c, true, shared), highlight_text("int a = 1;", c, true));
}

TEST(HighlightLine, BrokenUtf8KeepsItsBytes) {
  // A lead byte without its continuation must not let the engine read on.
  const SyntaxTheme theme = make_syntax_theme(syntax_for_token("ruby"), false);
  LineHighlighter state = new_line_highlighter(theme);
  // The line holds lead bytes without their continuations, inside a string and at its very end.
  // The spans must give back every byte.
  const std::string line = "x = \"a\xF3\" # \xE2\x82";
  EXPECT_EQ(line_text(highlight_line(theme, state, line)), line);
  // Replacement is byte for byte: the output keeps the input's length, with 0x1A in place of each
  // rejected byte and the rest unchanged.
  EXPECT_EQ(highlight::well_formed_utf8("a\xF3\n\xC3\xA9\xED\xA0\x80\xF0\x9F\x98\x80\xFF"),
            "a\x1A\n\xC3\xA9\x1A\x1A\x1A\xF0\x9F\x98\x80\x1A");
}

TEST(HighlightLine, ThreadsShareTheAssets) {
  // Renderers may run on any thread: first use and highlighting from several
  // threads at once give what one thread gives.
  const std::string text = "fn main() {\n    let s = \"x\";\n}\n";
  const auto expected = highlight_text(text, syntax_for_token("rust"), false);
  std::vector<std::thread> threads;
  std::vector<HighlightedText> results(4);
  // Each thread also looks up another syntax, so first use of the shared assets overlaps with
  // highlighting on the other threads.
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 5; ++k) {
        syntax_for_token(i % 2 ? "go" : "lua");
        results[i] = highlight_text(text, syntax_for_token("rust"), false);
      }
    });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, expected);
}

TEST(SpanFromHighlight, TrailingLineFeedsAndStyle) {
  // The foreground's alpha is dropped and the background is never used. Bold and Underline map to
  // tui's Bold and Underlined.
  highlight::HighlightStyle style{Rgba{1, 2, 3, 0x80}, Rgba{9, 9, 9, 0xFF},
                                  highlight::FontStyle::Bold | highlight::FontStyle::Underline};
  // Text that is empty or only line feeds gives no span.
  EXPECT_FALSE(span_from_highlight(style, "\n\n").has_value());
  EXPECT_FALSE(span_from_highlight(style, "").has_value());
  // Trailing '\n' bytes are cut, but the '\r' before them stays, as in highlight_text.
  auto s = span_from_highlight(style, "ab\r\n\n");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->content, "ab\r");
  EXPECT_EQ(s->style.fg, tui::Color::rgb(1, 2, 3));
  EXPECT_FALSE(s->style.bg.has_value());
  EXPECT_EQ(s->style.add_modifier, tui::Modifier::Bold | tui::Modifier::Underlined);
  EXPECT_EQ(span_from_highlight(style, "a\nb")->content, "a\nb");  // only trailing feeds go
}

}  // namespace
}  // namespace nolva::panes::viewer
