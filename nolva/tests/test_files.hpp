// A scratch folder for tests that need real files, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include "nolva_pty/descendants.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "platform/path_text.hpp"

namespace nolva::scratch {

// A file's whole bytes; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes a program (a script) to run, replacing any file at `p`, with no
// child started while its descriptor is open. A child that another thread
// starts meanwhile would hold a copy of it (until its exec closes it, which
// comes a moment after its start has returned, or for its whole life without
// an exec), and running the program then fails with "text file busy"
// (ETXTBSY). Writing elsewhere and renaming would not help: the copy holds
// the same file.
inline void write_program(const std::filesystem::path& p, const std::string& content) {
  std::error_code ec;
  std::filesystem::remove(p, ec);
  pty::ChildStartsHeld no_starts;
  if (auto written = platform::write_new_file(p, content, 0755); !written)
    throw std::runtime_error("cannot write " + platform::path_to_utf8(p) + ": " + written.error().describe());
}

class ScratchDir {
 public:
  ScratchDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("nolva-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes a file (folders made as needed); `executable` sets the x bits.
  // `relative` is UTF-8, as the program's names are.
  std::filesystem::path write(const std::string& relative, const std::string& content, bool executable = false) const {
    auto p = path_ / platform::path_from_utf8(relative);
    std::filesystem::create_directories(p.parent_path());
    if (executable) {
      write_program(p, content);
    } else {
      std::ofstream(p, std::ios::binary) << content;
    }
    return p;
  }

 private:
  std::filesystem::path path_;
};

// A relative name written with '/' as messages show it: with the system's
// own separator.
inline std::string shown_name(const std::string& generic) {
  return std::filesystem::path(generic).make_preferred().string();
}

// Who may reach a file or folder, as a test compares it: "owner only",
// "open to others", or why the system could not tell.
inline std::string access_of(const std::filesystem::path& p) {
  auto owner_only = platform::is_owner_only(p);
  if (!owner_only) return owner_only.error().text;
  return *owner_only ? "owner only" : "open to others";
}

// Sets an environment variable for one test and puts the old value back.
class EnvOverride {
 public:
  EnvOverride(const char* name, const std::string& value) : name_(name), old_(platform::env_var(name)) {
    platform::set_env_var(name, value);
  }
  ~EnvOverride() {
    if (old_) platform::set_env_var(name_, *old_);
    else platform::unset_env_var(name_);
  }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Moves the process into a folder for one test and back out again.
struct InDir {
  std::filesystem::path old = platform::current_dir().value();
  ~InDir() { (void)platform::set_current_dir(old); }
};

}  // namespace nolva::scratch
