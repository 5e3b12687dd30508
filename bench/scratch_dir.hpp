// A folder of a benchmark's own under the system's temporary folder, removed
// with it: what a benchmark roots itself in, walks or writes holds its own
// files only, and nothing of it is left behind for others to walk.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace nolva::bench {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix) {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace nolva::bench
