/*
 * Tests parse_config_file, which reads nolva.toml text into `defaults` and a `preset` map keyed by
 * name. On failure it returns a ReaderError, and describe() renders that error as a report. The
 * report gives the line and column, then a gutter as wide as the line number, the quoted line,
 * carets under the span and the message. Settings may be written as tables or as positional
 * arrays, and enumerations as a string or a one-key table. The tests also cover nesting that is
 * refused before the TOML library recurses, and control characters escaped in the quoted text.
 */
#include "config/file.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace nolva::config {
namespace {

// Collapses the result to "(accepted)" or the full report, so table cases can compare whole
// strings.
std::string report_of(std::string_view text) {
  auto got = parse_config_file(text);
  if (got) return "(accepted)";
  return got.error().describe();
}

TEST(ParseConfigFile, MapsTablesArraysAndOneKeyTables) {
  // An enumeration written as a one-key table takes its key as the variant; the value, `{}` or
  // `[]`, is not used.
  auto got = parse_config_file(R"(
[defaults]
view = "files"
zoom = true

[preset.work]
host = "  Copilot "
args = [" --a ", "b"]
theme = { light = {} }
agent-layout = { two-columns = [] }

[preset.short]
host = "x"

[preset.listed]
host = "y"
)");
  ASSERT_TRUE(got.has_value()) << got.error().describe();
  EXPECT_EQ(got->defaults.view, View::Files);
  EXPECT_EQ(got->defaults.zoom, true);
  EXPECT_FALSE(got->defaults.focus.has_value());
  ASSERT_EQ(got->preset.size(), 3u);
  const auto& work = got->preset.at("work");
  // The reader keeps host and args exactly as written, spaces and capitals included.
  EXPECT_EQ(work.host, "  Copilot ");
  EXPECT_EQ(work.args, (std::vector<std::string>{" --a ", "b"}));
  EXPECT_EQ(work.look.theme, Theme::Light);
  EXPECT_EQ(work.look.agent_layout, AgentLayout::TwoColumns);
  EXPECT_TRUE(got->preset.at("short").args.empty());
  // Byte order of the keys.
  EXPECT_EQ(got->preset.begin()->first, "listed");

  // Arrays are positional. For defaults the order is view, focus, zoom, theme and agent-layout; a
  // preset puts host and args first. A trailing extra element ("dropped", 99) is accepted.
  auto arrays = parse_config_file(R"(
defaults = ["ask", "right", false, "dark", "auto", "dropped"]
preset.p = ["h", [], "pad", "left", true, "light", "one-column", 99]
)");
  ASSERT_TRUE(arrays.has_value()) << arrays.error().describe();
  EXPECT_EQ(arrays->defaults.view, View::Ask);
  EXPECT_EQ(arrays->defaults.focus, Side::Right);
  EXPECT_EQ(arrays->preset.at("p").look.agent_layout, AgentLayout::OneColumn);
  // Empty text is a valid config with nothing set.
  EXPECT_TRUE(parse_config_file("").has_value());
}

TEST(ParseConfigFile, ReportsPlaceGutterCaretsAndMessage) {
  struct Case { const char* what; const char* text; const char* report; };
  const Case cases[] = {
      {"unknown top-level key", "colour = 1\n",
       "TOML parse error at line 1, column 1\n"
       "  |\n"
       "1 | colour = 1\n"
       "  | ^^^^^^\n"
       "unknown field `colour`, expected `defaults` or `preset`\n"},
      {"host in defaults", "[defaults]\nhost = \"x\"\n",
       "TOML parse error at line 2, column 1\n"
       "  |\n"
       "2 | host = \"x\"\n"
       "  | ^^^^\n"
       "unknown field `host`, expected one of `view`, `focus`, `zoom`, `theme`, `agent-layout`\n"},
      {"unknown preset key", "[preset.a]\nhost = \"x\"\nmodel = \"y\"\n",
       "TOML parse error at line 3, column 1\n"
       "  |\n"
       "3 | model = \"y\"\n"
       "  | ^^^^^\n"
       "unknown field `model`, expected one of `host`, `args`, `view`, `focus`, `zoom`, `theme`, "
       "`agent-layout`\n"},
      {"capital view word", "[defaults]\nview = \"Files\"\n",
       "TOML parse error at line 2, column 8\n"
       "  |\n"
       "2 | view = \"Files\"\n"
       "  |        ^^^^^^^\n"
       "unknown variant `Files`, expected one of `git`, `files`, `shell`, `queue`, `pad`, `ask`\n"},
      {"two-word enumeration", "[defaults]\ntheme = \"grey\"\n",
       "TOML parse error at line 2, column 9\n"
       "  |\n"
       "2 | theme = \"grey\"\n"
       "  |         ^^^^^^\n"
       "unknown variant `grey`, expected `dark` or `light`\n"},
      {"zoom as a string", "[defaults]\nzoom = \"yes\"\n",
       "TOML parse error at line 2, column 8\n"
       "  |\n"
       "2 | zoom = \"yes\"\n"
       "  |        ^^^^^\n"
       "invalid type: string \"yes\", expected a boolean\n"},
      {"missing host", "[preset.a]\nview = \"git\"\n",
       "TOML parse error at line 1, column 1\n"
       "  |\n"
       "1 | [preset.a]\n"
       "  | ^^^^^^^^^^\n"
       "missing field `host`\n"},
      {"defaults of the wrong kind", "defaults = 3\n",
       "TOML parse error at line 1, column 12\n"
       "  |\n"
       "1 | defaults = 3\n"
       "  |            ^\n"
       "invalid type: integer `3`, expected struct Wanted\n"},
      {"preset of the wrong kind", "preset.a = true\n",
       "TOML parse error at line 1, column 12\n"
       "  |\n"
       "1 | preset.a = true\n"
       "  |            ^^^^\n"
       "invalid type: boolean `true`, expected struct Wire\n"},
      {"short defaults array", "defaults = [\"git\", \"left\"]\n",
       "TOML parse error at line 1, column 12\n"
       "  |\n"
       "1 | defaults = [\"git\", \"left\"]\n"
       "  |            ^^^^^^^^^^^^^^^\n"
       "invalid length 2, expected struct Wanted with 5 elements\n"},
      {"preset array ending after host", "preset.a = [\"claude\"]\n",
       "TOML parse error at line 1, column 12\n"
       "  |\n"
       "1 | preset.a = [\"claude\"]\n"
       "  |            ^^^^^^^^^^\n"
       "invalid length 2, expected struct Wire with 7 elements\n"},
      {"empty one-key table", "[defaults]\nview = {}\n",
       "TOML parse error at line 2, column 8\n"
       "  |\n"
       "2 | view = {}\n"
       "  |        ^^\n"
       "wanted exactly 1 element, found 0 elements\n"},
      {"two-key table", "[defaults]\nview = { git = {}, pad = {} }\n",
       "TOML parse error at line 2, column 8\n"
       "  |\n"
       "2 | view = { git = {}, pad = {} }\n"
       "  |        ^^^^^^^^^^^^^^^^^^^^^^\n"
       "wanted exactly 1 element, more than 1 element\n"},
      {"enumeration of the wrong kind", "[defaults]\nfocus = 1\n",
       "TOML parse error at line 2, column 9\n"
       "  |\n"
       "2 | focus = 1\n"
       "  |         ^\n"
       "wanted string or table\n"},
      {"args element not a string", "[preset.a]\nhost = \"x\"\nargs = [\"ok\", 2]\n",
       "TOML parse error at line 3, column 15\n"
       "  |\n"
       "3 | args = [\"ok\", 2]\n"
       "  |               ^\n"
       "invalid type: integer `2`, expected a string\n"},
      {"duplicate key", "[defaults]\nzoom = true\nzoom = false\n",
       "TOML parse error at line 3, column 1\n"
       "  |\n"
       "3 | zoom = false\n"
       "  | ^^^^\n"
       "duplicate key\n"},
      {"duplicate table", "[preset.a]\nhost = \"x\"\n[preset.a]\n",
       "TOML parse error at line 3, column 2\n"
       "  |\n"
       "3 | [preset.a]\n"
       "  |  ^^^^^^^^\n"
       "duplicate key\n"},
      {"wide line numbers", "\n\n\n\n\n\n\n\n\n[defaults]\nview = 1\n",
       "TOML parse error at line 11, column 8\n"
       "   |\n"
       "11 | view = 1\n"
       "   |        ^\n"
       "wanted string or table\n"},
      {"byte-order mark", "\xEF\xBB\xBFzoom = 1\n",
       "TOML parse error at line 1, column 1\n"
       "  |\n"
       "1 | zoom = 1\n"
       "  | ^^^^\n"
       "unknown field `zoom`, expected `defaults` or `preset`\n"},
      {"characters, not bytes", "[preset.\"\xC3\xA9t\xC3\xA9\"]\nhost = 'x'\nzoom = 'n'\n",
       "TOML parse error at line 3, column 8\n"
       "  |\n"
       "3 | zoom = 'n'\n"
       "  |        ^^^\n"
       "invalid type: string \"n\", expected a boolean\n"},
  };
  // Each case names itself in the failure message so a mismatch shows which one broke.
  for (const auto& c : cases) EXPECT_EQ(report_of(c.text), c.report) << c.what;
}

// The reader quotes what it met up to the line's end, line break and all,
// and places it past the line's last character.
TEST(ParseConfigFile, AValueCutAtTheLineEndIsQuotedOnOneLineWithTheCaretUnderTheLine) {
  struct Case { const char* what; const char* text; const char* report; };
  // The CR of a CR LF line is left out of the quoted line. The third message quotes the newline
  // the reader met as an escaped \n.
  const Case cases[] = {
      {"a word cut short", "[defaults]\nzoom = tru\n",
       "TOML parse error at line 2, column 10\n"
       "  |\n"
       "2 | zoom = tru\n"
       "  |          ^\n"
       "Error while parsing boolean: expected 'true', saw 'tru'\n"},
      {"with a carriage return", "[defaults]\r\nzoom = fals\r\n",
       "TOML parse error at line 2, column 11\n"
       "  |\n"
       "2 | zoom = fals\n"
       "  |           ^\n"
       "Error while parsing boolean: expected 'false', saw 'fals'\n"},
      {"a line break the reader writes out", "x = 1e\n",
       "TOML parse error at line 1, column 6\n"
       "  |\n"
       "1 | x = 1e\n"
       "  |      ^\n"
       "Error while parsing floating-point: expected decimal digit, saw '\\n'\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(report_of(c.text), c.report) << c.what;
}

TEST(ParseConfigFile, SyntaxErrorsKeepTheReadersWordsWithAPlace) {
  // The wording comes from the TOML reader, so only the location prefix and the final newline are
  // fixed.
  auto report = report_of("[defaults\n");
  EXPECT_TRUE(report.starts_with("TOML parse error at line 1, column ")) << report;
  EXPECT_TRUE(report.ends_with("\n"));
}

TEST(ParseConfigFile, RefusesNestingPastTheBoundBeforeTheLibraryRecurses) {
  // Fifty thousand parts overflowed the library's stack; the report is
  // placed on the first part past the bound, counted in characters after a
  // byte-order mark and a two-byte letter.
  std::string deep = "\xC3\xA9";
  // The first part is a two-byte letter, followed by 49,999 ".a" parts.
  for (int i = 1; i < 50'000; ++i) deep += ".a";
  for (const auto& [head, line] : {std::pair{"\xEF\xBB\xBF", 1}, std::pair{"[defaults]\n", 2}}) {
    auto got = parse_config_file(std::string(head) + deep + " = 1\n");
    ASSERT_FALSE(got.has_value());
    const auto& e = got.error();
    EXPECT_EQ(e.message, "recursion limit exceeded");
    ASSERT_TRUE(e.place.has_value());
    EXPECT_EQ(e.place->line, std::size_t(line));
    EXPECT_EQ(e.place->column, std::size_t(line == 1 ? 2 * 64 : 2 * (64 - 1)) + 1) << head;
    EXPECT_EQ(e.place->span, 1u);
  }
  // A short one, whole: a table header one part past the bound.
  std::string header = "[a";
  // "[a" plus 64 ".b" makes 65 parts; part k sits at column 2k, so the 65th is at column 130.
  for (int i = 1; i <= 64; ++i) header += ".b";
  header += "]";
  EXPECT_EQ(report_of(header + "\n"), "TOML parse error at line 1, column 130\n  |\n1 | " + header + "\n  |" +
                                          std::string(130, ' ') + "^\nrecursion limit exceeded\n");
}

TEST(ReaderError, WithoutAPlaceNamesTheKey) {
  // Without a place the report cannot quote a line, so it names the dotted key path instead.
  ReaderError e{"missing field `host`", std::nullopt, {"preset", "work"}, {}};
  EXPECT_EQ(e.describe(), "missing field `host`\nin `preset.work`\n");
  // Carets are cut at the quoted line, so a span of 10 starting just past "abc" shows as a single
  // caret at column 4.
  ReaderError caret_at_end{"m", Place{1, 4, 10}, {}, "abc"};
  EXPECT_EQ(caret_at_end.describe(), "TOML parse error at line 1, column 4\n  |\n1 | abc\n  |    ^\nm\n");
}

// The file's own text is shown escaped wherever the report quotes it, and
// the carets stand under the escaped characters they point at.
TEST(ReaderError, QuotesTheFilesControlCharactersEscaped) {
  struct Case {
    const char* what;
    ReaderError error;
    std::string report;
  } cases[] = {
      {"under the carets",
       {"unknown variant `\x1b[2Jx`", Place{1, 8, 7}, {}, "view = \"\x1b[2Jx\" #\t"},
       "TOML parse error at line 1, column 8\n  |\n1 | view = \"\\u{1b}[2Jx\" #\\t\n  |        ^^^^^^^^^^^^\n"
       "unknown variant `\\u{1b}[2Jx`\n"},
      {"before the carets", {"m", Place{1, 4, 1}, {}, "a\x07 = 1"},
       "TOML parse error at line 1, column 4\n  |\n1 | a\\u{7} = 1\n  |        ^\nm\n"},
      {"in a key", {"missing field `host`", std::nullopt, {"preset", "a\x1b]0;t\x07"}, {}},
       "missing field `host`\nin `preset.a\\u{1b}]0;t\\u{7}`\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.describe(), c.report) << c.what;
  // A raw control in the file itself, where the reader stops at it.
  const std::string report = report_of("[defaults]\nview = \"git\" # \x1b]0;t\x07\n");
  EXPECT_NE(report.find("\n2 | view = \"git\" # \\u{1b}]0;t\\u{7}\n"), std::string::npos) << report;
  // No raw ESC or BEL byte may reach the report, whether in the quoted line or the message.
  EXPECT_EQ(report.find_first_of("\x1b\x07"), std::string::npos) << report;
}

}  // namespace
}  // namespace nolva::config
