// File-system facts the start-up needs: the current folder, whether a file
// exists and may be started, and the resolved form of a path.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace nolva::platform {

// The system's text for an error number: "{message} (os error N)".
std::string os_error_text(int error_number);

std::expected<std::filesystem::path, std::string> current_dir();
std::expected<void, std::string> set_current_dir(const std::filesystem::path& dir);

bool is_regular_file(const std::filesystem::path& p);
bool is_directory(const std::filesystem::path& p);
// A regular file the user may execute.
bool is_executable_file(const std::filesystem::path& p);

// Why a file could not be read: whether it (or its folder) does not exist,
// and the system's text.
struct ReadError {
  bool not_found = false;
  std::string text;
};

// The content of a file, at most `limit` bytes of it: a file that never
// ends (a link to /dev/zero) is cut there.
std::expected<std::string, ReadError> read_file(const std::filesystem::path& p,
                                                std::size_t limit = std::string::npos);

// The absolute path with links resolved, when the path exists.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& p);

}  // namespace nolva::platform
