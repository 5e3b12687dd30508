// nolva.toml text of any shape: the reader either maps it or reports an
// error whose report is well formed; the preset checks never fail.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config.hpp"
#include "config/file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = nolva::config::parse_config_file(text);
  if (!parsed) {
    auto report = parsed.error().describe();
    if (report.empty() || report.back() != '\n') __builtin_trap();
  }
  auto config = nolva::config_from_text(text, "/fuzz/nolva.toml");
  if (!config && !config.error().starts_with("nolva refused its config file:\n")) __builtin_trap();
  return 0;
}
