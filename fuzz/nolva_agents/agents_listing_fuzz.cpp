// What `claude agents --json` prints, and what `git worktree list -z` prints,
// is another program's bytes: any output, with any exit code and standard
// error, reads to a list or to one of the listing's error texts, never a
// crash; every session kept carries something to follow it by.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sessions_listing.hpp"
#include "worktrees.hpp"

using namespace nolva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte picks the exit code; the rest splits at the first NUL
  // into standard output and standard error.
  std::uint32_t code = size ? std::uint32_t(data[0] & 3) : 0;
  std::string_view rest = size ? bytes.substr(1) : bytes;
  std::size_t nul = rest.find('\0');
  ListingRun run{std::string(rest.substr(0, nul)), nul == std::string_view::npos ? "" : std::string(rest.substr(nul + 1)),
                 code, std::nullopt};
  auto read = read_agents_listing(run);
  if (read) {
    for (const auto& s : *read)
      if (!s.pid && !s.id && !s.session_id) __builtin_trap();
  } else if (read.error().empty()) {
    __builtin_trap();
  }
  for (const auto& w : parse_worktree_listing(bytes)) {
    if (w.path.empty()) __builtin_trap();
    (void)path_text(w.path);
  }
  return 0;
}
