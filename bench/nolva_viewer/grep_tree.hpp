// The generated tree the grep benchmarks share: source-like files of 1 to
// 8 KiB in folders of 200, a repository root (.git) so that every searcher
// reads it under the same ignore rules. One line in 5000 holds the phrase
// "needle_marker"; some lines hold tabs and letters beyond ASCII.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace nolva::bench {

// Makes `files` files in `root`, a folder of the caller's own, and returns
// their paths below it ("/" separators) in the order made.
inline std::vector<std::string> make_grep_tree(const std::filesystem::path& root, int files) {
  namespace fs = std::filesystem;
  constexpr int kFilesPerFolder = 200;
  fs::create_directories(root / ".git");
  std::mt19937 rng(7);
  const char* words[] = {"let",   "value", "return", "struct", "impl",        "self", "count",
                         "index", "buffer", "for",   "while",  "match",       "Some", "None",
                         "std::string", "=",  "+",    "{",     "}",           "(x)",  "naïve"};
  std::vector<std::string> made;
  for (int i = 0; i < files; ++i) {
    const std::string folder = "dir" + std::to_string(i / kFilesPerFolder);
    const std::string name = "file" + std::to_string(i % kFilesPerFolder) + ".rs";
    fs::create_directories(root / folder);
    std::string text;
    const std::size_t size = 1024 + rng() % 7168;
    const bool tabs = i % 7 == 0;
    while (text.size() < size) {
      if (rng() % 5000 == 0) text += "    // needle_marker here\n";
      const int n = 3 + int(rng() % 10);
      text += tabs ? "\t" : "    ";
      for (int w = 0; w < n; ++w) {
        text += words[rng() % std::size(words)];
        text += ' ';
      }
      text += "\n";
    }
    std::ofstream(root / folder / name, std::ios::binary) << text;
    made.push_back(folder + "/" + name);
  }
  return made;
}

}  // namespace nolva::bench
