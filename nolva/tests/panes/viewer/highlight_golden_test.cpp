// Real C++ and Python highlighted as recorded: every scope operation of every
// line and every span, against a golden file, so that any change in what the
// highlighter gives is caught. Set NOLVA_UPDATE_GOLDEN=1 to record again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "panes/viewer/highlight.hpp"

namespace nolva::panes::viewer {
namespace {

// The fixtures are found through NOLVA_SOURCE_DIR in the source tree, so recorded goldens are
// written beside the sources.
const std::string kDir = std::string(NOLVA_SOURCE_DIR) + "/nolva/tests/fixtures/highlight/";

std::string read_file(const std::string& path) {
  // Binary mode keeps carriage returns as stored. A missing file gives an empty string, which the
  // 200-line check then rejects.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline adds no empty entry after a final newline, so a file ending in '\n' gives exactly one
  // entry per line.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string describe_ops(const highlight::ScopeOps& ops) {
  std::string out;
  for (const auto& op : ops) {
    // Pushes print as position+scope name and pops as position-count, for example '
    // 3+string.quoted 8-1'.
    if (op.kind == highlight::ScopeOp::Kind::Push)
      out += fmt::format(" {}+{}", op.position, highlight::scope_name(op.scope));
    else
      out += fmt::format(" {}-{}", op.position, op.count);
  }
  return out;
}

std::string describe_spans(const HighlightedLine& spans) {
  std::string out;
  for (const auto& s : spans) {
    // Each span prints its byte length, then a hex colour only for an RGB foreground, then the
    // flags b, i and u, for example ' 5:102030b' or ' 3'.
    out += fmt::format(" {}", s.content.size());
    if (s.style.fg && s.style.fg->kind == tui::Color::Kind::Rgb)
      out += fmt::format(":{:02x}{:02x}{:02x}", s.style.fg->r, s.style.fg->g, s.style.fg->b);
    if (has(s.style.add_modifier, tui::Modifier::Bold)) out += 'b';
    if (has(s.style.add_modifier, tui::Modifier::Italic)) out += 'i';
    if (has(s.style.add_modifier, tui::Modifier::Underlined)) out += 'u';
  }
  return out;
}

// Per line: the parser's operations, then the spans of the dark theme.
std::vector<std::string> record(const std::string& file, const char* token) {
  const std::string text = read_file(kDir + file);
  const Syntax syntax = syntax_for_token(token);
  const HighlightedText spans = highlight_text(text, syntax, false);
  // A separate ParseState reruns the grammar line by line to log the raw operations, beside the
  // spans from the dark theme, so a change in either one shows.
  ParseState state{load_highlight_assets().syntaxes.grammar(*syntax), {}, true};
  std::vector<std::string> out;
  std::size_t n = 0;
  for (const std::string& line : split_lines(text)) {
    // The newline that split_lines removed is put back, so the parser sees each line with its end.
    auto ops = highlight::parse_line(state, line + "\n");
    // A refused line, or a line beyond the span count, is written as a marker rather than failing,
    // so it is compared like any other line.
    out.push_back(fmt::format("{}:{} |{}", n + 1, ops ? describe_ops(*ops) : " <refused>",
                              n < spans.size() ? describe_spans(spans[n]) : " <none>"));
    ++n;
  }
  return out;
}

class HighlightGolden : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(HighlightGolden, RealSourceHighlightsAsRecorded) {
  const auto [file, token] = GetParam();
  const std::vector<std::string> actual = record(file, token);
  const std::string golden_path = kDir + file + ".golden";
  // When NOLVA_UPDATE_GOLDEN is exactly "1", the golden is overwritten and the test is skipped, so
  // a recording run never also compares.
  if (const char* update = std::getenv("NOLVA_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream out(golden_path, std::ios::binary);
    for (const auto& l : actual) out << l << '\n';
    GTEST_SKIP() << "recorded " << golden_path;
  }
  const std::vector<std::string> expected = split_lines(read_file(golden_path));
  // The size floor keeps an empty or truncated golden from passing trivially.
  ASSERT_GE(expected.size(), 200u) << golden_path;
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) ASSERT_EQ(actual[i], expected[i]) << file << " line " << i + 1;
}

// The name generator uses the token, giving instances named cpp and python.
INSTANTIATE_TEST_SUITE_P(Sources, HighlightGolden,
                         ::testing::Values(std::pair{"real.cpp", "cpp"}, std::pair{"real.py", "python"}),
                         [](const auto& info) { return std::string(info.param.second); });

}  // namespace
}  // namespace nolva::panes::viewer
