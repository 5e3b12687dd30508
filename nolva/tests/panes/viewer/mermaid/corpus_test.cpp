// Realistic diagrams of the kinds agents write, drawn at three widths and
// compared row by row with their recorded pictures. Set NOLVA_UPDATE_GOLDEN
// to rewrite the recordings after a deliberate change, then review the diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "panes/viewer/mermaid/lex.hpp"
#include "panes/viewer/mermaid/mermaid.hpp"

namespace nolva::panes::viewer::mermaid {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(NOLVA_SOURCE_DIR) / "nolva/tests/fixtures/mermaid";
constexpr std::uint16_t kWidths[] = {40, 80, 120};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string drawn(const std::string& source) {
  std::string out;
  for (auto width : kWidths) {
    out += "== width " + std::to_string(width) + " ==\n";
    auto rows = render_mermaid_block(source, width, kDarkPalette);
    if (!rows) {
      out += "(shown as code)\n";
      continue;
    }
    for (const auto& row : *rows) {
      std::string text = row.text();
      EXPECT_LE(display_width(text), width) << text;
      out += text + "\n";
    }
  }
  return out;
}

std::vector<fs::path> fixtures() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(kFixtures))
    if (entry.path().extension() == ".mmd") out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(MermaidCorpus, EveryDiagramDrawsOrFallsBackAsRecorded) {
  auto all = fixtures();
  ASSERT_GE(all.size(), 20u);
  const bool update = std::getenv("NOLVA_UPDATE_GOLDEN") != nullptr;
  for (const auto& mmd : all) {
    std::string got = drawn(read_file(mmd));
    fs::path golden = fs::path(mmd).replace_extension(".txt");
    if (update) {
      std::ofstream(golden, std::ios::binary) << got;
      continue;
    }
    EXPECT_EQ(got, read_file(golden)) << mmd.filename();
  }
}

}  // namespace
}  // namespace nolva::panes::viewer::mermaid
