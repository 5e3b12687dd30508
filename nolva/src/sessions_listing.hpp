// The background Claude sessions as `claude agents --json --all --cwd <root>`
// lists them: the command run with an argument list, its output read as one
// JSON array. When a listing starts and where its result goes is the App's.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "sessions.hpp"

namespace nolva {

// A listing that runs longer than this is given up and its `claude` ended.
inline constexpr std::chrono::milliseconds kAgentsListingLimit{20'000};

struct ListingError {
  std::string text;
  // nolva ended the run: past its time limit, or past kSessionListingMaxBytes
  // of output. What was known stays, and the text is said.
  bool ended = false;
  const std::string& describe() const { return text; }
};

// What a finished `claude agents` run printed, read: the sessions, or the
// error for its output, exit code and standard error.
struct ListingRun {
  std::string out;
  std::string err;
  std::uint32_t exit_code = 0;
  std::optional<std::string> signal;
};
std::expected<std::vector<ClaudeSession>, std::string> read_agents_listing(const ListingRun& run);

std::expected<std::vector<ClaudeSession>, ListingError> list_claude_agents_within(const std::filesystem::path& dir,
                                                                                  std::chrono::milliseconds limit);
std::expected<std::vector<ClaudeSession>, std::string> list_claude_agents(const std::filesystem::path& dir);

}  // namespace nolva
