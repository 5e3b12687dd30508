// Grep's hits on real trees against ripgrep's for the same phrases: the same
// files and lines in the same order, up to the per-file and overall limits.
// Skipped where rg is not installed.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "panes/viewer/grep/worker.hpp"
#include "platform/process.hpp"

namespace nolva::panes::viewer {
namespace {

namespace fs = std::filesystem;

using Place = std::pair<std::string, std::uint64_t>;  // path, line

std::optional<std::string> rg(std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.program = "rg";
  spec.args = {"--no-config"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  auto out = platform::run_process(spec);
  if (!out) return std::nullopt;
  // rg exits 1 when nothing matched.
  if (out->exit.code > 1 || out->exit.signal) return std::nullopt;
  return out->out;
}

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Files whose reading the two tools define differently, left out on both
// sides: a 0 byte anywhere (rg stops at it, grep only looks at the first
// 8 KiB), more than 512 KiB (grep reads a prefix), or a carriage return
// alone (grep's display text breaks the line there).
bool comparable(const fs::path& file) {
  std::error_code ec;
  if (fs::file_size(file, ec) > 524288 || ec) return false;
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\0') return false;
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) return false;
  }
  return true;
}

struct TreeCase {
  std::string tree;
  std::vector<std::string> phrases;
};

class RipgrepAgreement : public ::testing::TestWithParam<TreeCase> {};

TEST_P(RipgrepAgreement, SameFilesAndLines) {
  if (!rg({"--version"})) GTEST_SKIP() << "rg is not installed";
  fs::path tree = GetParam().tree;
  if (!fs::is_directory(tree)) GTEST_SKIP() << tree << " is missing";
  std::string prefix = tree.string() + "/";

  auto listed = rg({"--files", "--sort", "path", tree.string()});
  ASSERT_TRUE(listed);
  std::vector<std::string> files;
  for (auto& line : split(*listed, '\n')) {
    if (line.rfind(prefix, 0) != 0) continue;
    if (comparable(line)) files.push_back(line.substr(prefix.size()));
  }
  ASSERT_GT(files.size(), 20u);
  auto shared = std::make_shared<const std::vector<std::string>>(files);

  for (const std::string& phrase : GetParam().phrases) {
    auto found = rg({"--fixed-strings", "--smart-case", "--only-matching", "--line-number", "--with-filename",
                     "--no-heading", "--null", "--sort", "path", "--", phrase, tree.string()});
    ASSERT_TRUE(found) << phrase;
    std::map<std::string, std::vector<std::uint64_t>> by_file;
    for (auto& line : split(*found, '\n')) {
      auto nul = line.find('\0');
      if (nul == std::string::npos || line.rfind(prefix, 0) != 0) continue;
      by_file[line.substr(prefix.size(), nul - prefix.size())].push_back(std::stoull(line.substr(nul + 1)));
    }
    std::vector<Place> expected;
    for (const auto& f : files) {
      auto it = by_file.find(f);
      if (it == by_file.end()) continue;
      for (std::size_t i = 0; i < it->second.size() && i < kGrepHitsPerFile && expected.size() < kGrepHitsInAll; ++i) {
        expected.emplace_back(f, it->second[i]);
      }
    }

    auto [tx, rx] = sync::unbounded<GrepBatch>();
    std::atomic<std::uint64_t> live{1};
    ASSERT_TRUE(grep_file(GrepRequest{tree, phrase, shared, 1}, live, tx));
    std::vector<Place> actual;
    while (auto batch = rx.try_recv()) {
      for (const auto& hit : batch->hits) actual.emplace_back(hit.path, hit.line);
    }
    EXPECT_EQ(actual.size(), expected.size()) << phrase;
    EXPECT_TRUE(actual == expected) << phrase;
  }
}

// The C++ library's own headers: real code the program did not write.
std::string library_headers() {
  std::error_code ec;
  for (const auto& version : fs::directory_iterator("/usr/include/c++", ec)) {
    if (fs::is_directory(version.path() / "bits")) return (version.path() / "bits").string();
  }
  return "/usr/include/c++/missing";
}

// Phrases with and without capitals (smart case), with a space (tabs are
// expanded before matching), above ASCII, frequent enough to reach both
// limits, and absent.
const std::vector<std::string> kPhrases = {"include", "Include", "std::string", "TODO", "note", "Note", "return 0;",
                                           "namespace", "#define", "size_t", "nolva", "::", "(", "\u00e9",
                                           "zzzqqqx"};

INSTANTIATE_TEST_SUITE_P(Trees, RipgrepAgreement,
                         ::testing::Values(TreeCase{std::string(NOLVA_SOURCE_DIR) + "/nolva", kPhrases},
                                           TreeCase{std::string(NOLVA_SOURCE_DIR) + "/tui", kPhrases},
                                           TreeCase{library_headers(), {"_GLIBCXX", "noexcept", "Note", "return 0;",
                                                                        "zzzqqqx"}}));

}  // namespace
}  // namespace nolva::panes::viewer
