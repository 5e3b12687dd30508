// A real-world README rendered at several widths: no row wider than the
// width, and every word of the source still there.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "panes/viewer/markdown.hpp"
#include "text.hpp"
#include "tui/buffer.hpp"

namespace nolva::panes::viewer {
namespace {

std::string read_fixture(const char* name) {
  std::ifstream in(std::string(NOLVA_SOURCE_DIR) + "/nolva/tests/fixtures/markdown/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The rendered text without white space and the decoration the renderer adds.
std::string squeezed(const RenderedMarkdown& r) {
  std::string out;
  for (const auto& line : r.lines) {
    std::string text = line.text();
    for (std::size_t i = 0; i < text.size();) {
      std::size_t start = i;
      char32_t c = tui::next_scalar(text, i);
      if (is_whitespace(c) || c == U'│' || c == U'┆' || c == U'▏') continue;
      out.append(text, start, i - start);
    }
  }
  return out;
}

// Words of the source: runs of letters and digits, outside link targets
// (they are shortened), outside the diagram (drawn, not quoted), without
// alert tags and fence languages.
std::vector<std::string> source_words(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\]\([^)]*\))"), "]");
  text = std::regex_replace(text, std::regex(R"(```mermaid[\s\S]*?```)"), "");
  // Markup, not content: alert tags and fence languages.
  text = std::regex_replace(text, std::regex(R"(\[![A-Z]+\]|```\w*)"), "");
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i <= text.size();) {
    char32_t c = 0;
    std::size_t start = i;
    if (i < text.size()) c = tui::next_scalar(text, i);
    else ++i;
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x4E00;
    if (alnum && c != 0) {
      word.append(text, start, i - start);
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

TEST(MarkdownFixture, ReadmeFitsAndKeepsEveryWord) {
  const std::string md = read_fixture("readme.md");
  ASSERT_FALSE(md.empty());
  const auto words = source_words(md);
  for (std::size_t width : {20u, 60u, 120u}) {
    for (bool light : {false, true}) {
      auto r = render_markdown(md, width, light);
      for (const auto& line : r.lines)
        EXPECT_LE(str_width(line.text()), width) << "width " << width << ": " << line.text();
      const std::string all = squeezed(r);
      for (const auto& w : words) EXPECT_NE(all.find(w), std::string::npos) << "width " << width << " lost " << w;
      ASSERT_GE(r.headings.size(), 5u);
      EXPECT_EQ(r.headings[0].text, "Harbour");
    }
  }
}

}  // namespace
}  // namespace nolva::panes::viewer
