// Ignore-file text and paths of any shape: the first input line up to a NUL
// byte is the ignore file, the rest are paths matched against it. Parsing and
// matching never fail, and a pattern without wildcards or escapes matches
// exactly its own text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "disk/ignore.hpp"

namespace {

bool literal(std::string_view p) { return p.find_first_of("*?[\\") == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto nul = input.find('\0');
  std::string_view file_text = input.substr(0, nul);
  std::string_view paths = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  auto file = nolva::disk::IgnoreFile::parse(file_text);
  while (!paths.empty()) {
    auto nl = paths.find('\n');
    std::string_view path = paths.substr(0, nl);
    paths = nl == std::string_view::npos ? std::string_view() : paths.substr(nl + 1);
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    (void)file.match(path, name, path.size() % 2 == 0);
    (void)file.match(path, name, path.size() % 2 == 1);
    for (const auto& pat : file.patterns()) {
      if (literal(pat.glob) && nolva::disk::wildmatch(pat.glob, path) != (pat.glob == path)) __builtin_trap();
    }
  }
  return 0;
}
