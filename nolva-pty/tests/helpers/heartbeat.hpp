// The heartbeat of the test program's `beat` step: a count it keeps raising
// in a file, read back to tell whether a process (a grandchild a job should
// end) still runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace nolva::test_child {

// The count as the file holds it now; empty when there is none yet.
inline std::string beat(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Whether the count stays where it was for a while (six seconds at most).
inline bool stopped_beating(const std::filesystem::path& file) {
  using namespace std::chrono_literals;
  std::string last = beat(file);
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(150ms);
    const std::string now = beat(file);
    // A beat ended between emptying the file and writing its count leaves
    // it empty for good: an empty file that stays so has stopped too.
    if (now == last && (!now.empty() || std::filesystem::exists(file))) return true;
    last = now;
  }
  return false;
}

}  // namespace nolva::test_child
